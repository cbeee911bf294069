#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Process.h"
#include "TestSupport.h"
#include "uJson.h"
#include "uStatusViews.h"

namespace {

using namespace std::chrono_literals;

// A moment of the local day, as the views show it whatever the machine's time zone.
int64_t LocalMs(int year, int month, int day, int hour, int minute) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&t)) * 1000;
}

const int64_t kNow = LocalMs(2026, 3, 10, 12, 0);
constexpr int64_t kMinute = 60'000, kDay = 86'400'000;
// 2027-01-01 00:00:00 UTC and a quarter of a second after it.
constexpr int64_t kRsaExpiresMs = 1'798'761'600'000, kGostExpiresMs = 1'798'761'600'250;

TFactState Known() {
    return {true, ""};
}
TFactState Unknown(const std::string& reason) {
    return {false, reason};
}

TJobFacts Job(const std::string& name, bool enabled, int64_t startMs, int64_t endMs) {
    TJobFacts j;
    j.Job = name;
    j.Enabled = enabled;
    j.LastStartMs = startMs;
    j.LastEndMs = endMs;
    j.Running = startMs > 0 && endMs == 0;
    return j;
}

TClosedRequests Closed(int type, const std::string& result, int64_t count) {
    TClosedRequests c;
    c.Type = type;
    c.Result = result;
    c.Count = count;
    return c;
}

// A service where all is well: every part known, nothing late, nothing expiring.
TStatusSnapshot AllWell() {
    TStatusSnapshot s;
    s.TakenMs = kNow;
    s.Service.Version = "1.1.8.10";
    s.Service.StartedMs = kNow - 60 * kMinute;
    s.Service.Pid = 4242;
    s.Service.Running = true;
    s.Service.CycleMs = 60'000;
    const int64_t lastRun = LocalMs(2026, 3, 10, 11, 59);
    s.Service.Jobs = {Job("TWayBillJob", true, lastRun, lastRun + 1500),
                      Job("TTicketJob", true, kNow - 5000, 0), Job("TRestsJob", false, 0, 0)};

    s.Database.State = Known();
    s.Database.Up = true;
    s.Database.LastScript = "150_request_events.sql";
    s.Database.CheckedMs = kNow;

    s.Queue.State = Known();
    s.Queue.Open = {{.Type = 25, .Count = 3, .OldestAgeSeconds = 120},
                    {.Type = 38, .Count = 1, .OldestAgeSeconds = 7}};
    s.Queue.ClosedLastDay = {Closed(25, "sent", 40)};
    s.Queue.ClosedSinceStart = {Closed(25, "sent", 7)};

    s.Utm.State = Known();
    s.Utm.Up = true;
    s.Utm.Url = "http://127.0.0.1:8080";
    s.Utm.Version = "4.2.0";
    s.Utm.Certificates = {{"rsa", true, kRsaExpiresMs}, {"gost", std::nullopt, kGostExpiresMs}};
    s.Utm.CertificatesState = Known();
    s.Utm.WaitingOut = 2;
    s.Utm.WaitingIn = 5;
    s.Utm.CheckedMs = kNow;

    s.Crpt.TokensState = Known();
    s.Crpt.Tokens = {{"0A1B2C3D", kNow + 5 * 60 * kMinute}};
    s.Crpt.CertificatesState = Known();
    s.Crpt.Certificates = {{"0A1B2C3D", "Иванов Иван Иванович", kNow + 100 * kDay}};
    s.CardSync.State = Known();
    return s;
}

using TChange = std::function<void(TStatusSnapshot&)>;

TStatusSnapshot Changed(const TChange& change) {
    TStatusSnapshot s = AllWell();
    change(s);
    return s;
}

void UtmDown(TStatusSnapshot& s) {
    s.Utm.Up = false;
    s.Utm.DownSinceMs = LocalMs(2026, 3, 10, 10, 42);
    s.Utm.Version.clear();
    s.Utm.CertificatesState = Unknown("УТМ не отвечает");
    s.Utm.Certificates.clear();
    s.Utm.WaitingOut.reset();
    s.Utm.WaitingIn.reset();
}

