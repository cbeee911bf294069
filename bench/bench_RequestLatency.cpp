// How long a waybill request the back office inserts waits before its document reaches
// the UTM: the service's own scheduler with the outgoing waybill job on the local server
// (forced writes on), a cycle of 20 s and the request trigger of db/ installed. After the
// first cycle has started the job, 20 requests are inserted one at a time, each awaited
// before the next; the time from the insert to the emulator's receipt of the document is
// reported as its median and maximum.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "FbTestDb.h"
#include "TestSupport.h"
#include "UtmEmulator.h"
#include "WaybillFixture.h"
#include "uCommon.h"
#include "uDbProvider.h"
#include "uQorThreadManager.h"
#include "uScheduleJob.h"

namespace {

constexpr int kRequests = 20;
constexpr int kLines = 20;

using Clock = std::chrono::steady_clock;

// The moments the emulator received posts, in order.
struct PostClock {
    std::mutex Lock;
    std::condition_variable Changed;
    std::vector<Clock::time_point> At;

    void Note() {
        {
            std::lock_guard<std::mutex> g(Lock);
            At.push_back(Clock::now());
        }
        Changed.notify_all();
    }
    // The moment of post n (from 0), or nothing when it has not come within `timeout`.
    bool Await(size_t n, std::chrono::seconds timeout, Clock::time_point& at) {
        std::unique_lock<std::mutex> g(Lock);
        if (!Changed.wait_for(g, timeout, [&] { return At.size() > n; })) return false;
        at = At[n];
        return true;
    }
};

TJobTableRow WaybillRow() {
    for (const auto& row : DefaultJobTable())
        if (row.TaskFlag == "OutGoingWayBillJobEnabled") return row;
    throw std::runtime_error("the job table has no outgoing waybill job");
}

void BM_RequestInsertToPost(benchmark::State& state) {
    qortest::ProgramFolders folders;
    qortest::FbTestDb db(qortest::FbLocation::Server, qortest::kWaybillBaseSql);
    db.ForceWrites();
    SetDbParams(db.Params());
    FreeDbProvider();
    TUtmEmulator utm;
    utm.Start();
    PostClock posts;
    utm.SetOnPosted([&](const TPostedDocument&) { posts.Note(); });
    const uint16_t port = utm.Port();
    auto settings = [port] {
        ClearSettings();
        SetSettingProperty("FSRAR_ID", qortest::kOurFsrarId);
        SetSettingProperty("UTM_ADDRESS", "127.0.0.1");
        SetSettingProperty("UTM_PORT", std::to_string(port));
        SetSettingProperty("CYCLE_TIME", "20000");
        SetSettingProperty("OutGoingWayBillJobEnabled", "1");
    };
    settings();
    for (int doc = 1; doc <= kRequests + 1; ++doc)
        qortest::AddWaybill(doc, qortest::kOurFsrarId, kLines);

    std::vector<double> ms;
    for (auto _ : state) {
        TQorThreadManager service({WaybillRow()}, settings);
        service.Start();
        // The first request is served by the first cycle, which starts the job.
        qortest::AddRequest(1, 1, 6);
        Clock::time_point at;
        if (!posts.Await(0, std::chrono::seconds(60), at)) {
            state.SkipWithError("the first cycle sent nothing");
            return;
        }
        for (int i = 1; i <= kRequests; ++i) {
            const Clock::time_point start = Clock::now();
            qortest::AddRequest(i + 1, i + 1, 6);
            if (!posts.Await(size_t(i), std::chrono::seconds(60), at)) {
                state.SkipWithError("a request was not sent");
                return;
            }
            ms.push_back(std::chrono::duration<double, std::milli>(at - start).count());
        }
        service.Stop();
    }
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2 - 1] / 2 + ms[ms.size() / 2] / 2;
    state.counters["max_ms"] = ms.back();
    state.counters["min_ms"] = ms.front();
    FreeDbProvider();
}
BENCHMARK(BM_RequestInsertToPost)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
