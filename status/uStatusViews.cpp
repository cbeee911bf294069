#include "uStatusViews.h"

#include <fmt/format.h>
#include <time.h>

#include <algorithm>
#include <initializer_list>
#include <map>
#include <utility>

#include "uJson.h"

namespace {

constexpr int64_t kDayMs = 86400000;
constexpr int64_t kExpiryWarningDays = 30;
constexpr int64_t kQueueWarningSeconds = 10 * 60;
constexpr int64_t kQueueErrorSeconds = 30 * 60;

// ---- words and moments

struct TLocalMoment {
    int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0;
};

TLocalMoment LocalMoment(int64_t ms) {
    time_t t = static_cast<time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
    tm parts{};
    localtime_r(&t, &parts);
    return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min};
}

// "дд.мм.гггг чч:мм" in local time.
std::string FormatMoment(int64_t ms) {
    const TLocalMoment m = LocalMoment(ms);
    return fmt::format("{:02}.{:02}.{:04} {:02}:{:02}", m.Day, m.Month, m.Year, m.Hour, m.Minute);
}

// "чч:мм" when the moment is on the snapshot's local day, else with its date.
std::string FormatSince(int64_t ms, int64_t nowMs) {
    const TLocalMoment m = LocalMoment(ms), now = LocalMoment(nowMs);
    if (m.Year == now.Year && m.Month == now.Month && m.Day == now.Day)
        return fmt::format("{:02}:{:02}", m.Hour, m.Minute);
    return FormatMoment(ms);
}

// The Russian form of a noun after the number n: one (1, 21), few (2-4, 22-24), many.
const char* Plural(int64_t n, const char* one, const char* few, const char* many) {
    const int64_t tens = n % 100, units = n % 10;
    if (tens >= 11 && tens <= 14) return many;
    if (units == 1) return one;
    if (units >= 2 && units <= 4) return few;
    return many;
}

// A verb agreeing with the number n: singular after 1, 21, 31 ..., else plural.
const char* Agree(int64_t n, const char* singular, const char* plural) {
    return n % 10 == 1 && n % 100 != 11 ? singular : plural;
}

// Whole days left until the moment, counting a part of a day as one.
int64_t DaysUntil(int64_t ms, int64_t nowMs) {
    return (ms - nowMs + kDayMs - 1) / kDayMs;
}

std::string Days(int64_t n) {
    return fmt::format("{} {}", n, Plural(n, "день", "дня", "дней"));
}

// How long something has waited: "42 с", "17 мин", "2 ч 5 мин", "3 дн. 4 ч".
std::string FormatAge(int64_t seconds) {
    if (seconds < 60) return fmt::format("{} с", seconds);
    if (seconds < 3600) return fmt::format("{} мин", seconds / 60);
    if (seconds < 86400) return fmt::format("{} ч {} мин", seconds / 3600, seconds % 3600 / 60);
    return fmt::format("{} дн. {} ч", seconds / 86400, seconds % 86400 / 3600);
}

std::string WithReason(std::string text, const std::string& reason) {
    if (!reason.empty()) text += ": " + reason;
    return text;
}

std::string UtmCertificateName(const std::string& kind) {
    if (kind == "gost") return "ГОСТ";
    if (kind == "rsa") return "RSA";
    return kind;
}

// ---- problems

class TProblems {
public:
    explicit TProblems(int64_t nowMs) : FNow(nowMs) {}

    void Error(std::string text) { FList.push_back({TStatusLevel::Error, std::move(text)}); }
    void Warning(std::string text) { FList.push_back({TStatusLevel::Warning, std::move(text)}); }

    // An expiry: expired is an error, within 30 days a warning. `what` is the subject,
    // "Сертификат ГОСТ УТМ".
    void Expiry(const std::string& what, int64_t expiresMs) {
        if (expiresMs <= 0) return;
        if (expiresMs <= FNow)
            Error(fmt::format("{} истёк {}", what, FormatMoment(expiresMs)));
        else if (const int64_t days = DaysUntil(expiresMs, FNow); days <= kExpiryWarningDays)
            Warning(fmt::format("{} истекает через {}", what, Days(days)));
    }

    std::vector<TStatusProblem> Sorted() {
        std::stable_partition(FList.begin(), FList.end(), [](const TStatusProblem& p) {
            return p.Level == TStatusLevel::Error;
        });
        return std::move(FList);
    }

