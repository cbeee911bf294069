// The status page of the running service as its users meet it: in a browser, scraped by
// Prometheus, beaten by clients that misbehave while the service works on, and absent
// when the settings turn it off or its port is taken.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

#include "DbQueries.h"
#include "EmulatedUtm.h"
#include "FbTestDb.h"
#include "Process.h"
#include "ProgramHome.h"
#include "RawHttp.h"
#include "TestSupport.h"
#include "WaybillFixture.h"
#include "uDbProvider.h"

using namespace std::chrono_literals;

namespace {

using qortest::Value;

constexpr const char* kLoaded = "Параметры работы успешно загружены....";
constexpr const char* kChromium = "/usr/bin/chromium";
constexpr const char* kPromtool = "/usr/bin/promtool";
constexpr const char* kScript = "<script>alert(1)</script>";

// A port free at this moment: the system's choice for a socket bound and closed at once.
int FreePort() {
    // sin_port stays 0 from the value-initialisation of addr, so bind asks the kernel to choose a
    // port, and getsockname then writes that port back into addr.
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        throw std::runtime_error("no free port");
    close(s);
    // The port comes back in network byte order, so ntohs turns it into the number the settings
    // and URLs use.
    return ntohs(addr.sin_port);
}

// Connection: close asks the server to end the connection after one response, so a reader can take
// everything up to the end of the stream as the whole answer.
std::string Get(const std::string& target) {
    return "GET " + target + " HTTP/1.1\r\nHost: shop\r\nConnection: close\r\n\r\n";
}

int64_t UnixSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A moment as the UTM's /api/info/list writes it, in UTC.
std::string UtmDate(int64_t unixSeconds) {
    const time_t t = time_t(unixSeconds);
    tm utc{};
    // gmtime_r renders the moment in UTC whatever the machine's zone is, which is what the fixed
    // "+0000" suffix claims; for example 0 gives "1970-01-01 00:00:00 +0000".
    gmtime_r(&t, &utc);
    char text[40];
    std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S +0000", &utc);
    return text;
}

// The value of one series ("name{labels}" exactly as written) of a metrics text.
std::optional<double> Sample(const std::string& metrics, const std::string& series) {
    std::istringstream lines(metrics);
    std::string line;
    // The series must be followed by a space, so "qoregais_up" cannot match "qoregais_utm_up 1",
    // and labels must match byte for byte. stod reads only the leading number of the rest, so
    // "…{type=\"6\"} 3" gives 3. The first matching line wins, and an absent series gives nullopt.
    while (std::getline(lines, line))
        if (line.compare(0, series.size() + 1, series + " ") == 0)
            return std::stod(line.substr(series.size() + 1));
    return std::nullopt;
}

// A program the test needs is there, or the test fails naming its package.
void Require(const char* program, const char* package) {
    ASSERT_EQ(0, access(program, X_OK))
        << program << " is missing: install the package " << package;
}

// The back office on the local server (the service and the test meet there), the UTM in
// the test's process, the service with its status page on a port of the test's choice.
class StatusPage : public ::testing::Test {
protected:
    // Members start in declaration order (Db, then Utm, then Port), so the back office database
    // exists before the UTM emulator. The port is chosen once per test, and every setting, URL and
    // raw request uses it.
    StatusPage() : Db(qortest::FbLocation::Server, qortest::kWaybillBaseSql), Port(FreePort()) {}

    // Home starts from the emulated UTM's settings, adds the test's port and a short UTM refresh,
    // then overlays the caller's settings. That overlay lets one test replace STATUS_PORT with
    // "0", "80a" or a taken port.
    qortest::ProgramHome Home(const std::set<std::string>& jobs,
                              std::map<std::string, std::string> settings = {}) const {
        auto all = Utm.Settings();
        all["STATUS_PORT"] = std::to_string(Port);
        // A short refresh lets UTM changes such as Utm.Stop() reach the page within the 60-second
        // wait of Shows.
        all["STATUS_UTM_REFRESH"] = "1";
        for (const auto& [k, v] : settings) all[k] = v;
        return qortest::ProgramHome(Db.Params(), jobs, all);
    }
    std::string Url(const std::string& path = "/") const {
        return "http://127.0.0.1:" + std::to_string(Port) + path;
    }
    // Returns only the body. The tests that check a status or a header call RawHttp themselves.
    std::string Fetch(const std::string& path) const {
        return qortest::HttpBody(qortest::RawHttp(Port, Get(path)));
    }
    // Waits until the body at `path` holds `text` (the status refreshes on its own time).
    bool Shows(const std::string& path, const std::string& text,
               std::chrono::seconds timeout = 60s) const {
        // Each poll makes a fresh request. The method returns false once the timeout passes
        // without the text, and callers turn that into an assertion that prints the current body.
        return qortest::WaitUntil([&] { return Fetch(path).find(text) != std::string::npos; },
                                  timeout);
    }

