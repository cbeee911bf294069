#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "DbQueries.h"
#include "FbTestDb.h"
#include "JobProbe.h"
#include "TestSupport.h"
#include "uBaseQorThread.h"
#include "uCommon.h"
#include "uDbProvider.h"
#include "uFbEvents.h"
#include "uLogger.h"
#include "uQorThreadManager.h"

using namespace std::chrono_literals;
using qortest::Exec;
using qortest::Value;

namespace {

int64_t AddRequest(int type, int completeFlag = 0) {
    Exec("INSERT INTO S_EGAIS_REQUEST (REQUEST_TYPE, COMPLETE_FLAG) VALUES (:T, :C)",
         {{"T", type}, {"C", completeFlag}});
    return Value("SELECT MAX(ID) FROM S_EGAIS_REQUEST").AsInt64();
}

// The request events on a server database (an event needs an attachment of its own).
class RequestEvents : public ::testing::Test {
protected:
    RequestEvents() : Db(qortest::FbLocation::Server) {}

    // What `events` reports until `expected` is all there or the time is up.
    static std::vector<std::string> Collect(TFbEventWaiter& events,
                                            const std::vector<std::string>& expected) {
        std::vector<std::string> seen;
        qortest::WaitUntil(
            [&] {
                for (auto& name : events.WaitPosted(200ms))
                    if (std::find(seen.begin(), seen.end(), name) == seen.end())
                        seen.push_back(name);
                std::sort(seen.begin(), seen.end());
                return seen == expected;
            },
            20s);
        return seen;
    }

    qortest::ProviderDb Db;
};

TEST_F(RequestEvents, NameTheTypesOfNewAndReopenedRequestsOnly_Server) {
    // As many names as the service's job table asks for, and more.
    std::vector<std::string> names;
    for (int type = 1; type <= 60; ++type)
        if (type != 7) names.push_back("QOR_REQUEST_" + std::to_string(type));
    names.push_back("QOR_REQUEST_99");
    TFbEventWaiter events(GetDbParams(), names);
    EXPECT_TRUE(events.WaitPosted(300ms).empty());

    // Two types in one commit are both reported, each once.
    Exec(
        "EXECUTE BLOCK AS BEGIN "
        "INSERT INTO S_EGAIS_REQUEST (REQUEST_TYPE) VALUES (8); "
        "INSERT INTO S_EGAIS_REQUEST (REQUEST_TYPE) VALUES (6); "
        "INSERT INTO S_EGAIS_REQUEST (REQUEST_TYPE) VALUES (6); END");
    EXPECT_EQ((std::vector<std::string>{"QOR_REQUEST_6", "QOR_REQUEST_8"}),
              Collect(events, {"QOR_REQUEST_6", "QOR_REQUEST_8"}));
    EXPECT_TRUE(events.WaitPosted(300ms).empty());

    // A request stored closed, a type nobody listens for and a change of an open request
    // post nothing the waiter hears; reopening a closed one does.
    const int64_t closed = AddRequest(8, 1);
    AddRequest(7);
    const int64_t open = AddRequest(99);
    EXPECT_EQ(std::vector<std::string>{"QOR_REQUEST_99"}, Collect(events, {"QOR_REQUEST_99"}));
    Exec("UPDATE S_EGAIS_REQUEST SET SEND_TIME = CURRENT_TIMESTAMP WHERE ID = :ID", {{"ID", open}});
    EXPECT_TRUE(events.WaitPosted(500ms).empty());
    Exec("UPDATE S_EGAIS_REQUEST SET COMPLETE_FLAG = NULL WHERE ID = :ID", {{"ID", closed}});
    EXPECT_EQ(std::vector<std::string>{"QOR_REQUEST_8"}, Collect(events, {"QOR_REQUEST_8"}));
}

// A job whose first run waits until the test lets it end.
class TGatedJob : public TProbeJob {
public:
    TGatedJob(JobProbe& probe, std::atomic<bool>& open)
        : TProbeJob(probe, Mode::Count, "TGatedJob"), FOpen(open) {}
    void DoJob() override {
        TProbeJob::DoJob();
        while (!FOpen) {
            CheckForAbort();
            std::this_thread::sleep_for(5ms);
        }
    }

private:
    std::atomic<bool>& FOpen;
};

// The scheduler over probe jobs that serve request types, with a cycle long enough that
// a job run again before its second cycle was woken by the request's event. The job of
// type 8 runs only at the cycle unless a request of its own comes: while it has run once,
// no second cycle has come.
class RequestWake : public ::testing::Test {
protected:
    RequestWake() : Db(qortest::FbLocation::Server) {}
    ~RequestWake() override {
        Mgr.reset();
        ShutdownLogger();
        SetLogLevel("error");
        ClearSettings();
        bGlobalDBConnectionError = false;
    }

