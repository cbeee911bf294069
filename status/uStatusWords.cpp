// The words and moments of the status, and what is not well in a snapshot.
#include "uStatusWords.h"

#include <fmt/format.h>
#include <time.h>

#include <algorithm>
#include <utility>

#include "uStatusViews.h"

namespace statusviews {

namespace {

constexpr int64_t kDayMs = 86400000;

struct TLocalMoment {
    int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0;
};

TLocalMoment LocalMoment(int64_t ms) {
    time_t t = static_cast<time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
    tm parts{};
    localtime_r(&t, &parts);
    return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min};
}

}  // namespace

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

}  // namespace statusviews

using namespace statusviews;

namespace {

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