    // Requests open, failed and sent: type 6 waits for two hours, type 8 for a minute.
    static void FillQueue() {
        // Request 1 is back-dated two hours. That makes it the oldest open type-6 request, the
        // 7200-second age in the metrics and the one request the page reports as waiting over 30
        // minutes.
        qortest::AddRequest(1, 1, 6, "");
        qortest::Exec(
            "UPDATE S_EGAIS_REQUEST SET LAST_MODIFIED = DATEADD(-2 HOUR TO CURRENT_TIMESTAMP) "
            "WHERE ID = 1");
        // Requests 1 to 3 stay open as type 6, giving an open count of 3. Request 4 is type 8 and
        // is created now, so its age is close to 0.
        qortest::AddRequest(2, 2, 6, "");
        qortest::AddRequest(3, 3, 6, "");
        qortest::AddRequest(4, 4, 8, "");
        // Requests 5 and 6 are closed now with codes -1 and 1, each with a reply holding the same
        // code and a text. The metrics count them as one failed and one sent in the last day.
        // Request 5's reason is the script string.
        for (const auto& [id, code, text] :
             {std::tuple<int64_t, int, std::string>{5, -1, kScript},
              {6, 1, "Документ успешно отправлен на сервер ЕГАИС."}}) {
            qortest::AddRequest(id, id, 6, "");
            qortest::Exec(
                "UPDATE S_EGAIS_REQUEST SET COMPLETE_FLAG = 1, QOR_CLOSE_TIME = CURRENT_TIMESTAMP, "
                "QOR_CLOSE_RESULT = :CODE WHERE ID = :ID",
                {{"ID", id}, {"CODE", code}});
            qortest::Exec(
                "INSERT INTO S_EGAIS_REPLY (ID, REPLY_TYPE, REQUEST_ID, RESULT_CODE, "
                "ERROR_DESCRIPTION) VALUES (:ID, 6, :ID, :CODE, :TEXT)",
                {{"ID", id}, {"CODE", code}, {"TEXT", text}});
        }
    }