    TJobTableRow Row(const std::string& flag, JobProbe& probe, std::vector<int> types) {
        return {.TaskFlag = flag,
                .Create =
                    [&probe] { return std::make_unique<TProbeJob>(probe, TProbeJob::Mode::Count); },
                .LimitTime = 990000,
                .FailMessage = "cannot start " + flag,
                .CheckAbortAfter = true,
                .WakeTypes = std::move(types)};
    }
    void Start(TJobTable table, const std::string& cycle) {
        Mgr = std::make_unique<TQorThreadManager>(std::move(table), [cycle] {
            ClearSettings();
            SetSettingProperty("CYCLE_TIME", cycle);
            SetSettingProperty("WaybillEnabled", "1");
            SetSettingProperty("ActEnabled", "1");
        });
        Mgr->Start();
    }
    // The first cycle starts both jobs.
    void AwaitFirstCycle() {
        ASSERT_TRUE(Waybill.WaitFor([&] { return Waybill.Runs == 1; }, 60000));
        ASSERT_TRUE(Act.WaitFor([&] { return Act.Runs == 1; }, 60000));
    }

    qortest::ProgramFolders Folders;
    qortest::ProviderDb Db;
    JobProbe Waybill;
    JobProbe Act;
    JobProbe Gated;
    std::atomic<bool> Open{false};  // the gated job's first run may end
    std::unique_ptr<TQorThreadManager> Mgr;
};

TEST_F(RequestWake, ARequestWakesTheJobOfItsTypeBeforeTheNextCycle_Server) {
    Start({Row("WaybillEnabled", Waybill, {6, 20}), Row("ActEnabled", Act, {8})}, "10000");
    AwaitFirstCycle();

    for (int type : {6, 20}) {
        const int before = Waybill.RunCount();
        AddRequest(type);
        EXPECT_TRUE(Waybill.WaitFor([&] { return Waybill.Runs == before + 1; }, 8000))
            << "type " << type;
    }
    EXPECT_EQ(1, Act.RunCount()) << "a cycle came between: the requests waited for it";

    AddRequest(8);
    EXPECT_TRUE(Act.WaitFor([&] { return Act.Runs == 2; }, 8000));
    EXPECT_EQ(3, Waybill.RunCount());
}

TEST_F(RequestWake, AWakeForARunningJobIsServedOnceWhenItsRunEnds_Server) {
    InitLogger();  // the scheduler logs each wake at the debug level
    SetLogLevel("debug");
    Start({{.TaskFlag = "WaybillEnabled",
            .Create = [&] { return std::make_unique<TGatedJob>(Gated, Open); },
            .LimitTime = 990000,
            .FailMessage = "cannot start the gated job",
            .CheckAbortAfter = true,
            .WakeTypes = {6}},
           Row("ActEnabled", Act, {8})},
          "10000");
    ASSERT_TRUE(Gated.WaitFor([&] { return Gated.Runs == 1; }, 60000));
    ASSERT_TRUE(Act.WaitFor([&] { return Act.Runs == 1; }, 60000));

    // Both requests come while the first run lasts, in one commit so that their event
    // reaches the scheduler once: one run more serves them.
    Exec(
        "EXECUTE BLOCK AS BEGIN "
        "INSERT INTO S_EGAIS_REQUEST (REQUEST_TYPE) VALUES (6); "
        "INSERT INTO S_EGAIS_REQUEST (REQUEST_TYPE) VALUES (6); END");
    ASSERT_TRUE(qortest::WaitUntil(
        [] {
            return qortest::ReadFile(LogFileName())
                       .find("TScheduleJob: QOR_REQUEST_6 wakes WaybillEnabled") !=
                   std::string::npos;
        },
        8s))
        << "the event reaches the scheduler while the job runs";
    Open = true;
    EXPECT_TRUE(Gated.WaitFor([&] { return Gated.Runs == 2; }, 8000));
    EXPECT_FALSE(Gated.WaitFor([&] { return Gated.Runs > 2; }, 1000));
    EXPECT_EQ(1, Act.RunCount()) << "a cycle came between: the wake was not kept";
}

TEST_F(RequestWake, WithoutTheTriggerTheJobsKeepTheirCycle_Server) {
    Exec("DROP TRIGGER S_EGAIS_REQUEST_AIU_EVENT");
    Start({Row("WaybillEnabled", Waybill, {6}), Row("ActEnabled", Act, {8})}, "200");
    AwaitFirstCycle();
    AddRequest(6);
    EXPECT_TRUE(Waybill.WaitFor([&] { return Waybill.Runs >= 4; }, 20000));
    EXPECT_TRUE(Act.WaitFor([&] { return Act.Runs >= 4; }, 20000));
}

}  // namespace