    int64_t Now() const { return FNow; }

private:
    int64_t FNow;
    std::vector<TStatusProblem> FList;
};

void DatabaseProblems(const TStatusSnapshot& s, TProblems& out) {
    const TDatabaseFacts& db = s.Database;
    if (!db.State.Known) {
        out.Warning(WithReason("Сведения о базе данных недоступны", db.State.Reason));
    } else if (!db.Up) {
        out.Error(db.DownSinceMs > 0
                      ? "База данных не отвечает с " + FormatSince(db.DownSinceMs, out.Now())
                      : std::string("База данных не отвечает"));
    }
}

void UtmProblems(const TStatusSnapshot& s, TProblems& out) {
    const TUtmFacts& utm = s.Utm;
    if (!utm.State.Known) {
        out.Warning(WithReason("Сведения об УТМ недоступны", utm.State.Reason));
    } else if (!utm.Up) {
        out.Error(utm.DownSinceMs > 0
                      ? "УТМ не отвечает с " + FormatSince(utm.DownSinceMs, out.Now())
                      : std::string("УТМ не отвечает"));
    }
    if (!utm.CertificatesState.Known) {
        // Without an answering UTM its certificates cannot be known: that is said above.
        if (utm.State.Known && utm.Up)
            out.Warning(
                WithReason("Сведения о сертификатах УТМ недоступны", utm.CertificatesState.Reason));
        return;
    }
    for (const TUtmCertificate& c : utm.Certificates) {
        const std::string what = "Сертификат " + UtmCertificateName(c.Kind) + " УТМ";
        const bool expired = c.ExpiresMs > 0 && c.ExpiresMs <= out.Now();
        if (c.Valid.has_value() && !*c.Valid && !expired)
            out.Error(what + " недействителен");
        else
            out.Expiry(what, c.ExpiresMs);
    }
}

void QueueProblems(const TQueueFacts& q, TProblems& out) {
    int64_t over10 = 0, over30 = 0, failed = 0;
    bool any10 = false, any30 = false;
    for (const TOpenRequests& o : q.Open) {
        // The oldest of a type over a limit is one request at least, whatever the counts say.
        if (o.OldestAgeSeconds > kQueueErrorSeconds) {
            any30 = true;
            over30 += std::max<int64_t>(o.Over30Minutes, 1);
        }
        if (o.OldestAgeSeconds > kQueueWarningSeconds) {
            any10 = true;
            over10 += std::max<int64_t>(o.Over10Minutes, 1);
        }
    }
    auto waiting = [](int64_t n, int minutes) {
        return fmt::format("{} {} на отправку {} дольше {} минут", n,
                           Plural(n, "запрос", "запроса", "запросов"), Agree(n, "ждёт", "ждут"),
                           minutes);
    };
    if (any30)
        out.Error(waiting(over30, 30));
    else if (any10)
        out.Warning(waiting(over10, 10));

    for (const TClosedRequests& c : q.ClosedLastDay)
        if (c.Result == "failed") failed += c.Count;
    if (failed > 0)
        out.Warning(fmt::format("{} {} {} ошибкой за сутки", failed,
                                Plural(failed, "запрос", "запроса", "запросов"),
                                Agree(failed, "завершился", "завершились")));
}

}  // namespace

std::vector<TStatusProblem> StatusProblems(const TStatusSnapshot& s) {
    TProblems out(s.TakenMs);
    if (!s.Service.Running) out.Error("Служба не запущена");
    DatabaseProblems(s, out);
    UtmProblems(s, out);

    // The queue, the tokens and the card sync are read from the database: while it does
    // not answer, their being unknown says nothing more.
    const bool dbAnswers = s.Database.State.Known && s.Database.Up;
    if (s.Queue.State.Known)
        QueueProblems(s.Queue, out);
    else if (dbAnswers)
        out.Warning(WithReason("Сведения об очереди запросов недоступны", s.Queue.State.Reason));

    if (s.Crpt.TokensState.Known) {
        for (const TCrptToken& t : s.Crpt.Tokens)
            if (t.ExpiresMs > 0 && t.ExpiresMs <= s.TakenMs)
                out.Error(fmt::format("Токен Честного знака сертификата {} истёк {}", t.Thumbprint,
                                      FormatMoment(t.ExpiresMs)));
    } else if (dbAnswers) {
        out.Warning(
            WithReason("Сведения о токенах Честного знака недоступны", s.Crpt.TokensState.Reason));
    }
    if (s.Crpt.CertificatesState.Known) {
        for (const TStoreCertificate& c : s.Crpt.Certificates)
            out.Expiry(fmt::format("Сертификат «{}»", c.Owner.empty() ? c.Thumbprint : c.Owner),
                       c.NotAfterMs);
    } else {
        out.Warning(WithReason("Сведения о сертификатах хранилища недоступны",
                               s.Crpt.CertificatesState.Reason));
    }

    for (const TJobFacts& j : s.Service.Jobs)
        if (j.Enabled && !j.Error.empty())
            out.Warning(fmt::format("Задание {} завершилось ошибкой: {}", j.Job, j.Error));

    if (!s.CardSync.State.Known && dbAnswers)
        out.Warning(
            WithReason("Сведения о синхронизации карт недоступны", s.CardSync.State.Reason));
    return out.Sorted();
}

