#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "TestSupport.h"
#include "uHttpClient.h"

namespace {

using namespace std::chrono_literals;

// A plain HTTP peer on a loopback port: /sized answers 100 bytes with their length,
// /chunked the same 100 bytes without it, /hold (GET or POST) answers
// only when the test ends.
class HttpPeer {
public:
    HttpPeer() {
        FServer.Get("/sized", [](const httplib::Request&, httplib::Response& rs) {
            rs.set_content(std::string(100, 's'), "text/plain");
        });
        FServer.Get("/chunked", [](const httplib::Request&, httplib::Response& rs) {
            rs.set_chunked_content_provider("text/plain", [](size_t, httplib::DataSink& sink) {
                for (int i = 0; i < 10; ++i) sink.write("cccccccccc", 10);
                sink.done();
                return true;
            });
        });
        const auto hold = [this](const httplib::Request&, httplib::Response& rs) {
            std::unique_lock lock(FMutex);
            FReleased.wait_for(lock, 30s, [this] { return FRelease; });
            rs.set_content("late", "text/plain");
        };
        FServer.Get("/hold", hold);
        FServer.Post("/hold", hold);
        FPort = FServer.bind_to_any_port("127.0.0.1");
        FThread = std::thread([this] { FServer.listen_after_bind(); });
        qortest::WaitUntil([this] { return FServer.is_running(); }, 10s);
    }
    ~HttpPeer() {
        {
            std::lock_guard lock(FMutex);
            FRelease = true;
        }
        FReleased.notify_all();
        FServer.stop();
        FThread.join();
    }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(FPort) + path;
    }

private:
    httplib::Server FServer;
    int FPort = 0;
    std::thread FThread;
    std::mutex FMutex;
    std::condition_variable FReleased;
    bool FRelease = false;  // guarded by FMutex
};

// A loopback port nothing listens on: bound, read and closed again.
int ClosedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_GE(fd, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof addr;
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size), 0);
    close(fd);
    return ntohs(addr.sin_port);
}

// The limit holds whether the peer names the answer's length first or not.
TEST(HttpClient, AnAnswerPastTheLimitIsRefusedWithOrWithoutItsLength) {
    HttpPeer peer;
    for (const char* path : {"/sized", "/chunked"}) {
        THttpClient http;
        http.SetMaxAnswerSize(100);
        EXPECT_EQ(http.Get(peer.Url(path)).size(), 100u) << path;
        http.SetMaxAnswerSize(99);
        EXPECT_THROW(http.Get(peer.Url(path)), EHttpAnswerTooLarge) << path;
        // The client serves the next request after a refused one.
        http.SetMaxAnswerSize(0);
        EXPECT_EQ(http.Get(peer.Url(path)), std::string(100, path[1])) << path;
    }
}

TEST(HttpClient, TheTotalTimeOutEndsAGetAndAPost) {
    HttpPeer peer;
    THttpClient http;
    http.SetTotalTimeout(300);
    EXPECT_THROW(http.Get(peer.Url("/hold")), EHttpConnectionError);
    EXPECT_EQ(http.ResponseCode(), -1);
    EXPECT_THROW(http.Post(peer.Url("/hold"), "{}", "application/json"), EHttpConnectionError);
}

// The UTM's address, like the card service's, may carry a user and password, and a query
// may carry a password or a session key: no error text shows them.
TEST(HttpClient, ErrorTextsNameTheUrlWithoutItsUserAndQuery) {
    const int port = ClosedPort();
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    THttpClient http;
    http.SetConnectTimeout(2000);
    try {
        http.Get("http://user:pw1@127.0.0.1:" + std::to_string(port) +
                 "/opt/out?refresh=true&Password=pw2#pw3");
        FAIL() << "a closed port answered";
    } catch (const EHttpConnectionError& e) {
        const std::string text = e.what();
        EXPECT_TRUE(text.ends_with(" (" + base + "/opt/out)")) << text;
        EXPECT_EQ(text.find("pw"), std::string::npos) << text;
    }
}

TEST(UrlForLog, DropsTheUserPartQueryAndFragmentOnly) {
    const struct {
        const char* url;
        const char* shown;
    } cases[] = {
        {"https://h:1/a/b", "https://h:1/a/b"},
        {"https://u:p@h:1/a?x=1#f", "https://h:1/a"},
        {"http://h/a@b", "http://h/a@b"},  // an @ in the path is no user part
        {"h/a?x", "h/a"},
    };
    for (const auto& c : cases) EXPECT_EQ(UrlForLog(c.url), c.shown) << c.url;
}

}  // namespace
