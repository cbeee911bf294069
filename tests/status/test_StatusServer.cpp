// The status server: what each request gets, how many are served at once, and that no
// client keeps it from serving the others or from stopping.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "RawHttp.h"
#include "uStatusServer.h"

using namespace std::chrono_literals;

namespace {

// What must happen at all, however slow the machine: never a measure of speed.
constexpr auto kDeadline = 60s;
// 8 << 20 is 8,388,608 bytes. A client that never reads stalls the server's write long before the
// whole body is out, so any cut connection reads fewer bytes than this.
constexpr size_t kLargeBody = 8 << 20;  // more than the socket buffers of both ends hold

// `more` holds extra header lines, each ending in CRLF. The CRLF added at the end closes the
// header block, so a caller appends any body after the returned text. For example, Request("GET",
// "/") gives the request line, the Host and Connection lines, then an empty line.
std::string Request(const std::string& method, const std::string& target,
                    const std::string& more = "") {
    return method + " " + target + " HTTP/1.1\r\nHost: status\r\nConnection: close\r\n" + more +
           "\r\n";
}

// Each test gets its own server, bound to a port the system picks and started before the test body
// runs, so Port() must be read from the server rather than assumed.
class StatusServer : public ::testing::Test {
protected:
    // Port 0 asks the system for any free port. Routes() runs while Server is being built, so its
    // lambdas rely on the fields above Server already existing.
    StatusServer() : Server("127.0.0.1", 0, Routes()) { Server.Start(); }

    // Maps each exact path to a handler that returns status, content type and body. The tests show
    // that a path with a query still reaches its route, while a path below a route does not.
    std::map<std::string, TStatusRoute> Routes() {
        return {
            {"/",
             [] {
                 return TStatusAnswer{200, "text/html; charset=utf-8", "<p>Сервис</p>"};
             }},
            {"/health",
             [] {
                 // A route's own non-200 status must reach the client unchanged.
                 return TStatusAnswer{503, "application/json", R"({"ok":false})"};
             }},
            {"/raises",
             []() -> TStatusAnswer { throw std::runtime_error("PIN 12345678 does not fit"); }},
            {"/large",
             [] {
                 // The body is built on every call, so each request to /large gets a full
                 // kLargeBody answer to write.
                 return TStatusAnswer{200, "text/plain", std::string(kLargeBody, 'x')};
             }},
            {"/together",
             [this] {
                 // Answers once eight requests are in it at once: all the workers are free.
                 std::unique_lock<std::mutex> lock(TogetherLock);
                 // The count only grows within one test case, so a test that uses this route more
                 // than once resets it under TogetherLock first.
                 ++Together;
                 TogetherChanged.notify_all();
                 // The count reaches 8 only while eight handlers are running at the same moment.
                 // If fewer workers are free, each waiter times out after kDeadline and answers
                 // 504 instead of hanging.
                 const bool all =
                     TogetherChanged.wait_for(lock, kDeadline, [this] { return Together >= 8; });
                 return TStatusAnswer{all ? 200 : 504, "text/plain", ""};
             }},
            {"/counted",
             [this] {
                 // InFlight is the number of handlers running now; MostInFlight is the highest
                 // that number has reached.
                 const int now = ++InFlight;
                 int most = MostInFlight.load();
                 // Raises the peak without a lock. A failed compare_exchange_weak reloads `most`,
                 // and the loop ends once the peak is at least `now`. For example, with now 5 and
                 // most 4 it stores 5; if another thread has meanwhile stored 6, the exchange
                 // fails, `most` becomes 6 and the loop stops.
                 while (now > most && !MostInFlight.compare_exchange_weak(most, now)) {
                 }
                 // Long enough for the requests sent together to overlap.
                 std::this_thread::sleep_for(20ms);
                 // The count is lowered only after the sleep, so handlers that overlap in the
                 // sleep are counted together.
                 --InFlight;
                 return TStatusAnswer{200, "text/plain", "ok"};
             }},
        };
    }

    int Port() const { return Server.Port(); }
    // Sends a plain GET on a new connection and returns only the status code of the answer.
    int StatusOf(const std::string& path) {
        return qortest::HttpStatus(qortest::RawHttp(Port(), Request("GET", path)));
    }

