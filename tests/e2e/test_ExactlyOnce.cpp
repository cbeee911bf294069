// The outgoing queue under faults, the whole program on the local server: the service
// killed at random moments and started again, its database connection cut and
// restored, the UTM's answers cut short after their status. Whatever happens, the UTM
// receives each waybill once and every request ends closed.
#include <gtest/gtest.h>
#include <signal.h>

#include <map>
#include <random>
#include <thread>

#include "DbQueries.h"
#include "EmulatedUtm.h"
#include "FbTestDb.h"
#include "ProgramHome.h"
#include "TcpRelay.h"
#include "WaybillFixture.h"
#include "uDbProvider.h"
#include "uXml.h"

using namespace std::chrono_literals;

namespace {

using qortest::Value;

class ExactlyOnce : public ::testing::Test {
protected:
    ExactlyOnce() : Db(qortest::FbLocation::Server, qortest::kWaybillBaseSql) {
        const unsigned seed = std::random_device{}();
        Random.seed(seed);
        std::cout << "random seed " << seed << std::endl;
    }

    void AddRequests(int n) {
        for (int doc = 1; doc <= n; ++doc) {
            qortest::AddWaybill(doc);
            qortest::AddRequest(1000 + doc, doc, 6);
        }
    }
    qortest::ProgramHome Home(const TDbParams& db) const {
        auto settings = Utm.Settings();
        settings["DbReconnectDelay"] = "1";  // not the 50 s of a real back office
        return qortest::ProgramHome(db, {"OutGoingWayBillJobEnabled"}, settings);
    }
    static int64_t Closed() {
        return Value("SELECT COUNT(*) FROM S_EGAIS_REQUEST WHERE COMPLETE_FLAG = 1").AsInt64();
    }
    static bool WaitClosed(int64_t n, std::chrono::seconds timeout) {
        return qortest::WaitUntil([&] { return Closed() >= n; }, timeout);
    }
    std::chrono::milliseconds RandomPause(int fromMs, int toMs) {
        return std::chrono::milliseconds(std::uniform_int_distribution<int>(fromMs, toMs)(Random));
    }

    // Each of the n waybills reached the UTM once, each request is answered as sent once,
    // and each header holds the transport id of its post ("UID_IS_EMPTY" when the answer
    // was lost).
    void ExpectEachPostedOnce(int n, bool idsLost = false) {
        std::map<std::string, std::vector<std::string>> posts;  // number: transport ids
        for (const auto& d : Utm.Posted())
            posts[LoadXmlFrom(d.Body).selectSingleNode("//*[local-name()='NUMBER']").text()]
                .push_back(d.TransportId);
        int twice = 0;
        for (const auto& [number, ids] : posts) twice += int(ids.size()) - 1;
        EXPECT_EQ(0, twice) << "waybills posted more than once";
        EXPECT_EQ(size_t(n), posts.size());
        EXPECT_EQ(n, Value("SELECT COUNT(*) FROM S_EGAIS_REPLY WHERE REPLY_TYPE = 6 AND "
                           "RESULT_CODE = 1")
                         .AsInt64());
        EXPECT_EQ(n, Closed());
        for (int doc = 1; doc <= n; ++doc) {
            const auto& ids = posts["ТН-" + std::to_string(doc)];
            if (ids.size() != 1) continue;
            EXPECT_EQ(
                idsLost ? "UID_IS_EMPTY" : ids[0],
                Value("SELECT URL_REPLY_ID FROM RG_EGAIS_DOC_HEAD WHERE ID = :ID", {{"ID", doc}})
                    .AsString())
                << "waybill " << doc;
        }
    }

    qortest::ProviderDb Db;
    qortest::EmulatedUtm Utm;
    std::mt19937 Random;
};

TEST_F(ExactlyOnce, TheServiceKilledAtRandomMomentsPostsEachWaybillOnce_Server) {
    const int n = 200;
    AddRequests(n);
    // A UTM that takes 30 ms a post leaves the kills many moments between a post and
    // its recording.
    Utm.SetFault({fmDelay, 200, 30ms, -1, "POST /opt/in/Waybill_v4"});
    auto home = Home(Db.Params());
    for (int kill = 0; kill < 5 && Closed() < n; ++kill) {
        auto svc = home.Start();
        std::this_thread::sleep_for(RandomPause(300, 1500));
        svc->Signal(SIGKILL);
        svc->Wait(20s);
    }
    ASSERT_LT(Closed(), n) << "the kills came after the work was done";
    auto svc = home.Start();
    ASSERT_TRUE(WaitClosed(n, 180s)) << qortest::ReadFile(home.Log());
    svc->Signal(SIGTERM);
    EXPECT_EQ(0, svc->Wait(30s));
    ExpectEachPostedOnce(n);
}

TEST_F(ExactlyOnce, TheDatabaseConnectionCutAtRandomMomentsPostsEachWaybillOnce_Server) {
    const int n = 200;
    AddRequests(n);
    Utm.SetFault({fmDelay, 200, 30ms, -1, "POST /opt/in/Waybill_v4"});
    qortest::TcpRelay relay;
    auto home = Home(Db.ParamsViaPort(relay.Port()));
    auto svc = home.Start();
    for (int cut = 0; cut < 5 && Closed() < n; ++cut) {
        std::this_thread::sleep_for(RandomPause(300, 1500));
        relay.Cut();
        std::this_thread::sleep_for(RandomPause(50, 500));
        relay.Restore();
    }
    ASSERT_TRUE(WaitClosed(n, 180s)) << qortest::ReadFile(home.Log());
    svc->Signal(SIGTERM);
    EXPECT_EQ(0, svc->Wait(30s));
    ExpectEachPostedOnce(n);
}

TEST_F(ExactlyOnce, AnswersCutShortAfterTheirStatusPostEachWaybillOnce_Server) {
    const int n = 30;
    AddRequests(n);
    Utm.SetFault({fmCutShort, 200, {}, -1, "POST /opt/in/Waybill_v4"});
    auto home = Home(Db.Params());
    auto svc = home.Start();
    ASSERT_TRUE(WaitClosed(n, 120s)) << qortest::ReadFile(home.Log());
    svc->Signal(SIGTERM);
    EXPECT_EQ(0, svc->Wait(30s));
    ExpectEachPostedOnce(n, true);
}

}  // namespace