// ---- metrics

namespace {

// A label value as the text format wants it: backslash, double quote and line feed
// escaped, and valid UTF-8 (Prometheus refuses the whole scrape otherwise), a byte that
// is not becoming U+FFFD.
std::string LabelValue(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (c == '\\')
                out += "\\\\";
            else if (c == '"')
                out += "\\\"";
            else if (c == '\n')
                out += "\\n";
            else
                out += static_cast<char>(c);
            ++i;
            continue;
        }
        // The length of a well-formed sequence starting here, 0 when it is not one.
        size_t len = 0;
        uint32_t cp = 0;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        }
        for (size_t k = 1; len != 0 && k < len; ++k) {
            const unsigned char cc = i + k < text.size() ? text[i + k] : 0;
            if ((cc & 0xC0) != 0x80)
                len = 0;
            else
                cp = cp << 6 | (cc & 0x3F);
        }
        const bool overlong = (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
        const bool outside = (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF;
        if (len == 0 || overlong || outside) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(text, i, len);
            i += len;
        }
    }
    return out;
}

// Milliseconds as seconds, without a needless fraction: 1767225600, 1767225600.25.
std::string Seconds(int64_t ms) {
    if (ms % 1000 == 0) return std::to_string(ms / 1000);
    if (ms < 0) return fmt::format("{}", static_cast<double>(ms) / 1000.0);
    std::string fraction = fmt::format("{:03}", ms % 1000);
    while (fraction.back() == '0') fraction.pop_back();
    return fmt::format("{}.{}", ms / 1000, fraction);
}

using TLabels = std::initializer_list<std::pair<const char*, std::string>>;

// One metric family: its HELP and TYPE lines are written only when it has a sample, so
// that an unknown fact leaves no empty family behind.
class TFamily {
public:
    TFamily(std::string& out, const char* name, const char* type, const char* help)
        : FOut(out), FName(name), FType(type), FHelp(help) {}
    ~TFamily() {
        if (FSamples.empty()) return;
        FOut += fmt::format("# HELP {} {}\n# TYPE {} {}\n", FName, FHelp, FName, FType);
        FOut += FSamples;
    }
    TFamily(const TFamily&) = delete;
    TFamily& operator=(const TFamily&) = delete;

    void Add(const std::string& value) { Add({}, value); }
    void Add(TLabels labels, const std::string& value) {
        FSamples += FName;
        if (labels.size() > 0) {
            FSamples += '{';
            bool first = true;
            for (const auto& [name, text] : labels) {
                if (!first) FSamples += ',';
                first = false;
                FSamples += fmt::format("{}=\"{}\"", name, LabelValue(text));
            }
            FSamples += '}';
        }
        FSamples += ' ';
        FSamples += value;
        FSamples += '\n';
    }
    void Add(int64_t value) { Add({}, std::to_string(value)); }
    void Add(TLabels labels, int64_t value) { Add(labels, std::to_string(value)); }

private:
    std::string& FOut;
    const char* FName;
    const char* FType;
    const char* FHelp;
    std::string FSamples;
};

std::string Bool(bool b) {
    return b ? "1" : "0";
}