    std::mutex TogetherLock;
    std::condition_variable TogetherChanged;
    int Together = 0;  // TogetherLock
    std::atomic<int> InFlight{0};
    std::atomic<int> MostInFlight{0};
    // Fields are constructed in declaration order, so Server comes last: the route lambdas capture
    // the lock, the condition variable and the counters, which must exist before Server is built.
    TStatusServer Server;
};

TEST_F(StatusServer, EachRequestGetsItsAnswerWithTheSecurityHeaders) {
    struct Case {
        const char* name;
        std::string request;
        int status;
        std::string bodyHas;
        std::string bodyLacks;
    } cases[] = {
        {"a route", Request("GET", "/"), 200, "<p>Сервис</p>", ""},
        {"a route's own status", Request("GET", "/health"), 503, R"({"ok":false})", ""},
        {"a route with a query", Request("GET", "/?refresh=1"), 200, "Сервис", ""},
        {"an unknown path", Request("GET", "/metrics"), 404, "Не найдено", ""},
        {"a path below a route", Request("GET", "/health/db"), 404, "", ""},
        {"a path out of the root", Request("GET", "/../../etc/passwd"), 404, "", "root:"},
        {"the same path encoded", Request("GET", "/%2e%2e/%2e%2e/etc/passwd"), 404, "", "root:"},
        {"a route that raises", Request("GET", "/raises"), 500, "Внутренняя ошибка", "12345678"},
        {"POST", Request("POST", "/", "Content-Length: 5\r\n") + "hello", 405, "", ""},
        {"PUT", Request("PUT", "/health", "Content-Length: 0\r\n"), 405, "", ""},
        {"DELETE", Request("DELETE", "/"), 405, "", ""},
        {"HEAD", Request("HEAD", "/"), 405, "", ""},
        {"OPTIONS", Request("OPTIONS", "*"), 405, "", ""},
        {"POST with a body of a megabyte",
         Request("POST", "/", "Content-Length: 1048576\r\n") + std::string(1 << 20, 'p'), 413, "",
         ""},
        {"a path of a megabyte", Request("GET", "/" + std::string(1 << 20, 'a')), 414, "", ""},
        {"a header of 100 KB", Request("GET", "/", "X-Big: " + std::string(100000, 'b') + "\r\n"),
         400, "", ""},
        {"no HTTP at all", "HELLO\r\n\r\n", 400, "", ""},
    };
    // Every case uses its own connection, so a malformed or oversized request cannot affect the
    // next case.
    for (const auto& c : cases) {
        const std::string answer = qortest::RawHttp(Port(), c.request);
        EXPECT_EQ(c.status, qortest::HttpStatus(answer)) << c.name << "\n" << answer.substr(0, 400);
        const std::string body = qortest::HttpBody(answer);
        // find of an empty string returns 0, so a case with an empty bodyHas passes for any body.
        EXPECT_NE(std::string::npos, body.find(c.bodyHas)) << c.name;
        if (!c.bodyLacks.empty()) {
            // The search covers the whole answer, headers included, so the raised text and the
            // file contents must not appear anywhere.
            EXPECT_EQ(std::string::npos, answer.find(c.bodyLacks)) << c.name;
        }
        // An Allow value of GET is expected only on 405 answers; every other answer must yield an
        // empty value.
        EXPECT_EQ(c.status == 405 ? "GET" : "", qortest::HttpHeader(answer, "Allow")) << c.name;
        // These headers are checked on every answer, including 404, 405, 413, 414, 400 and 500.
        EXPECT_EQ("nosniff", qortest::HttpHeader(answer, "X-Content-Type-Options")) << c.name;
        EXPECT_EQ("no-store", qortest::HttpHeader(answer, "Cache-Control")) << c.name;
        EXPECT_EQ("default-src 'none'; style-src 'unsafe-inline'",
                  qortest::HttpHeader(answer, "Content-Security-Policy"))
            << c.name;
    }
    // Content-Type is checked once, on the route that sets it.
    EXPECT_EQ("text/html; charset=utf-8",
              qortest::HttpHeader(qortest::RawHttp(Port(), Request("GET", "/")), "Content-Type"));
}

TEST_F(StatusServer, TwoHundredConnectionsAtOnceAreAllAnsweredAtMostEightServedTogether) {
    std::vector<std::future<int>> answers;
    // Each client runs on its own thread, so the 200 connections arrive at the server close
    // together.
    for (int i = 0; i < 200; ++i)
        answers.push_back(std::async(std::launch::async, [this] {
            return qortest::HttpStatus(qortest::RawHttp(Port(), Request("GET", "/counted")));
        }));
    for (size_t i = 0; i < answers.size(); ++i) {
        const int status = answers[i].get();
        // /counted itself only answers 200, so a 503 here comes from the server itself. Any other
        // status, such as one from a failed exchange, fails the test.
        EXPECT_TRUE(status == 200 || status == 503) << "connection " << i << ": " << status;
    }
    // The peak recorded by the route shows how many requests were served at once, whatever the
    // number of connections.
    EXPECT_LE(MostInFlight.load(), 8);
    // After the burst, the server still answers a new request.
    EXPECT_EQ(200, StatusOf("/"));
}

// As many slow clients as there are workers: the next request is served only once the
// server has cut one of them.
TEST_F(StatusServer, SlowClientsAreCutAndDoNotKeepOthersWaiting) {
    // Only the third case sets a receive buffer, 4096 bytes, and never reads, so the 8 MiB answer
    // fills the buffers on both ends.
    struct Case {
        const char* name;
        int receiveBuffer;
        std::string sends;
    } cases[] = {
        {"a client that sends nothing", 0, ""},
        {"a client that sends half a request line", 0, "GET /heal"},
        {"a client that never reads its answer", 4096, Request("GET", "/large")},
    };
    for (const auto& c : cases) {
        std::vector<std::unique_ptr<qortest::RawConnection>> slow;
        // As many slow connections as there are workers, so every worker may be held by one of
        // them.
        for (int i = 0; i < 8; ++i) {
            slow.push_back(std::make_unique<qortest::RawConnection>(Port(), c.receiveBuffer));
            slow.back()->Send(c.sends);
        }
        // Eight requests served at once: the server has cut every slow one. A slow one
        // read before its cut would take its whole answer.
        {
            // The barrier count is left over from the previous case, so it is reset before the
            // next eight requests.
            std::lock_guard<std::mutex> lock(TogetherLock);
            Together = 0;
        }
        std::vector<std::future<int>> fresh;
        for (int i = 0; i < 8; ++i)
            fresh.push_back(
                std::async(std::launch::async, [this] { return StatusOf("/together"); }));
        // All 200s mean eight handlers ran at once, which is possible only after the workers let
        // go of all eight slow connections.
        for (auto& answer : fresh) EXPECT_EQ(200, answer.get()) << c.name;
        // Every slow one is cut: it reads an end, and no whole answer.
        for (auto& connection : slow) {
            const std::string got = connection->ReadAll(kDeadline);
            EXPECT_TRUE(connection->PeerClosed()) << c.name;
            // A full answer would be kLargeBody bytes of body plus headers; reading less shows the
            // answer was cut.
            EXPECT_LT(got.size(), kLargeBody) << c.name;
        }
    }
}

TEST_F(StatusServer, StopEndsTheConnectionsInProgress) {
    // This connection never sends, so only a time-out or the stop can end it.
    qortest::RawConnection silent(Port());
    qortest::RawConnection notReading(Port(), 4096);
    notReading.Send(Request("GET", "/large"));
    // One byte at a time, never a whole line: each read comes within the read time-out,
    // so only the stop can end this one.
    qortest::RawConnection trickler(Port());
    std::atomic<bool> testOver{false};
    // The line is "GET /" plus 8000 bytes, 8005 in all. At 100 ms per byte that is about 800
    // seconds, far past kDeadline, so the task returns false only if nothing ended the connection.
    // It returns true once the test is over or a send fails.
    auto trickling = std::async(std::launch::async, [&] {
        const std::string line = "GET /" + std::string(8000, 'a');
        for (char ch : line) {
            if (testOver || !trickler.Send(std::string(1, ch))) return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    });
    // Connections are taken in the order they came: once a later one is answered, these
    // three are in the workers' hands.
    ASSERT_EQ(200, StatusOf("/"));

    // Stop runs on its own thread so that a stop that hangs shows up as a timed-out wait rather
    // than a blocked test.
    auto stopped = std::async(std::launch::async, [this] { Server.Stop(); });
    const bool stoppedInTime = stopped.wait_for(kDeadline) == std::future_status::ready;
    // Set after the wait, so the trickling task ends even when Stop did not.
    testOver = true;
    EXPECT_TRUE(stoppedInTime);
    EXPECT_TRUE(trickling.get()) << "the trickling client reached the end of its line";
    silent.ReadAll(kDeadline);
    EXPECT_TRUE(silent.PeerClosed());
    // After Stop, nothing listens on the port, so opening a connection there must throw.
    EXPECT_THROW(qortest::RawConnection{Port()}, std::runtime_error) << "still listening";
}

TEST_F(StatusServer, AnAddressThatCannotBeBoundRaisesWithTheReason) {
    struct Case {
        const char* name;
        std::string address;
        int port;
        const char* says;
    } cases[] = {
        {"a port in use", "127.0.0.1", Port(), "Address already in use"},
        {"no address of this machine", "192.0.2.1", 0, "192.0.2.1"},
        {"no address at all", "not an address", 8765, "not an address:8765"},
    };
    for (const auto& c : cases) {
        // No routes are needed: only Start, and the runtime_error it throws with the reason in its
        // text, is under test.
        TStatusServer other(c.address, c.port, {});
        try {
            other.Start();
            // Reached only when Start did not throw.
            ADD_FAILURE() << c.name << ": started on port " << other.Port();
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string::npos, std::string(e.what()).find(c.says))
                << c.name << ": " << e.what();
        }
    }
    // The failed starts of other servers, one of them on this very port, must leave the fixture's
    // server running.
    EXPECT_EQ(200, StatusOf("/")) << "the first server serves on";
}

}  // namespace