    qortest::ProviderDb Db;
    qortest::EmulatedUtm Utm;
    const int Port;
};

TEST_F(StatusPage, ABrowserShowsWhatIsWrongAndTheFailuresAsText) {
    Require(kChromium, "chromium");
    FillQueue();
    TUtmInfo info;
    // The GOST certificate expires 11 days and 23 hours from now, and the page must phrase that as
    // 12 days.
    info.GostExpireDate = UtmDate(UnixSeconds() + 12 * 86400 - 3600);  // "через 12 дней"
    Utm.SetInfo(info);
    auto home = Home({"RefreshJobEnabled"});
    auto svc = home.Start();
    // The log line carries the URL with the chosen port, so this also checks that the service
    // listens where it was told to.
    ASSERT_TRUE(home.LogShows("Страница состояния: " + Url())) << qortest::ReadFile(home.Log());
    // Waits for the first UTM refresh to show on the page, so the single browser load sees the
    // certificate.
    ASSERT_TRUE(Shows("/", "ГОСТ")) << Fetch("/");

    qortest::TempDir browserHome;  // the browser's profile, not the machine's
    const std::map<std::string, std::string> env = {{"HOME", browserHome.Path().string()}};
    const std::string profile = "--user-data-dir=" + (browserHome.Path() / "profile").string();
    // --dump-dom prints the page's DOM after loading. Text added by scripts would appear in it,
    // and so would any script element that survived escaping.
    qortest::Process dump(kChromium,
                          {"--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", profile,
                           "--dump-dom", Url()},
                          env);
    dump.CloseInput();
    ASSERT_EQ(0, dump.Wait(120s)) << dump.Errors();
    const std::string dom = dump.Output();

    // What is wrong comes first: the certificate that expires soon, the oldest request.
    const size_t certificate = dom.find("Сертификат ГОСТ УТМ истекает через 12 дней");
    const size_t waiting = dom.find("1 запрос на отправку ждёт дольше 30 минут");
    const size_t queue = dom.find("Очередь запросов");
    EXPECT_NE(std::string::npos, certificate) << dom;
    EXPECT_NE(std::string::npos, waiting) << dom;
    EXPECT_LT(std::max(certificate, waiting), queue) << "the summary stands before the details";
    // The failure's reason is text: escaped, and no script element anywhere.
    EXPECT_NE(std::string::npos, dom.find("&lt;script&gt;alert(1)&lt;/script&gt;")) << dom;
    // Lowercasing catches "<SCRIPT" and mixed-case variants too. The cast to unsigned char keeps
    // tolower defined for the UTF-8 bytes of the Cyrillic text.
    std::string lower = dom;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    EXPECT_EQ(std::string::npos, lower.find("<script")) << dom;

    const auto shot = qortest::BinaryDir() / "status-page.png";
    // The old image is removed first, so a screenshot left from an earlier run cannot pass the
    // signature check.
    std::filesystem::remove(shot);
    qortest::Process screenshot(
        kChromium,
        {"--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", profile,
         "--screenshot=" + shot.string(), "--window-size=1280,1400", Url()},
        env);
    screenshot.CloseInput();
    ASSERT_EQ(0, screenshot.Wait(120s)) << screenshot.Errors();
    // Only the four-byte PNG signature is checked, not what the picture shows.
    EXPECT_EQ("\x89PNG", qortest::ReadFile(shot).substr(0, 4)) << shot;

    // The service must stop cleanly on SIGTERM, with exit code 0 within 30 seconds, while its page
    // is serving.
    svc->Signal(SIGTERM);
    EXPECT_EQ(0, svc->Wait(30s));
}

TEST_F(StatusPage, TheMetricsPassPromtoolAndSayWhatTheDatabaseAndTheUtmHold) {
    Require(kPromtool, "prometheus");
    FillQueue();
    // Expiries of 40 and 300 days are compared to the timestamp series with zero tolerance. That
    // works because UtmDate writes whole seconds, which the service must read back exactly.
    const int64_t gostExpires = UnixSeconds() + 40 * 86400;
    const int64_t rsaExpires = UnixSeconds() + 300 * 86400;
    TUtmInfo info;
    info.GostExpireDate = UtmDate(gostExpires);
    info.RsaExpireDate = UtmDate(rsaExpires);
    Utm.SetInfo(info);
    auto home = Home({"RefreshJobEnabled"});
    auto svc = home.Start();
    ASSERT_TRUE(home.LogShows("Страница состояния: " + Url())) << qortest::ReadFile(home.Log());
    // The expiry series appears only after a UTM refresh, so this wait keeps the later comparisons
    // from running too early.
    ASSERT_TRUE(Shows("/metrics", "qoregais_utm_certificate_expiry_timestamp_seconds{"))
        << Fetch("/metrics");

    const std::string answer = qortest::RawHttp(Port, Get("/metrics"));
    EXPECT_EQ("text/plain; version=0.0.4; charset=utf-8",
              qortest::HttpHeader(answer, "Content-Type"));
    const std::string metrics = qortest::HttpBody(answer);
    // promtool reads the exposition text on standard input and exits non-zero when the format is
    // broken.
    qortest::Process promtool(kPromtool, {"check", "metrics"}, {});
    promtool.WriteInput(metrics);
    promtool.CloseInput();
    EXPECT_EQ(0, promtool.Wait(60s)) << promtool.Output() << promtool.Errors() << metrics;

    // The tolerance absorbs the time between FillQueue and the scrape. The back-dated request must
    // read 7200 ± 300 seconds and the fresh type-8 one 0 ± 300. Only the job passed to Home
    // reports as enabled (1); the outgoing waybill job reports 0.
    struct Case {
        std::string series;
        double value;
        double tolerance;
    } cases[] = {
        {"qoregais_up", 1, 0},
        {"qoregais_database_up", 1, 0},
        {"qoregais_utm_up", 1, 0},
        {R"(qoregais_requests_open{type="6"})", 3, 0},
        {R"(qoregais_requests_open{type="8"})", 1, 0},
        {R"(qoregais_request_oldest_open_age_seconds{type="6"})", 7200, 300},
        {R"(qoregais_request_oldest_open_age_seconds{type="8"})", 0, 300},
        {R"(qoregais_requests_closed_last_day{type="6",result="failed"})", 1, 0},
        {R"(qoregais_requests_closed_last_day{type="6",result="sent"})", 1, 0},
        {R"(qoregais_utm_certificate_expiry_timestamp_seconds{kind="gost"})", double(gostExpires),
         0},
        {R"(qoregais_utm_certificate_expiry_timestamp_seconds{kind="rsa"})", double(rsaExpires), 0},
        {R"(qoregais_job_enabled{job="TEgaisRefreshJob"})", 1, 0},
        {R"(qoregais_job_enabled{job="TEgaisOutGoingWayBillJob"})", 0, 0},
    };
    for (const auto& c : cases) {
        const auto value = Sample(metrics, c.series);
        ASSERT_TRUE(value.has_value()) << c.series << " not in\n" << metrics;
        // With a tolerance of 0 the value must be exact; for example, the open type-6 count must
        // be 3.
        EXPECT_LE(std::fabs(*value - c.value), c.tolerance) << c.series << " = " << *value;
    }

    // Without its UTM the service says so, and knows no expiry any more.
    Utm.Stop();
    // The trailing newline pins the whole value, so a line such as "qoregais_utm_up 0.5" would not
    // count as down.
    ASSERT_TRUE(Shows("/metrics", "qoregais_utm_up 0\n")) << Fetch("/metrics");
    const std::string without = Fetch("/metrics");
    EXPECT_EQ(std::string::npos, without.find("qoregais_utm_certificate_expiry_timestamp_seconds"))
        << without;
    // Compares against the optional, so an absent series fails the check just as a wrong value
    // does.
    EXPECT_EQ(1, Sample(without, "qoregais_database_up"));

    svc->Signal(SIGTERM);
    EXPECT_EQ(0, svc->Wait(30s));
}

// Whatever the clients do, each gets a status, and the service's own work goes on.
TEST_F(StatusPage, MisbehavingClientsNeitherStopThePageNorTheWork) {
    // Only the outgoing waybill job is enabled, which is the job that must post the waybill queued
    // below.
    auto home = Home({"OutGoingWayBillJobEnabled"});
    auto svc = home.Start();
    ASSERT_TRUE(home.LogShows("Страница состояния: " + Url())) << qortest::ReadFile(home.Log());

    // Both connections stay open for the whole test. silent sends nothing at all, and notReading
    // sends one request whose answer nothing here ever reads.
    qortest::RawConnection silent(Port);
    qortest::RawConnection notReading(Port, 4096);
    notReading.Send(Get("/"));
    std::vector<std::future<int>> many;
    // 200 concurrent clients alternate between "/" and "/metrics" by the parity of i. Their
    // statuses are collected only after the waybill work, so the service handles them while it
    // works.
    for (int i = 0; i < 200; ++i)
        many.push_back(std::async(std::launch::async, [this, i] {
            return qortest::HttpStatus(qortest::RawHttp(Port, Get(i % 2 ? "/" : "/metrics")));
        }));
    struct Case {
        const char* name;
        std::string request;
        int status;
    } cases[] = {
        {"a path out of the root", Get("/../../etc/passwd"), 404},
        {"a path of a megabyte", Get("/" + std::string(1 << 20, 'a')), 414},
        {"POST",
         "POST / HTTP/1.1\r\nHost: shop\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}", 405},
        {"the health", Get("/health"), 200},
    };
    for (const auto& c : cases) {
        const std::string answer = qortest::RawHttp(Port, c.request);
        EXPECT_EQ(c.status, qortest::HttpStatus(answer)) << c.name << "\n" << answer.substr(0, 300);
        // "root:" begins the first line of /etc/passwd, so finding it in any answer would mean the
        // file was served.
        EXPECT_EQ(std::string::npos, answer.find("root:")) << c.name;
    }

    // Meanwhile the back office queues a waybill, and it goes to the UTM.
    qortest::AddWaybill(1, qortest::kOurFsrarId, 3);
    qortest::AddRequest(10, 1, 6);
    ASSERT_TRUE(qortest::WaitUntil(
        [] {
            return Value("SELECT COUNT(*) FROM S_EGAIS_REQUEST WHERE COMPLETE_FLAG = 1")
                       .AsInt64() == 1;
        },
        60s))
        << qortest::ReadFile(home.Log());
    EXPECT_EQ(1u, Utm.Posted().size());

    for (size_t i = 0; i < many.size(); ++i) {
        const int status = many[i].get();
        // Either 200 or 503 is accepted: the page may turn a client away under load, but each
        // client must get a status.
        EXPECT_TRUE(status == 200 || status == 503) << "client " << i << ": " << status;
    }
    // After all the clients are done, the page still answers normally.
    EXPECT_EQ(200, qortest::HttpStatus(qortest::RawHttp(Port, Get("/"))));
    svc->Signal(SIGTERM);
    EXPECT_EQ(0, svc->Wait(30s));
}

// The inodes of the TCP sockets the process listens on, from its own view of the network.
std::set<std::string> ListeningSockets(int pid) {
    // /proc/<pid>/net/tcp and tcp6 list every socket in the process's network namespace, not only
    // the process's own. Column 4 is the hex state, where 0A means listening, and column 10 is the
    // inode.
    std::set<std::string> listening;
    for (const char* table : {"tcp", "tcp6"}) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/net/" + table);
        std::string line;
        std::getline(in, line);  // the heading
        while (std::getline(in, line)) {
            std::istringstream f(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            f >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
                timeout >> inode;
            if (state == "0A") listening.insert(inode);  // TCP_LISTEN
        }
    }
    // Intersects those inodes with the process's own descriptors, whose links read
    // "socket:[inode]". What remains are the listening sockets this process holds.
    std::set<std::string> own;
    for (const auto& fd :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
        std::error_code ec;
        // A descriptor can close between listing and reading. The error_code then leaves the
        // target empty, so the regex simply fails to match.
        const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
        std::smatch m;
        if (std::regex_match(target, m, std::regex(R"(socket:\[(\d+)\])")) &&
            listening.count(m[1].str()))
            own.insert(m[1].str());
    }
    return own;
}

// SOCK_CLOEXEC keeps the service, started later from this process, from inheriting the socket. If
// it did, ListeningSockets would find the test's own socket in the service's descriptor table.
TEST_F(StatusPage, TheServiceRunsWithoutAPageItMayNotOrCannotServe) {
    // Another program's socket on the port the test gives.
    const int taken = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(uint16_t(Port));
    ASSERT_EQ(0, bind(taken, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)));
    ASSERT_EQ(0, listen(taken, 1));