// The closed requests by type, with both results for every type that has either, so that
// the first failure of a type shows as an increase of a series already at 0.
std::map<std::pair<int, std::string>, int64_t> ClosedByTypeAndResult(
    const std::vector<TClosedRequests>& closed) {
    std::map<std::pair<int, std::string>, int64_t> byType;
    for (const TClosedRequests& c : closed) {
        byType.try_emplace({c.Type, "sent"}, 0);
        byType.try_emplace({c.Type, "failed"}, 0);
        byType[{c.Type, c.Result}] += c.Count;
    }
    return byType;
}

void ServiceMetrics(const TStatusSnapshot& s, std::string& out) {
    const TServiceFacts& svc = s.Service;
    TFamily(out, "qoregais_up", "gauge", "Whether the service is running (1) or not (0).")
        .Add(Bool(svc.Running));
    TFamily(out, "qoregais_build_info", "gauge", "The service's version, always 1.")
        .Add({{"version", svc.Version}}, 1);
    if (svc.StartedMs > 0)
        TFamily(out, "qoregais_start_time_seconds", "gauge",
                "When the service started, in seconds since the Unix epoch.")
            .Add(Seconds(svc.StartedMs));
    if (svc.CycleMs > 0)
        TFamily(out, "qoregais_scheduler_cycle_seconds", "gauge",
                "The scheduler's cycle: an enabled job runs once a cycle.")
            .Add(Seconds(svc.CycleMs));
    {
        TFamily f(out, "qoregais_job_enabled", "gauge",
                  "Whether the job is enabled (1) or not (0).");
        for (const TJobFacts& j : svc.Jobs) f.Add({{"job", j.Job}}, Bool(j.Enabled));
    }
    {
        TFamily f(out, "qoregais_job_last_run_timestamp_seconds", "gauge",
                  "When the job's last run started, in seconds since the Unix epoch.");
        for (const TJobFacts& j : svc.Jobs)
            if (j.LastStartMs > 0) f.Add({{"job", j.Job}}, Seconds(j.LastStartMs));
    }
    {
        TFamily f(out, "qoregais_job_last_run_success", "gauge",
                  "Whether the job's last finished run ended without an error (1) or not (0).");
        for (const TJobFacts& j : svc.Jobs)
            if (j.LastEndMs > 0) f.Add({{"job", j.Job}}, Bool(j.Error.empty()));
    }
}

void DatabaseMetrics(const TStatusSnapshot& s, std::string& out) {
    if (!s.Database.State.Known) return;
    TFamily(out, "qoregais_database_up", "gauge",
            "Whether the database answered the last look (1) or not (0).")
        .Add(Bool(s.Database.Up));
}

void QueueMetrics(const TQueueFacts& q, std::string& out) {
    if (!q.State.Known) return;
    {
        TFamily f(out, "qoregais_requests_open", "gauge",
                  "Open requests to send, by request type.");
        for (const TOpenRequests& o : q.Open) f.Add({{"type", std::to_string(o.Type)}}, o.Count);
    }
    {
        TFamily f(out, "qoregais_request_oldest_open_age_seconds", "gauge",
                  "How long the oldest open request of the type has waited.");
        for (const TOpenRequests& o : q.Open)
            if (o.Count > 0) f.Add({{"type", std::to_string(o.Type)}}, o.OldestAgeSeconds);
    }
    {
        TFamily f(out, "qoregais_requests_closed_total", "counter",
                  "Requests closed since the service started, by type and result.");
        for (const auto& [key, count] : ClosedByTypeAndResult(q.ClosedSinceStart))
            f.Add({{"type", std::to_string(key.first)}, {"result", key.second}}, count);
    }
    {
        TFamily f(out, "qoregais_requests_closed_last_day", "gauge",
                  "Requests closed in the last 24 hours, by type and result.");
        for (const auto& [key, count] : ClosedByTypeAndResult(q.ClosedLastDay))
            f.Add({{"type", std::to_string(key.first)}, {"result", key.second}}, count);
    }
}