void PartsUnknown(TStatusSnapshot& s) {
    s.Database = {};
    s.Database.State = Unknown("connection refused");
    s.Queue = {};
    s.Queue.State = Unknown("no database");
    s.Utm = {};
    s.Utm.State = s.Utm.CertificatesState = Unknown("no UTM address");
    s.Crpt = {};
    s.Crpt.TokensState = Unknown("no database");
    s.Crpt.CertificatesState = Unknown("store folder unreadable");
    s.CardSync = {};
    s.CardSync.State = Unknown("no database");
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool HasLine(const std::string& text, const std::string& line) {
    for (const std::string& l : Lines(text))
        if (l == line) return true;
    return false;
}

bool HasLineStarting(const std::string& text, const std::string& start) {
    for (const std::string& l : Lines(text))
        if (l.rfind(start, 0) == 0) return true;
    return false;
}

// The output and exit code of a tool of the prometheus package given `input`.
struct TToolRun {
    int Code = -1;
    std::string Output;
};

TToolRun RunPromtool(const std::vector<std::string>& args, const std::string& input) {
    const std::string promtool = "/usr/bin/promtool";
    if (!std::filesystem::exists(promtool)) {
        ADD_FAILURE() << promtool << " is missing: install the Debian package prometheus";
        return {};
    }
    qortest::Process p(promtool, args, {});
    p.WriteInput(input);
    p.CloseInput();
    const int code = p.Wait(60s);
    return {code, p.Output() + p.Errors()};
}

// ---- metrics

struct TMetricsShape {
    const char* Name;
    TChange Change;
};

class MetricsShape : public testing::TestWithParam<TMetricsShape> {};

TEST_P(MetricsShape, IsAcceptedByPromtool) {
    const std::string text = RenderMetrics(Changed(GetParam().Change));
    const TToolRun run = RunPromtool({"check", "metrics"}, text);
    EXPECT_EQ(run.Code, 0) << run.Output << "\n" << text;
}

INSTANTIATE_TEST_SUITE_P(
    StatusMetrics, MetricsShape,
    testing::Values(TMetricsShape{"Full",
                                  [](TStatusSnapshot& s) {
                                      s.Queue.ClosedSinceStart.push_back(
                                          {.Type = 38, .Result = "failed", .Count = 2});
                                      s.Queue.LastFailures = {{.Id = 7,
                                                               .Type = 25,
                                                               .ClosedMs = kNow,
                                                               .ErrorDescription = "x"}};
                                      s.CardSync.Open = 4;
                                      s.CardSync.OldestAgeSeconds = 300;
                                  }},
                    TMetricsShape{"UtmDown", UtmDown}, TMetricsShape{"PartsUnknown", PartsUnknown},
                    TMetricsShape{"HostileLabels",
                                  [](TStatusSnapshot& s) {
                                      s.Utm.Version = "4.2 \"beta\" C:\\utm\nnext";
                                      s.Crpt.Certificates[0].Owner =
                                          "ООО \"Ёж\" \xFF\xC0\xAF конец";
                                      s.Service.Jobs[0].Job = "T\\\"Job\"\n";
                                  }},
                    TMetricsShape{"Empty", [](TStatusSnapshot& s) { s = TStatusSnapshot{}; }}),
    [](const testing::TestParamInfo<TMetricsShape>& info) { return info.param.Name; });

TEST(StatusMetrics, WritesTheValuesOfAFullSnapshot) {
    const std::string text = RenderMetrics(AllWell());
    const char* lines[] = {
        "# TYPE qoregais_requests_open gauge",
        R"(qoregais_requests_open{type="25"} 3)",
        R"(qoregais_requests_open{type="38"} 1)",
        R"(qoregais_request_oldest_open_age_seconds{type="25"} 120)",
        "# TYPE qoregais_requests_closed_total counter",
        R"(qoregais_requests_closed_total{type="25",result="sent"} 7)",
        // A type's failures start from a series at 0, so that the first one is an increase.
        R"(qoregais_requests_closed_total{type="25",result="failed"} 0)",
        R"(qoregais_requests_closed_last_day{type="25",result="sent"} 40)",
        R"(qoregais_utm_certificate_expiry_timestamp_seconds{kind="rsa"} 1798761600)",
        R"(qoregais_utm_certificate_expiry_timestamp_seconds{kind="gost"} 1798761600.25)",
        R"(qoregais_utm_certificate_valid{kind="rsa"} 1)",
        R"(qoregais_utm_info{version="4.2.0"} 1)",
        R"(qoregais_build_info{version="1.1.8.10"} 1)",
        "qoregais_up 1",
        "qoregais_database_up 1",
        "qoregais_utm_up 1",
        "qoregais_scheduler_cycle_seconds 60",
        R"(qoregais_job_enabled{job="TRestsJob"} 0)",
        R"(qoregais_job_last_run_success{job="TWayBillJob"} 1)",
        R"(qoregais_utm_documents_waiting{list="out"} 2)",
        R"(qoregais_utm_documents_waiting{list="in"} 5)",
        "qoregais_card_movements_open 0",
        R"(qoregais_status_fact_known{part="utm_certificates"} 1)",
    };
    for (const char* line : lines) EXPECT_TRUE(HasLine(text, line)) << line << "\n" << text;

    const std::string started = std::to_string((kNow - 60 * kMinute) / 1000);
    EXPECT_TRUE(HasLine(text, "qoregais_start_time_seconds " + started)) << text;
    const std::string lastRun = std::to_string(LocalMs(2026, 3, 10, 11, 59) / 1000);
    EXPECT_TRUE(
        HasLine(text, R"(qoregais_job_last_run_timestamp_seconds{job="TWayBillJob"} )" + lastRun))
        << text;
    const std::string notAfter = std::to_string((kNow + 100 * kDay) / 1000);
    EXPECT_TRUE(HasLine(
        text,
        R"(qoregais_certificate_expiry_timestamp_seconds{thumbprint="0A1B2C3D",owner="Иванов Иван Иванович"} )" +
            notAfter))
        << text;
    // A job that never ran has no last run; a running one has no result yet; a UTM
    // certificate the UTM gives no validity for has none.
    EXPECT_FALSE(
        HasLineStarting(text, R"(qoregais_job_last_run_timestamp_seconds{job="TRestsJob"})"));
    EXPECT_FALSE(HasLineStarting(text, R"(qoregais_job_last_run_success{job="TTicketJob"})"));
    EXPECT_FALSE(HasLineStarting(text, R"(qoregais_utm_certificate_valid{kind="gost"})"));
    // No token ever appears, only the thumbprint of its certificate.
    EXPECT_TRUE(HasLineStarting(
        text, R"(qoregais_crpt_token_expiry_timestamp_seconds{thumbprint="0A1B2C3D"} )"));
}

TEST(StatusMetrics, EscapesLabelValuesAndKeepsThemUtf8) {
    struct TCase {
        std::string Version, Line;
    };
    const TCase cases[] = {
        {"4.2 \"beta\"", R"(qoregais_utm_info{version="4.2 \"beta\""} 1)"},
        {"C:\\utm\\", R"(qoregais_utm_info{version="C:\\utm\\"} 1)"},
        {"4.2\nnext", R"(qoregais_utm_info{version="4.2\nnext"} 1)"},
        {"ёж \xFF\xC0\xAF.",
         "qoregais_utm_info{version=\"ёж \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD.\"} 1"},
        {"\xED\xA0\x80\xE2\x82",
         "qoregais_utm_info{version="
         "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"} 1"},
    };
    for (const TCase& c : cases) {
        const std::string text =
            RenderMetrics(Changed([&](TStatusSnapshot& s) { s.Utm.Version = c.Version; }));
        EXPECT_TRUE(HasLine(text, c.Line)) << c.Line << "\n" << text;
    }
}

