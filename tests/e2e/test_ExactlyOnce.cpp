// The outgoing queue under faults, the whole program on the local server: the service
// killed at random moments and started again, its database connection cut and
// restored, the UTM's answers cut short after their status. Whatever happens, the UTM
// receives each waybill once and every request ends closed.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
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
#include "uEgaisXml.h"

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

    // The number of each waybill the UTM took: the transport ids of its posts.
    std::map<std::string, std::vector<std::string>> PostsByNumber() const {
        std::map<std::string, std::vector<std::string>> posts;
        for (const auto& d : Utm.Posted())
            posts[LoadXmlFrom(d.Body).selectSingleNode("//*[local-name()='NUMBER']").text()]
                .push_back(d.TransportId);
        return posts;
    }
    // Requests closed from the send journal: the queue's line for each, in every file of
    // the program's log.
    static int Resumed(const qortest::ProgramHome& home) {
        const std::string line = "уже принят УТМ, запрос закрывается без повторной отправки";
        int count = 0;
        const auto folder = std::filesystem::path(home.Log()).parent_path();
        for (const auto& f : std::filesystem::directory_iterator(folder)) {
            const std::string text = qortest::ReadFile(f.path());
            for (size_t at = text.find(line); at != std::string::npos;
                 at = text.find(line, at + line.size()))
                ++count;
        }
        return count;
    }
    // One line of figures for the run: the faults made, the posts the UTM took, how many
    // of them repeated a waybill, the requests closed from the send journal and in all.
    void PrintFigures(const std::string& faults, const qortest::ProgramHome& home) const {
        const auto posts = PostsByNumber();
        const size_t total = Utm.Posted().size();
        std::cout << "exactly-once: " << faults << " posts=" << total
                  << " duplicates=" << total - posts.size() << " resumed=" << Resumed(home)
                  << " closed=" << Closed() << std::endl;
    }

    // Each of the n waybills reached the UTM once, each request is answered as sent once
    // and never as failed, and each header holds the transport id of its post (also when
    // the answer was lost: it is read from the UTM's list).
    void ExpectEachPostedOnce(int n) {
        auto posts = PostsByNumber();
        int twice = 0;
        for (const auto& [number, ids] : posts) twice += int(ids.size()) - 1;
        EXPECT_EQ(0, twice) << "waybills posted more than once";
        EXPECT_EQ(size_t(n), posts.size());
        EXPECT_EQ(n, Value("SELECT COUNT(*) FROM S_EGAIS_REPLY WHERE REPLY_TYPE = 6 AND "
                           "RESULT_CODE = 1")
                         .AsInt64());
        EXPECT_EQ(0, Value("SELECT COUNT(*) FROM S_EGAIS_REPLY WHERE REPLY_TYPE = 6 AND "
                           "RESULT_CODE = -1")
                         .AsInt64())
            << "a request closed as failed";
        EXPECT_EQ(n, Closed());
        for (int doc = 1; doc <= n; ++doc) {
            const auto& ids = posts["ТН-" + std::to_string(doc)];
            if (ids.size() != 1) continue;
            EXPECT_EQ(ids[0], Value("SELECT URL_REPLY_ID FROM RG_EGAIS_DOC_HEAD WHERE ID = :ID",
                                    {{"ID", doc}})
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
    int kills = 0;
    for (; kills < 5 && Closed() < n; ++kills) {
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
    PrintFigures("kills=" + std::to_string(kills), home);
    ExpectEachPostedOnce(n);
}

TEST_F(ExactlyOnce, TheDatabaseConnectionCutAtRandomMomentsPostsEachWaybillOnce_Server) {
    const int n = 200;
    AddRequests(n);
    Utm.SetFault({fmDelay, 200, 30ms, -1, "POST /opt/in/Waybill_v4"});
    qortest::TcpRelay relay;
    auto home = Home(Db.ParamsViaPort(relay.Port()));
    auto svc = home.Start();
    int cuts = 0;
    for (; cuts < 5 && Closed() < n; ++cuts) {
        std::this_thread::sleep_for(RandomPause(300, 1500));
        relay.Cut();
        std::this_thread::sleep_for(RandomPause(50, 500));
        relay.Restore();
    }
    ASSERT_TRUE(WaitClosed(n, 180s)) << qortest::ReadFile(home.Log());
    svc->Signal(SIGTERM);
    EXPECT_EQ(0, svc->Wait(30s));
    PrintFigures("cuts=" + std::to_string(cuts), home);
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
    PrintFigures("answers-cut=" + std::to_string(Utm.Posted().size()), home);
    ExpectEachPostedOnce(n);
}

// The UTM is slow to take a waybill and the service is killed while the post is on its
// way. The service started again cannot tell yet whether the UTM will take it: the
// request waits for the post's own time limit (UtmPostTimeout) from the first post. A
// post that lands meanwhile closes the request from the UTM's copy; one that never
// lands is posted again, and not before that time.
TEST_F(ExactlyOnce, AKillDuringASlowPostWaitsForThePostTimeBeforePostingAgain_Server) {
    auto settings = Utm.Settings();
    settings["DbReconnectDelay"] = "1";
    settings["UtmPostTimeout"] = "4";
    const auto postTime = 4s;
    qortest::ProgramHome home(Db.Params(), {"OutGoingWayBillJobEnabled"}, settings);
    for (const bool bLands : {true, false}) {
        SCOPED_TRACE(bLands ? "the first post lands" : "the first post is lost");
        const int doc = bLands ? 1 : 2;
        qortest::AddWaybill(doc);
        qortest::AddRequest(1000 + doc, doc, 6);
        Utm.Reset();
        Utm.SetFault({bLands ? fmDelay : fmDrop, 200, 2500ms, 1, "POST /opt/in/Waybill_v4"});
        const auto posts = [&] {
            const auto all = Utm.Requests();
            return std::count(all.begin(), all.end(), "POST /opt/in/Waybill_v4");
        };
        auto svc = home.Start();
        ASSERT_TRUE(qortest::WaitUntil([&] { return posts() == 1; }, 30s));
        const auto firstPost = std::chrono::steady_clock::now();
        // The post is with the UTM, which holds it for 2.5 s: killed now, the service
        // never learns how it ended.
        svc->Signal(SIGKILL);
        svc->Wait(20s);
        svc = home.Start();
        if (!bLands) {
            ASSERT_TRUE(qortest::WaitUntil([&] { return posts() == 2; }, 30s));
            // The journal's moment of the first post comes before the UTM saw it.
            EXPECT_GE(std::chrono::steady_clock::now() - firstPost, postTime - 200ms)
                << "posted again too early";
        }
        ASSERT_TRUE(WaitClosed(doc, 60s)) << qortest::ReadFile(home.Log());
        svc->Signal(SIGTERM);
        EXPECT_EQ(0, svc->Wait(30s));

        ASSERT_EQ(1u, Utm.Posted().size()) << "the waybill was taken once";
        const std::string uid = Utm.Posted()[0].TransportId;
        EXPECT_EQ(uid,
                  Value("SELECT URL_REPLY_ID FROM RG_EGAIS_DOC_HEAD WHERE ID = :ID", {{"ID", doc}})
                      .AsString());
        if (bLands) {
            EXPECT_EQ(1, posts()) << "closed from the UTM's copy, not posted again";
            EXPECT_EQ(1, Resumed(home));
        } else {
            EXPECT_EQ(2, posts());
        }
    }
}

}  // namespace