void UtmMetrics(const TUtmFacts& utm, std::string& out) {
    if (utm.State.Known) {
        TFamily(out, "qoregais_utm_up", "gauge",
                "Whether the UTM answered the last look (1) or not (0).")
            .Add(Bool(utm.Up));
        if (utm.Up && !utm.Version.empty())
            TFamily(out, "qoregais_utm_info", "gauge", "The UTM's version, always 1.")
                .Add({{"version", utm.Version}}, 1);
    }
    if (utm.CertificatesState.Known) {
        {
            TFamily f(out, "qoregais_utm_certificate_expiry_timestamp_seconds", "gauge",
                      "When the UTM's certificate expires, in seconds since the Unix epoch.");
            for (const TUtmCertificate& c : utm.Certificates)
                if (c.ExpiresMs > 0) f.Add({{"kind", c.Kind}}, Seconds(c.ExpiresMs));
        }
        TFamily f(out, "qoregais_utm_certificate_valid", "gauge",
                  "Whether the UTM says its certificate is valid (1) or not (0).");
        for (const TUtmCertificate& c : utm.Certificates)
            if (c.Valid.has_value()) f.Add({{"kind", c.Kind}}, Bool(*c.Valid));
    }
    TFamily f(out, "qoregais_utm_documents_waiting", "gauge",
              "Documents the UTM lists: out, received for us; in, sent by us.");
    if (utm.WaitingOut) f.Add({{"list", "out"}}, *utm.WaitingOut);
    if (utm.WaitingIn) f.Add({{"list", "in"}}, *utm.WaitingIn);
}

void CrptMetrics(const TCrptFacts& crpt, std::string& out) {
    if (crpt.TokensState.Known) {
        TFamily f(out, "qoregais_crpt_token_expiry_timestamp_seconds", "gauge",
                  "When the kept CRPT token of the certificate expires, in seconds since the "
                  "Unix epoch.");
        for (const TCrptToken& t : crpt.Tokens)
            if (t.ExpiresMs > 0) f.Add({{"thumbprint", t.Thumbprint}}, Seconds(t.ExpiresMs));
    }
    if (crpt.CertificatesState.Known) {
        TFamily f(out, "qoregais_certificate_expiry_timestamp_seconds", "gauge",
                  "When the store's certificate expires, in seconds since the Unix epoch.");
        for (const TStoreCertificate& c : crpt.Certificates)
            if (c.NotAfterMs > 0)
                f.Add({{"thumbprint", c.Thumbprint}, {"owner", c.Owner}}, Seconds(c.NotAfterMs));
    }
}

void CardSyncMetrics(const TCardSyncFacts& cards, std::string& out) {
    if (!cards.State.Known) return;
    TFamily(out, "qoregais_card_movements_open", "gauge",
            "Open card movements waiting for the card service.")
        .Add(cards.Open);
    if (cards.Open > 0)
        TFamily(out, "qoregais_card_movement_oldest_open_age_seconds", "gauge",
                "How long the oldest open card movement has waited.")
            .Add(cards.OldestAgeSeconds);
}

void FactMetrics(const TStatusSnapshot& s, std::string& out) {
    TFamily f(out, "qoregais_status_fact_known", "gauge",
              "Whether the part of the status could be read (1) or not (0): the series of an "
              "unknown part are left out.");
    const std::pair<const char*, bool> parts[] = {
        {"database", s.Database.State.Known},
        {"queue", s.Queue.State.Known},
        {"utm", s.Utm.State.Known},
        {"utm_certificates", s.Utm.CertificatesState.Known},
        {"utm_documents", s.Utm.WaitingOut.has_value() && s.Utm.WaitingIn.has_value()},
        {"crpt_tokens", s.Crpt.TokensState.Known},
        {"certificates", s.Crpt.CertificatesState.Known},
        {"card_sync", s.CardSync.State.Known},
    };
    for (const auto& [part, known] : parts) f.Add({{"part", part}}, Bool(known));
}

}  // namespace

std::string RenderMetrics(const TStatusSnapshot& s) {
    std::string out;
    ServiceMetrics(s, out);
    DatabaseMetrics(s, out);
    QueueMetrics(s.Queue, out);
    UtmMetrics(s.Utm, out);
    CrptMetrics(s.Crpt, out);
    CardSyncMetrics(s.CardSync, out);
    FactMetrics(s, out);
    return out;
}

// ---- health