TEST(StatusMetrics, LeavesOutTheSeriesOfAnUnknownFactAndSaysItIsUnknown) {
    struct TCase {
        const char* Name;
        TChange Change;
        std::vector<std::string> Present;  // whole lines
        std::vector<std::string> Absent;   // line beginnings
    };
    const TCase cases[] = {
        {"the UTM does not answer: that is known",
         UtmDown,
         {"qoregais_utm_up 0", R"(qoregais_status_fact_known{part="utm"} 1)",
          R"(qoregais_status_fact_known{part="utm_certificates"} 0)",
          R"(qoregais_status_fact_known{part="utm_documents"} 0)", "qoregais_database_up 1"},
         {"qoregais_utm_info", "qoregais_utm_certificate_", "qoregais_utm_documents_waiting",
          "# HELP qoregais_utm_certificate_"}},
        {"nothing could be read",
         PartsUnknown,
         {R"(qoregais_status_fact_known{part="database"} 0)",
          R"(qoregais_status_fact_known{part="queue"} 0)",
          R"(qoregais_status_fact_known{part="utm"} 0)",
          R"(qoregais_status_fact_known{part="crpt_tokens"} 0)",
          R"(qoregais_status_fact_known{part="certificates"} 0)",
          R"(qoregais_status_fact_known{part="card_sync"} 0)", "qoregais_up 1",
          R"(qoregais_job_enabled{job="TWayBillJob"} 1)"},
         {"qoregais_database_up", "qoregais_utm_up", "qoregais_requests_", "qoregais_request_",
          "qoregais_crpt_token_", "qoregais_certificate_expiry", "qoregais_card_movement",
          "# TYPE qoregais_requests_open"}},
        {"no token kept, no expiry given",
         [](TStatusSnapshot& s) {
             s.Crpt.Tokens[0].ExpiresMs = 0;
             s.Utm.Certificates[1].ExpiresMs = 0;
         },
         {R"(qoregais_status_fact_known{part="crpt_tokens"} 1)"},
         {"qoregais_crpt_token_expiry_timestamp_seconds",
          R"(qoregais_utm_certificate_expiry_timestamp_seconds{kind="gost"})"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string text = RenderMetrics(Changed(c.Change));
        for (const std::string& line : c.Present)
            EXPECT_TRUE(HasLine(text, line)) << line << "\n" << text;
        for (const std::string& start : c.Absent)
            EXPECT_FALSE(HasLineStarting(text, start)) << start << "\n" << text;
    }
}

// ---- problems

struct TProblemCase {
    const char* Name;
    TChange Change;
    std::vector<std::pair<TStatusLevel, std::string>> Expected;
};

constexpr TStatusLevel kError = TStatusLevel::Error, kWarning = TStatusLevel::Warning;

TChange OpenOver(int64_t oldestSeconds, int64_t over10, int64_t over30) {
    return [=](TStatusSnapshot& s) {
        s.Queue.Open[0].OldestAgeSeconds = oldestSeconds;
        s.Queue.Open[0].Over10Minutes = over10;
        s.Queue.Open[0].Over30Minutes = over30;
    };
}

TChange UtmCertificateIn(int64_t ms) {
    return [=](TStatusSnapshot& s) { s.Utm.Certificates[1].ExpiresMs = kNow + ms; };
}

class Problems : public testing::TestWithParam<TProblemCase> {};

TEST_P(Problems, SayWhatIsWrongInWords) {
    const std::vector<TStatusProblem> problems = StatusProblems(Changed(GetParam().Change));
    std::vector<std::pair<TStatusLevel, std::string>> got;
    for (const TStatusProblem& p : problems) got.emplace_back(p.Level, p.Text);
    EXPECT_EQ(got, GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(
    StatusProblems, Problems,
    testing::Values(
        TProblemCase{"AllWell", [](TStatusSnapshot&) {}, {}},
        TProblemCase{"UtmDownToday", UtmDown, {{kError, "УТМ не отвечает с 10:42"}}},
        TProblemCase{"UtmDownSinceYesterday",
                     [](TStatusSnapshot& s) {
                         UtmDown(s);
                         s.Utm.DownSinceMs = LocalMs(2026, 3, 9, 23, 50);
                     },
                     {{kError, "УТМ не отвечает с 09.03.2026 23:50"}}},
        // What is read from the database is not also called unknown while it is down.
        TProblemCase{"DatabaseDown",
                     [](TStatusSnapshot& s) {
                         s.Database.Up = false;
                         s.Database.DownSinceMs = LocalMs(2026, 3, 10, 10, 42);
                         s.Queue = {};
                         s.Queue.State = Unknown("no database");
                         s.Crpt.TokensState = Unknown("no database");
                         s.CardSync.State = Unknown("no database");
                     },
                     {{kError, "База данных не отвечает с 10:42"}}},
        TProblemCase{"UtmUnknown",
                     [](TStatusSnapshot& s) {
                         s.Utm = {};
                         s.Utm.State = Unknown("нет адреса УТМ");
                         s.Utm.CertificatesState = Unknown("нет адреса");
                     },
                     {{kWarning, "Сведения об УТМ недоступны: нет адреса УТМ"}}},
        TProblemCase{"PartsUnknownWhileTheDatabaseAnswers",
                     [](TStatusSnapshot& s) {
                         s.Queue.State = Unknown("lock conflict");
                         s.CardSync.State = Unknown("lock conflict");
                         s.Utm.CertificatesState = Unknown("HTTP 500");
                     },
                     {{kWarning, "Сведения о сертификатах УТМ недоступны: HTTP 500"},
                      {kWarning, "Сведения об очереди запросов недоступны: lock conflict"},
                      {kWarning, "Сведения о синхронизации карт недоступны: lock conflict"}}},
        TProblemCase{"UtmCertificateIn12Days",
                     UtmCertificateIn(11 * kDay + 1),
                     {{kWarning, "Сертификат ГОСТ УТМ истекает через 12 дней"}}},
        TProblemCase{"UtmCertificateInHours",
                     UtmCertificateIn(3 * 60 * kMinute),
                     {{kWarning, "Сертификат ГОСТ УТМ истекает через 1 день"}}},
        TProblemCase{"UtmCertificateIn3Days",
                     UtmCertificateIn(3 * kDay),
                     {{kWarning, "Сертификат ГОСТ УТМ истекает через 3 дня"}}},
        TProblemCase{"UtmCertificateIn21Days",
                     UtmCertificateIn(21 * kDay),
                     {{kWarning, "Сертификат ГОСТ УТМ истекает через 21 день"}}},
        TProblemCase{"UtmCertificateIn30Days",
                     UtmCertificateIn(30 * kDay),
                     {{kWarning, "Сертификат ГОСТ УТМ истекает через 30 дней"}}},
        TProblemCase{"UtmCertificateIn31Days", UtmCertificateIn(30 * kDay + 1), {}},
        TProblemCase{
            "UtmCertificateExpired",
            [](TStatusSnapshot& s) { s.Utm.Certificates[1].ExpiresMs = LocalMs(2026, 3, 1, 9, 5); },
            {{kError, "Сертификат ГОСТ УТМ истёк 01.03.2026 09:05"}}},
        TProblemCase{"RsaNotValid",
                     [](TStatusSnapshot& s) { s.Utm.Certificates[0].Valid = false; },
                     {{kError, "Сертификат RSA УТМ недействителен"}}},
        TProblemCase{"OldestOver10Minutes",
                     OpenOver(11 * 60, 1, 0),
                     {{kWarning, "1 запрос на отправку ждёт дольше 10 минут"}}},
        TProblemCase{"FourOver10Minutes",
                     OpenOver(29 * 60, 4, 0),
                     {{kWarning, "4 запроса на отправку ждут дольше 10 минут"}}},
        TProblemCase{"TenMinutesExactly", OpenOver(10 * 60, 0, 0), {}},
        TProblemCase{"ThreeOver30Minutes",
                     OpenOver(31 * 60, 3, 3),
                     {{kError, "3 запроса на отправку ждут дольше 30 минут"}}},
        TProblemCase{"FiveOver30Minutes",
                     OpenOver(31 * 60, 5, 5),
                     {{kError, "5 запросов на отправку ждут дольше 30 минут"}}},
        TProblemCase{"ElevenOver30Minutes",
                     OpenOver(31 * 60, 11, 11),
                     {{kError, "11 запросов на отправку ждут дольше 30 минут"}}},
        TProblemCase{"TwentyOneOver30Minutes",
                     OpenOver(31 * 60, 21, 21),
                     {{kError, "21 запрос на отправку ждёт дольше 30 минут"}}},
        // The oldest is over the limit whatever the counts say.
        TProblemCase{"OldestOverWithoutCounts",
                     OpenOver(31 * 60, 0, 0),
                     {{kError, "1 запрос на отправку ждёт дольше 30 минут"}}},
        TProblemCase{"OneFailedToday",
                     [](TStatusSnapshot& s) {
                         s.Queue.ClosedLastDay.push_back(
                             {.Type = 25, .Result = "failed", .Count = 1});
                     },
                     {{kWarning, "1 запрос завершился ошибкой за сутки"}}},
        TProblemCase{
            "FailedOfTwoTypes",
            [](TStatusSnapshot& s) {
                s.Queue.ClosedLastDay.push_back({.Type = 25, .Result = "failed", .Count = 1});
                s.Queue.ClosedLastDay.push_back({.Type = 38, .Result = "failed", .Count = 1});
            },
            {{kWarning, "2 запроса завершились ошибкой за сутки"}}},
        TProblemCase{
            "CrptTokenExpired",
            [](TStatusSnapshot& s) { s.Crpt.Tokens[0].ExpiresMs = LocalMs(2026, 3, 10, 8, 0); },
            {{kError, "Токен Честного знака сертификата 0A1B2C3D истёк 10.03.2026 08:00"}}},
        TProblemCase{
            "StoreCertificateIn5Days",
            [](TStatusSnapshot& s) { s.Crpt.Certificates[0].NotAfterMs = kNow + 5 * kDay; },
            {{kWarning, "Сертификат «Иванов Иван Иванович» истекает через 5 дней"}}},
        TProblemCase{"StoreCertificateExpired",
                     [](TStatusSnapshot& s) {
                         s.Crpt.Certificates[0].Owner.clear();
                         s.Crpt.Certificates[0].NotAfterMs = LocalMs(2026, 2, 28, 23, 59);
                     },
                     {{kError, "Сертификат «0A1B2C3D» истёк 28.02.2026 23:59"}}},
        TProblemCase{
            "FailedJob",
            [](TStatusSnapshot& s) {
                s.Service.Jobs[0].Error = "EHttpException: HTTP 500";
                s.Service.Jobs[2].Error = "EDisabled: a disabled job is not a problem";
            },
            {{kWarning, "Задание TWayBillJob завершилось ошибкой: EHttpException: HTTP 500"}}},
        TProblemCase{"ErrorsFirst",
                     [](TStatusSnapshot& s) {
                         s.Crpt.Certificates[0].NotAfterMs = kNow + 2 * kDay;
                         OpenOver(45 * 60, 2, 2)(s);
                         s.Service.Jobs[0].Error = "E: x";
                         UtmDown(s);
                     },
                     {{kError, "УТМ не отвечает с 10:42"},
                      {kError, "2 запроса на отправку ждут дольше 30 минут"},
                      {kWarning, "Сертификат «Иванов Иван Иванович» истекает через 2 дня"},
                      {kWarning, "Задание TWayBillJob завершилось ошибкой: E: x"}}}),
    [](const testing::TestParamInfo<TProblemCase>& info) { return info.param.Name; });

// ---- page

// Text that would run or break out of an attribute if it reached the page unescaped.
const std::string kHostile = "<script>document.title='owned'</script>\" onmouseover=\"alert(1)";

TStatusSnapshot HostileSnapshot() {
    return Changed([](TStatusSnapshot& s) {
        s.Queue.LastFailures = {
            {.Id = 77, .Type = 25, .ClosedMs = kNow - kMinute, .ErrorDescription = kHostile}};
        s.Service.Version = kHostile;
        s.Service.Jobs[0].Error = kHostile;
        s.Service.Jobs[1].Job = kHostile;
        s.Utm.Version = kHostile;
        s.Utm.Url = kHostile;
        s.Crpt.Certificates[0].Owner = kHostile;
        s.Crpt.Certificates[0].Thumbprint = kHostile;
        s.Crpt.TokensState = Unknown(kHostile);
        s.CardSync.State = Unknown(kHostile);
        s.Database.LastScript = kHostile;
    });
}

TEST(StatusPage, EscapesEveryTextOfTheSnapshot) {
    const std::string page = RenderStatusPage(HostileSnapshot());
    EXPECT_EQ(page.find("<script"), std::string::npos) << page;
    EXPECT_EQ(page.find("\" onmouseover"), std::string::npos) << page;
    EXPECT_EQ(page.find("'owned'"), std::string::npos) << page;
    const std::string escaped =
        "&lt;script&gt;document.title=&#39;owned&#39;&lt;/script&gt;&quot; "
        "onmouseover=&quot;alert(1)";
    // The failure's reason, the job's error, the owner and the unknown reason at least.
    size_t shown = 0;
    for (size_t p = page.find(escaped); p != std::string::npos; p = page.find(escaped, p + 1))
        ++shown;
    EXPECT_GE(shown, 4u) << page;
    EXPECT_NE(page.find("неизвестно: " + escaped), std::string::npos) << page;
}

TEST(StatusPage, SaysAllIsWellOrListsTheProblemsAboveItsSections) {
    const std::string well = RenderStatusPage(AllWell());
    const std::string down = RenderStatusPage(Changed(UtmDown));
    for (const std::string* page : {&well, &down}) {
        EXPECT_EQ(page->rfind("<!DOCTYPE html>", 0), 0u);
        for (const char* part :
             {"<meta charset=\"utf-8\">", "<meta http-equiv=\"refresh\" content=\"10\">",
              "<h2>УТМ</h2>", "<h2>Очередь запросов</h2>", "<h2>Последние ошибки</h2>",
              "<h2>Задания</h2>", "<h2>Сертификаты и токены</h2>", "<h2>Синхронизация карт</h2>",
              "class=\"ok\"", "</html>"})
            EXPECT_NE(page->find(part), std::string::npos) << part;
        // Complete in itself: nothing is loaded from elsewhere.
        for (const char* outside : {"src=", "href=", "<link", "url(", "@import", "<script"})
            EXPECT_EQ(page->find(outside), std::string::npos) << outside;
    }
    EXPECT_NE(well.find("Всё в порядке"), std::string::npos);
    EXPECT_EQ(down.find("Всё в порядке"), std::string::npos);
    const size_t summary = down.find("<li class=\"error\">УТМ не отвечает с 10:42</li>");
    ASSERT_NE(summary, std::string::npos) << down;
    EXPECT_LT(summary, down.find("<h2>УТМ</h2>"));
    EXPECT_NE(down.find("не отвечает с 10.03.2026 10:42"), std::string::npos) << down;
    // Dates are local, "дд.мм.гггг чч:мм".
    EXPECT_NE(well.find("<td>10.03.2026 11:59</td>"), std::string::npos) << well;
}

TEST(StatusPage, ShowsAnUnknownFactWithItsReason) {
    const std::string page = RenderStatusPage(Changed(PartsUnknown));
    for (const char* text : {"неизвестно: connection refused", "неизвестно: no database",
                             "неизвестно: no UTM address", "неизвестно: store folder unreadable"})
        EXPECT_NE(page.find(text), std::string::npos) << text << "\n" << page;
}

// A browser reads the page as its text says: the hostile texts stay text, nothing runs.
TEST(StatusPage, ABrowserShowsTheHostileTextsAsText) {
    const std::string chromium = "/usr/bin/chromium";
    ASSERT_TRUE(std::filesystem::exists(chromium))
        << chromium << " is missing: install the Debian package chromium";
    qortest::TempDir dir;
    const std::filesystem::path file = dir.Path() / "status.html";
    qortest::WriteFile(file, RenderStatusPage(HostileSnapshot()));
    qortest::Process p(chromium,
                       {"--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                        "--user-data-dir=" + (dir.Path() / "profile").string(), "--dump-dom",
                        "file://" + file.string()},
                       {{"HOME", dir.Path().string()}});
    p.CloseInput();
    ASSERT_EQ(p.Wait(120s), 0) << p.Errors();
    const std::string dom = p.Output();
    ASSERT_NE(dom.find("<h2>Последние ошибки</h2>"), std::string::npos) << dom;
    EXPECT_EQ(dom.find("<script"), std::string::npos) << dom;
    EXPECT_NE(dom.find("<title>QorEgais: состояние</title>"), std::string::npos) << dom;
    EXPECT_NE(
        dom.find("&lt;script&gt;document.title='owned'&lt;/script&gt;\" onmouseover=\"alert(1)"),
        std::string::npos)
        << dom;
}

// ---- health

TEST(StatusHealth, AnswersOkOnlyWhenTheDatabaseAndTheUtmAnswer) {
    struct TCase {
        const char* Name;
        TChange Change;
        int Status;
        const char* Database;
        const char* Utm;
        std::string Reason;
    };
    const TCase cases[] = {
        {"both answer", [](TStatusSnapshot&) {}, 200, "up", "up", ""},
        {"the UTM is down", UtmDown, 503, "up", "down", "УТМ не отвечает с 10.03.2026 10:42"},
        {"the database is down",
         [](TStatusSnapshot& s) {
             s.Database.Up = false;
             s.Database.DownSinceMs = LocalMs(2026, 3, 10, 10, 42);
         },
         503, "down", "up", "База данных не отвечает с 10.03.2026 10:42"},
        {"both unknown",
         [](TStatusSnapshot& s) {
             s.Database.State = Unknown("connection \"refused\"\n\\");
             s.Utm.State = Unknown("нет адреса");
         },
         503, "unknown", "unknown",
         "База данных: неизвестно: connection \"refused\"\n\\; УТМ: неизвестно: нет адреса"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const THealthAnswer answer = RenderHealth(Changed(c.Change));
        EXPECT_EQ(answer.Status, c.Status);
        TJson json;
        ASSERT_NO_THROW(json.Parse(answer.Json)) << answer.Json;
        EXPECT_EQ(json.GetS("status"), c.Status == 200 ? "ok" : "fail");
        EXPECT_EQ(json.GetS("database"), c.Database);
        EXPECT_EQ(json.GetS("utm"), c.Utm);
        if (c.Status == 200)
            EXPECT_EQ(answer.Json, R"({"status":"ok","database":"up","utm":"up"})");
        else
            EXPECT_EQ(json.GetS("reason"), c.Reason) << answer.Json;
    }
}

}  // namespace
