#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "TestCerts.h"
#include "TestSupport.h"
#include "uCommon.h"
#include "uVexSsl.h"

namespace {

using namespace std::chrono_literals;

// An HTTPS server on a loopback port with a certificate of the test CA: /echo answers its
// query and body, /status/<n> answers that status, /slow answers once the test ends.
class HttpsPeer {
public:
    HttpsPeer() {
        qortest::WriteServerCert(FCa, FDir.Path());
        qortest::WriteCertPem(FDir.Path() / "ca.pem", FCa.Cert.get());
        FServer = std::make_unique<httplib::SSLServer>((FDir.Path() / "cert.pem").c_str(),
                                                       (FDir.Path() / "key.pem").c_str());
        FServer->Get("/echo", [](const httplib::Request& rq, httplib::Response& rs) {
            rs.set_content("get " + rq.get_param_value("n"), "text/plain");
        });
        FServer->Post("/echo", [](const httplib::Request& rq, httplib::Response& rs) {
            rs.set_content("post " + rq.body + " " + rq.get_header_value("Content-Type"),
                           "text/plain");
        });
        FServer->Post("/empty",
                      [](const httplib::Request&, httplib::Response& rs) { rs.status = 200; });
        FServer->Get(R"(/status/(\d+))", [](const httplib::Request& rq, httplib::Response& rs) {
            rs.status = std::stoi(rq.matches[1]);
            rs.set_content(R"({"error_message":"refused"})", "application/json");
        });
        FServer->Get("/slow", [this](const httplib::Request&, httplib::Response& rs) {
            std::unique_lock lock(FMutex);
            FReleased.wait_for(lock, 30s, [this] { return FRelease; });
            rs.set_content("late", "text/plain");
        });
        FPort = FServer->bind_to_any_port("127.0.0.1");
        FThread = std::thread([this] { FServer->listen_after_bind(); });
        qortest::WaitUntil([this] { return FServer->is_running(); }, 10s);
    }
    ~HttpsPeer() {
        {
            std::lock_guard lock(FMutex);
            FRelease = true;
        }
        FReleased.notify_all();
        FServer->stop();
        FThread.join();
    }
    std::string Url(const std::string& path) const {
        return "https://127.0.0.1:" + std::to_string(FPort) + path;
    }
    std::string CaFile() const { return (FDir.Path() / "ca.pem").string(); }

private:
    qortest::TempDir FDir;
    qortest::TestCa FCa;
    std::unique_ptr<httplib::SSLServer> FServer;
    int FPort = 0;
    std::thread FThread;
    std::mutex FMutex;
    std::condition_variable FReleased;
    bool FRelease = false;  // guarded by FMutex
};

class VexSsl : public ::testing::Test {
protected:
    void SetUp() override {
        ClearSettings();
        SetSettingProperty("CrptCaFile", Peer.CaFile());
    }
    void TearDown() override { ClearSettings(); }
    HttpsPeer Peer;
};

TEST_F(VexSsl, AnswersTheBodyAndStatusOfATrustedServer) {
    int status = -1;
    EXPECT_EQ(VEXSSL_GET(Peer.Url("/echo?n=1"), status), "get 1");
    EXPECT_EQ(status, 200);

    auto body = VEXSSL_POST(Peer.Url("/echo"), R"({"a":"б"})", status);
    EXPECT_EQ(status, 200);
    ASSERT_TRUE(body);
    EXPECT_EQ(*body, R"(post {"a":"б"} application/json;charset=UTF-8)");

    EXPECT_FALSE(VEXSSL_POST(Peer.Url("/empty"), "{}", status));
    EXPECT_EQ(status, 200);

    EXPECT_EQ(VEXSSL_GET(Peer.Url("/status/403"), status), R"({"error_message":"refused"})");
    EXPECT_EQ(status, 403);
}

TEST_F(VexSsl, AnUntrustedCertificateGivesStatusZero) {
    struct Case {
        const char* name;
        std::string caFile;
    };
    qortest::TempDir other;
    qortest::TestCa otherCa(qortest::KeyKind::Ec, "Another CA");
    qortest::WriteCertPem(other.Path() / "ca.pem", otherCa.Cert.get());
    const Case cases[] = {{"the system store only", ""},
                          {"another CA", (other.Path() / "ca.pem").string()}};
    for (const auto& c : cases) {
        SetSettingProperty("CrptCaFile", c.caFile, true);
        THttpsAnswer a = HttpsRequest(Peer.Url("/echo?n=2"), nullptr);
        EXPECT_EQ(a.Status, 0) << c.name;
        EXPECT_EQ(a.Body, "") << c.name;
        EXPECT_NE(a.Error, "") << c.name;
        int status = -1;
        EXPECT_FALSE(VEXSSL_POST(Peer.Url("/echo"), "{}", status)) << c.name;
        EXPECT_EQ(status, 0) << c.name;
    }
}

TEST_F(VexSsl, ASlowServerEndsAtTheTimeOut) {
    SetSettingProperty("CrptTimeout", "1");
    const auto start = std::chrono::steady_clock::now();
    int status = -1;
    EXPECT_EQ(VEXSSL_GET(Peer.Url("/slow"), status), "");
    EXPECT_EQ(status, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
}

TEST_F(VexSsl, NoServerGivesStatusZero) {
    SetSettingProperty("CrptConnectTimeout", "2");
    int port = 0;
    {
        httplib::Server closed;
        port = closed.bind_to_any_port("127.0.0.1");
    }
    int status = -1;
    const std::string base = "https://127.0.0.1:" + std::to_string(port);
    EXPECT_EQ(VEXSSL_GET(base + "/", status), "");
    EXPECT_EQ(status, 0);
    // The reason names the URL, but neither its query nor a user's password, where
    // passwords and session keys travel.
    const THttpsAnswer a =
        HttpsRequest("https://user:pw1@127.0.0.1:" + std::to_string(port) +
                         "/webapi/v1/auth?UserName=shop&Password=pw2&PINN=77#pw3",
                     nullptr);
    EXPECT_EQ(a.Status, 0);
    EXPECT_TRUE(a.Error.ends_with(" (" + base + "/webapi/v1/auth)")) << a.Error;
    EXPECT_EQ(a.Error.find("pw"), std::string::npos) << a.Error;
}

TEST_F(VexSsl, EightThreadsAtOnceEachGetTheirOwnAnswer) {
    constexpr int kThreads = 8, kCalls = 5;
    std::vector<std::thread> threads;
    std::vector<int> good(kThreads, 0);
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kCalls; ++i) {
                const std::string n = std::to_string(t * 100 + i);
                int status = 0;
                const std::string get = VEXSSL_GET(Peer.Url("/echo?n=" + n), status);
                const auto post = VEXSSL_POST(Peer.Url("/echo"), n, status);
                if (get == "get " + n && post && post->starts_with("post " + n + " ")) ++good[t];
            }
        });
    for (auto& t : threads) t.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(good[t], kCalls) << "thread " << t;
}

}  // namespace
