// The status page, made from one snapshot.
#include <fmt/format.h>

#include <algorithm>
#include <initializer_list>
#include <map>
#include <utility>

#include "uJson.h"
#include "uStatusViews.h"
#include "uStatusWords.h"

using namespace statusviews;

namespace {

// Every text of the snapshot reaches the page through here.
std::string Html(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    // The five characters special in HTML text and attribute values are replaced byte by byte;
    // UTF-8 multi-byte text passes unchanged, as all its bytes are 0x80 or above.
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

const char* LevelClass(TStatusLevel level) {
    switch (level) {
        case TStatusLevel::Ok:
            return "ok";
        case TStatusLevel::Warning:
            return "warning";
        // Any level other than Ok and Warning shows as "error".
        default:
            return "error";
    }
}

std::string Unknown(const TFactState& fact) {
    // The reason is escaped while the span is markup, so the result goes straight into Cell.
    return "<span class=\"warning\">" + Html(WithReason("неизвестно", fact.Reason)) + "</span>";
}

std::string MomentOrDash(int64_t ms) {
    // Zero or negative moments are taken as not known and shown as a dash.
    return ms > 0 ? FormatMoment(ms) : "—";
}

// A table cell holding already escaped HTML, with a level's class when it has one.
std::string Cell(const std::string& html, const char* cls = nullptr) {
    // Cell escapes nothing: callers pass Html(...) for snapshot text or literal markup, and cls is
    // one of the fixed class names used in this file.
    return cls ? fmt::format("<td class=\"{}\">{}</td>", cls, html) : "<td>" + html + "</td>";
}

std::string Row(const std::string& head, const std::string& cellsHtml) {
    // The head is escaped here; the cells are expected to be HTML already.
    return "<tr><th>" + Html(head) + "</th>" + cellsHtml + "</tr>\n";
}

// The level of an expiry: expired, within 30 days, or later.
TStatusLevel ExpiryLevel(int64_t expiresMs, int64_t nowMs) {
    // An expiry equal to now already counts as expired.
    if (expiresMs <= nowMs) return TStatusLevel::Error;
    // Within kExpiryWarningDays days, as DaysUntil counts them, the expiry warns; later it is Ok.
    if (DaysUntil(expiresMs, nowMs) <= kExpiryWarningDays) return TStatusLevel::Warning;
    return TStatusLevel::Ok;
}

const char* AgeClass(int64_t seconds) {
    // The error threshold is checked first, so an age over both thresholds is an error; both
    // comparisons are strict, and nullptr leaves the cell unstyled.
    if (seconds > kQueueErrorSeconds) return "error";
    if (seconds > kQueueWarningSeconds) return "warning";
    return nullptr;
}

constexpr const char* kStyle = R"css(
body { font-family: sans-serif; margin: 1.5em; color: #222; }
h1 { font-size: 1.4em; }
h2 { font-size: 1.15em; margin-top: 1.6em; border-bottom: 1px solid #ccc; }
table { border-collapse: collapse; }
table + table { margin-top: 1em; }
th, td { text-align: left; padding: 0.2em 0.8em 0.2em 0; vertical-align: top; }
td.num { text-align: right; }
.summary { padding: 0.6em 1em; border-radius: 4px; }
.summary.ok { background: #e6f4e6; }
.summary.problems { background: #fdf0e6; }
.summary ul { margin: 0; padding-left: 1.2em; }
.ok { color: #176317; }
.warning { color: #a05a00; }
.error { color: #b00020; font-weight: bold; }
.meta { color: #666; }
)css";

void Summary(const TStatusSnapshot& s, std::string& out) {
    // The summary is the list from StatusProblems, each line styled by its level; an empty list
    // gives the single green line.
    const std::vector<TStatusProblem> problems = StatusProblems(s);
    if (problems.empty()) {
        out += "<p class=\"summary ok\">Всё в порядке</p>\n";
        return;
    }
    out += "<div class=\"summary problems\"><ul>\n";
    for (const TStatusProblem& p : problems)
        out += fmt::format("<li class=\"{}\">{}</li>\n", LevelClass(p.Level), Html(p.Text));
    out += "</ul></div>\n";
}

void ServiceSection(const TStatusSnapshot& s, std::string& out) {
    out += "<table>\n";
    out += Row("Версия", Cell(Html(s.Service.Version)));
    out += Row("Запущена", Cell(MomentOrDash(s.Service.StartedMs)));
    out += Row("Процесс", Cell(std::to_string(s.Service.Pid)));
    const TDatabaseFacts& db = s.Database;
    // Three database states: unknown with its reason, answering, or down with the moment it
    // stopped answering when that is known.
    if (!db.State.Known)
        out += Row("База данных", Cell(Unknown(db.State)));
    else if (db.Up)
        out += Row("База данных", Cell("отвечает", "ok"));
    else
        out += Row("База данных",
                   Cell(db.DownSinceMs > 0 ? "не отвечает с " + FormatMoment(db.DownSinceMs)
                                           : std::string("не отвечает"),
                        "error"));
    // The schema row appears only when a last script was read.
    if (!db.LastScript.empty()) out += Row("Схема базы", Cell(Html(db.LastScript)));
    out += "</table>\n";
}

void UtmSection(const TStatusSnapshot& s, std::string& out) {
    const TUtmFacts& utm = s.Utm;
    out += "<h2>УТМ</h2>\n<table>\n";
    out += Row("Адрес", Cell(Html(utm.Url)));
    if (!utm.State.Known)
        out += Row("Состояние", Cell(Unknown(utm.State)));
    else if (utm.Up)
        out += Row("Состояние", Cell("отвечает", "ok"));
    else
        out += Row("Состояние",
                   Cell(utm.DownSinceMs > 0 ? "не отвечает с " + FormatMoment(utm.DownSinceMs)
                                            : std::string("не отвечает"),
                        "error"));
    if (!utm.Version.empty()) out += Row("Версия", Cell(Html(utm.Version)));
    if (!utm.CertificatesState.Known) {
        out += Row("Сертификаты", Cell(Unknown(utm.CertificatesState)));
    } else {
        for (const TUtmCertificate& c : utm.Certificates) {
            std::string text;
            TStatusLevel level = TStatusLevel::Ok;
            if (c.ExpiresMs > 0) {
                // A certificate whose expiry is not after TakenMs reads "истёк", matching
                // ExpiryLevel's Error.
                text = (c.ExpiresMs <= s.TakenMs ? "истёк " : "действует до ") +
                       FormatMoment(c.ExpiresMs);
                level = ExpiryLevel(c.ExpiresMs, s.TakenMs);
            } else {
                text = "срок неизвестен";
            }
            // An explicit invalid flag raises the level to Error even for a certificate far from
            // expiry; an unknown Valid leaves the level to the expiry.
            if (c.Valid.has_value() && !*c.Valid) {
                text += ", недействителен";
                level = TStatusLevel::Error;
            }
            out += Row("Сертификат " + UtmCertificateName(c.Kind),
                       Cell(Html(text), LevelClass(level)));
        }
    }
    // An unknown count shows as a warning span, written as literal markup.
    auto waiting = [](const std::optional<int64_t>& n) {
        return n ? Cell(std::to_string(*n)) : Cell("<span class=\"warning\">неизвестно</span>");
    };
    out += Row("Документов в /opt/out", waiting(utm.WaitingOut));
    out += Row("Документов в /opt/in", waiting(utm.WaitingIn));
    out += Row("Проверен", Cell(MomentOrDash(utm.CheckedMs)));
    out += "</table>\n";
}

void QueueSection(const TQueueFacts& q, std::string& out) {
    out += "<h2>Очередь запросов</h2>\n";
    if (!q.State.Known) {
        out += "<p>" + Unknown(q.State) + "</p>\n";
        return;
    }
    struct TTypeRow {
        const TOpenRequests* Open = nullptr;
        int64_t Sent = 0, Failed = 0;
    };
    // A std::map keyed by type prints types in ascending order, and a type with only closings
    // still gets a row.
    std::map<int, TTypeRow> rows;
    // The row keeps a pointer into q.Open, which lives for the whole of this call.
    for (const TOpenRequests& o : q.Open) rows[o.Type].Open = &o;
    for (const TClosedRequests& c : q.ClosedLastDay)
        (c.Result == "failed" ? rows[c.Type].Failed : rows[c.Type].Sent) += c.Count;
    if (rows.empty()) {
        out += "<p>Открытых запросов нет, за сутки закрытых нет.</p>\n";
        return;
    }
    out +=
        "<table>\n<tr><th>Тип</th><th>Открыто</th><th>Самый старый ждёт</th>"
        "<th>Отправлено за сутки</th><th>Ошибок за сутки</th></tr>\n";
    for (const auto& [type, r] : rows) {
        const int64_t open = r.Open ? r.Open->Count : 0;
        // -1 marks a type with nothing open; it is shown as a dash instead of an age.
        const int64_t age = r.Open && open > 0 ? r.Open->OldestAgeSeconds : -1;
        out += "<tr>" + Cell(std::to_string(type)) + Cell(std::to_string(open), "num") +
               (age >= 0 ? Cell(FormatAge(age), AgeClass(age)) : Cell("—")) +
               Cell(std::to_string(r.Sent), "num") +
               Cell(std::to_string(r.Failed), r.Failed > 0 ? "num warning" : "num") + "</tr>\n";
    }
    out += "</table>\n";
}

void FailuresSection(const TQueueFacts& q, std::string& out) {
    out += "<h2>Последние ошибки</h2>\n";
    if (!q.State.Known) {
        out += "<p>" + Unknown(q.State) + "</p>\n";
        return;
    }
    if (q.LastFailures.empty()) {
        out += "<p>Ошибок нет.</p>\n";
        return;
    }
    out += "<table>\n<tr><th>Запрос</th><th>Тип</th><th>Закрыт</th><th>Причина</th></tr>\n";
    // The failure's description is escaped and styled as an error; a missing closing moment shows
    // as a dash.
    for (const TFailedRequest& f : q.LastFailures)
        out += "<tr>" + Cell(std::to_string(f.Id)) + Cell(std::to_string(f.Type)) +
               Cell(MomentOrDash(f.ClosedMs)) + Cell(Html(f.ErrorDescription), "error") + "</tr>\n";
    out += "</table>\n";
}

void JobsSection(const TServiceFacts& svc, std::string& out) {
    out += "<h2>Задания</h2>\n";
    // The division drops the milliseconds, so a 1500 ms cycle is shown as 1 second.
    if (svc.CycleMs > 0)
        out += fmt::format("<p class=\"meta\">Цикл планировщика: {}.</p>\n",
                           FormatAge(svc.CycleMs / 1000));
    out +=
        "<table>\n<tr><th>Задание</th><th>Включено</th><th>Последний запуск</th>"
        "<th>Окончание</th><th>Итог</th></tr>\n";
    for (const TJobFacts& j : svc.Jobs) {
        std::string result;
        // The checks go in this order: running, never started, error, stopped, then success; so a
        // stopped run that also left an error shows the error.
        if (j.Running)
            result = Cell("выполняется");
        else if (j.LastStartMs == 0)
            result = Cell("не запускалось");
        else if (!j.Error.empty())
            result = Cell(Html(j.Error), "error");
        else if (j.Stopped)
            result = Cell("прервано остановкой службы", "warning");
        else
            result = Cell("успешно", "ok");
        out += "<tr>" + Cell(Html(j.Job)) + Cell(j.Enabled ? "да" : "нет") +
               Cell(MomentOrDash(j.LastStartMs)) + Cell(MomentOrDash(j.LastEndMs)) + result +
               "</tr>\n";
    }
    out += "</table>\n";
}

void CertificatesSection(const TStatusSnapshot& s, std::string& out) {
    const TCrptFacts& crpt = s.Crpt;
    out += "<h2>Сертификаты и токены</h2>\n";
    if (!crpt.CertificatesState.Known) {
        out += "<p>Сертификаты хранилища: " + Unknown(crpt.CertificatesState) + "</p>\n";
    } else if (crpt.Certificates.empty()) {
        out += "<p>В хранилище нет сертификатов.</p>\n";
    } else {
        out += "<table>\n<tr><th>Владелец</th><th>Отпечаток</th><th>Действует до</th></tr>\n";
        for (const TStoreCertificate& c : crpt.Certificates) {
            // A certificate without an expiry is left unstyled.
            const char* cls =
                c.NotAfterMs > 0 ? LevelClass(ExpiryLevel(c.NotAfterMs, s.TakenMs)) : nullptr;
            out += "<tr>" + Cell(Html(c.Owner)) + Cell(Html(c.Thumbprint)) +
                   Cell(MomentOrDash(c.NotAfterMs), cls) + "</tr>\n";
        }
        out += "</table>\n";
    }
    if (!crpt.TokensState.Known) {
        out += "<p>Токены Честного знака: " + Unknown(crpt.TokensState) + "</p>\n";
    } else if (!crpt.Tokens.empty()) {
        out += "<table>\n<tr><th>Сертификат токена</th><th>Токен действует до</th></tr>\n";
        for (const TCrptToken& t : crpt.Tokens) {
            const std::string until = t.ExpiresMs > 0 ? FormatMoment(t.ExpiresMs) : "нет токена";
            out += "<tr>" + Cell(Html(t.Thumbprint)) +
                   Cell(until, t.ExpiresMs > 0 && t.ExpiresMs <= s.TakenMs ? "error" : nullptr) +
                   "</tr>\n";
        }
        out += "</table>\n";
    }
}

void CardSyncSection(const TCardSyncFacts& cards, std::string& out) {
    out += "<h2>Синхронизация карт</h2>\n";
    if (!cards.State.Known) {
        out += "<p>" + Unknown(cards.State) + "</p>\n";
        return;
    }
    out += "<table>\n";
    out += Row("Открытых движений", Cell(std::to_string(cards.Open)));
    // The age row appears only when movements are open.
    if (cards.Open > 0)
        out += Row("Самое старое ждёт",
                   Cell(FormatAge(cards.OldestAgeSeconds), AgeClass(cards.OldestAgeSeconds)));
    out += "</table>\n";
}

}  // namespace

std::string RenderStatusPage(const TStatusSnapshot& s) {
    // The meta refresh reloads the page every 10 seconds, and each load renders from a fresh
    // snapshot through the "/" route.
    std::string out =
        "<!DOCTYPE html>\n<html lang=\"ru\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta http-equiv=\"refresh\" content=\"10\">\n"
        "<title>QorEgais: состояние</title>\n<style>";
    out += kStyle;
    out += "</style>\n</head>\n<body>\n<h1>QorEgais: состояние</h1>\n";
    out += fmt::format("<p class=\"meta\">Сведения на {}</p>\n", MomentOrDash(s.TakenMs));
    Summary(s, out);
    ServiceSection(s, out);
    UtmSection(s, out);
    QueueSection(s.Queue, out);
    FailuresSection(s.Queue, out);
    JobsSection(s.Service, out);
    CertificatesSection(s, out);
    CardSyncSection(s.CardSync, out);
    out += "</body>\n</html>\n";
    return out;
}