THealthAnswer RenderHealth(const TStatusSnapshot& s) {
    // The state of a part and, when it does not answer, why.
    auto state = [&](const TFactState& fact, bool up, int64_t downSinceMs, const char* name,
                     std::string& reasons) -> const char* {
        if (fact.Known && up) return "up";
        if (!reasons.empty()) reasons += "; ";
        if (!fact.Known) {
            reasons += WithReason(fmt::format("{}: неизвестно", name), fact.Reason);
            return "unknown";
        }
        reasons += downSinceMs > 0
                       ? fmt::format("{} не отвечает с {}", name, FormatMoment(downSinceMs))
                       : fmt::format("{} не отвечает", name);
        return "down";
    };
    std::string reasons;
    const char* db =
        state(s.Database.State, s.Database.Up, s.Database.DownSinceMs, "База данных", reasons);
    const char* utm = state(s.Utm.State, s.Utm.Up, s.Utm.DownSinceMs, "УТМ", reasons);
    if (reasons.empty())
        return {200, fmt::format(R"({{"status":"ok","database":"{}","utm":"{}"}})", db, utm)};
    return {503, fmt::format(R"({{"status":"fail","database":"{}","utm":"{}","reason":"{}"}})", db,
                             utm, JsonEncodeString(reasons))};
}

// ---- page

namespace {

// Every text of the snapshot reaches the page through here.
std::string Html(const std::string& text) {
    std::string out;
    out.reserve(text.size());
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
        default:
            return "error";
    }
}

std::string Unknown(const TFactState& fact) {
    return "<span class=\"warning\">" + Html(WithReason("неизвестно", fact.Reason)) + "</span>";
}

std::string MomentOrDash(int64_t ms) {
    return ms > 0 ? FormatMoment(ms) : "—";
}

// A table cell holding already escaped HTML, with a level's class when it has one.
std::string Cell(const std::string& html, const char* cls = nullptr) {
    return cls ? fmt::format("<td class=\"{}\">{}</td>", cls, html) : "<td>" + html + "</td>";
}

std::string Row(const std::string& head, const std::string& cellsHtml) {
    return "<tr><th>" + Html(head) + "</th>" + cellsHtml + "</tr>\n";
}

// The level of an expiry: expired, within 30 days, or later.
TStatusLevel ExpiryLevel(int64_t expiresMs, int64_t nowMs) {
    if (expiresMs <= nowMs) return TStatusLevel::Error;
    if (DaysUntil(expiresMs, nowMs) <= kExpiryWarningDays) return TStatusLevel::Warning;
    return TStatusLevel::Ok;
}

const char* AgeClass(int64_t seconds) {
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
    if (!db.State.Known)
        out += Row("База данных", Cell(Unknown(db.State)));
    else if (db.Up)
        out += Row("База данных", Cell("отвечает", "ok"));
    else
        out += Row("База данных",
                   Cell(db.DownSinceMs > 0 ? "не отвечает с " + FormatMoment(db.DownSinceMs)
                                           : std::string("не отвечает"),
                        "error"));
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
                text = (c.ExpiresMs <= s.TakenMs ? "истёк " : "действует до ") +
                       FormatMoment(c.ExpiresMs);
                level = ExpiryLevel(c.ExpiresMs, s.TakenMs);
            } else {
                text = "срок неизвестен";
            }
            if (c.Valid.has_value() && !*c.Valid) {
                text += ", недействителен";
                level = TStatusLevel::Error;
            }
            out += Row("Сертификат " + UtmCertificateName(c.Kind),
                       Cell(Html(text), LevelClass(level)));
        }
    }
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
    std::map<int, TTypeRow> rows;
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
    for (const TFailedRequest& f : q.LastFailures)
        out += "<tr>" + Cell(std::to_string(f.Id)) + Cell(std::to_string(f.Type)) +
               Cell(MomentOrDash(f.ClosedMs)) + Cell(Html(f.ErrorDescription), "error") + "</tr>\n";
    out += "</table>\n";
}

void JobsSection(const TServiceFacts& svc, std::string& out) {
    out += "<h2>Задания</h2>\n";
    if (svc.CycleMs > 0)
        out += fmt::format("<p class=\"meta\">Цикл планировщика: {}.</p>\n",
                           FormatAge(svc.CycleMs / 1000));
    out +=
        "<table>\n<tr><th>Задание</th><th>Включено</th><th>Последний запуск</th>"
        "<th>Окончание</th><th>Итог</th></tr>\n";
    for (const TJobFacts& j : svc.Jobs) {
        std::string result;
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
    if (cards.Open > 0)
        out += Row("Самое старое ждёт",
                   Cell(FormatAge(cards.OldestAgeSeconds), AgeClass(cards.OldestAgeSeconds)));
    out += "</table>\n";
}

}  // namespace

std::string RenderStatusPage(const TStatusSnapshot& s) {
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