    struct Case {
        const char* name;
        std::string port;
        const char* says;
    } cases[] = {
        {"turned off", "0", "Страница состояния выключена: STATUS_PORT=0"},
        {"a port in use", std::to_string(Port),
         "Страница состояния не запущена: cannot listen on 127.0.0.1:"},
        {"no port", "80a", "Страница состояния не запущена: STATUS_PORT \"80a\""},
    };
    for (const auto& c : cases) {
        auto home = Home({"RefreshJobEnabled"}, {{"STATUS_PORT", c.port}});
        auto svc = home.Start();
        // Waiting for the settings line first gives a point after which the page's own line must
        // show up within one second.
        ASSERT_TRUE(home.LogShows(kLoaded)) << c.name;
        EXPECT_TRUE(home.LogShows(c.says, 1s)) << c.name << "\n" << qortest::ReadFile(home.Log());
        // Exactly one page line per start, so the service neither retries nor reports the outcome
        // twice.
        EXPECT_EQ(1, qortest::CountInFile(home.Log(), "Страница состояния")) << c.name;
        EXPECT_TRUE(svc->Running()) << c.name;
        // The service keeps running but holds no listening socket in any of the three cases.
        EXPECT_EQ(std::set<std::string>{}, ListeningSockets(svc->Pid())) << c.name;
        svc->Signal(SIGTERM);
        EXPECT_EQ(0, svc->Wait(30s)) << c.name;
    }
    close(taken);
}

}  // namespace
