#include "uStatusSource.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "uClosedRequests.h"
#include "uDateTime.h"
#include "uDbProvider.h"
#include "uJobRuns.h"
#include "uLogger.h"
#include "uPlatform.h"
#include "uScheduleJob.h"
#include "uStatusDatabase.h"
#include "uStatusUtm.h"
#include "uUtm.h"

namespace {

using TSteady = std::chrono::steady_clock;

// How a run that a stop of the service ended is recorded: no fault of the job's.
const char* const kStoppedRun = "EQorJobAbort: Thread were stopped or terminated";

// The start of an outage: kept while it lasts, the moment of the first failed look when
// it begins, 0 once the peer answers again.
int64_t DownSince(bool up, int64_t before, int64_t checkedMs) {
    if (up) return 0;
    return before != 0 ? before : checkedMs;
}

bool Due(bool valid, TSteady::time_point at, int64_t everyMs) {
    return !valid || TSteady::now() - at >= std::chrono::milliseconds(everyMs);
}

std::vector<TJobFacts> JobFacts(const TStatusSourceOptions& options) {
    std::map<std::string, TJobRun> runs;
    for (TJobRun& run : ReadJobRuns()) runs[run.ClassName] = std::move(run);
    std::vector<TJobFacts> jobs;
    if (!options.Jobs) return jobs;
    for (const auto& [name, enabled] : options.Jobs()) {
        TJobFacts job;
        job.Job = name;
        job.Enabled = enabled;
        auto run = runs.find(name);
        if (run != runs.end()) {
            job.LastStartMs = run->second.StartedMs;
            job.LastEndMs = run->second.EndedMs;
            job.Running = run->second.EndedMs == 0;
            job.Stopped = run->second.Error == kStoppedRun;
            if (!job.Stopped) job.Error = run->second.Error;
        }
        jobs.push_back(job);
    }
    return jobs;
}

std::vector<TClosedRequests> ClosedSinceStart() {
    std::vector<TClosedRequests> closed;
    for (const TClosedCount& c : ClosedRequestCounts())
        closed.push_back(
            {c.RequestType, c.Result == TRequestResult::Failed ? "failed" : "sent", c.Count});
    return closed;
}

}  // namespace

// Two threads of its own do the readings, so that a caller never waits for the UTM and
// the database is read on one connection, not on one per calling thread: the database's
// thread reads when a caller finds its facts older than DatabaseRefreshMs, and the callers
// wait for that one reading; the UTM's looks when a caller finds its facts older than
// UtmRefreshMs, and only the very first caller waits for it.
struct TStatusSource::TImpl {
    TStatusSourceOptions Options;

    std::mutex Lock;  // guards everything below but the threads
    std::condition_variable Changed;
    bool Stopping = false;
    std::atomic<bool> StopLook{false};  // ends a UTM look under way

    TDatabaseLook Db;
    bool DbValid = false;
    bool DbWanted = false;
    bool DbReading = false;
    uint64_t DbReadings = 0;
    TSteady::time_point DbAt;

    TUtmFacts Utm;
    TCrptFacts Store;  // the certificates of the store, read with the UTM's facts
    bool UtmValid = false;
    bool UtmWanted = false;
    bool UtmLooking = false;
    TSteady::time_point UtmAt;

    const long Pid = platform::ProcessId();
    const int64_t StartedMs = platform::ProcessStartedMs(Pid);

    std::thread DbThread;
    std::thread UtmThread;

    explicit TImpl(TStatusSourceOptions options) : Options(std::move(options)) {
        Utm.State = {false, "not asked yet"};
        Utm.CertificatesState = {false, "not asked yet"};
        Store.CertificatesState = {false, "not read yet"};
        DbThread = std::thread([this] { ReadDatabase(); });
        UtmThread = std::thread([this] { LookAtUtmLoop(); });
    }

    ~TImpl() {
        {
            std::lock_guard<std::mutex> g(Lock);
            Stopping = true;
        }
        StopLook = true;
        Changed.notify_all();
        DbThread.join();
        UtmThread.join();
    }

    void ReadDatabase() {
        std::unique_lock<std::mutex> lock(Lock);
        for (;;) {
            Changed.wait(lock, [this] { return Stopping || DbWanted; });
            if (Stopping) break;
            DbWanted = false;
            DbReading = true;
            const TSteady::time_point at = TSteady::now();
            lock.unlock();
            TDatabaseLook look = ReadDatabaseFacts();
            lock.lock();
            look.Database.DownSinceMs =
                DownSince(look.Database.Up, Db.Database.DownSinceMs, look.Database.CheckedMs);
            Db = std::move(look);
            DbValid = true;
            DbReading = false;
            DbAt = at;
            ++DbReadings;
            Changed.notify_all();
        }
        lock.unlock();
        // The thread's attachment ends with it.
        try {
            GetDbProvider().UnlockConnection();
        } catch (const std::exception& e) {
            Logger().Debug("TStatusSource", e);
        }
    }

    void LookAtUtmLoop() {
        std::unique_lock<std::mutex> lock(Lock);
        for (;;) {
            Changed.wait(lock, [this] { return Stopping || UtmWanted; });
            if (Stopping) break;
            UtmWanted = false;
            UtmLooking = true;
            const TSteady::time_point at = TSteady::now();
            lock.unlock();
            TUtmFacts facts;
            TCrptFacts store;
            try {
                facts = LookAtUtm({UtmBaseUrl(), Options.ReadOutList, &StopLook});
                ReadStoreCertificates(store);
            } catch (const std::exception& e) {
                facts = {};
                facts.State = {false, e.what()};
                facts.CertificatesState = {false, e.what()};
                store.CertificatesState = {false, e.what()};
            }
            lock.lock();
            facts.DownSinceMs = facts.State.Known
                                    ? DownSince(facts.Up, Utm.DownSinceMs, facts.CheckedMs)
                                    : Utm.DownSinceMs;
            Utm = std::move(facts);
            Store = std::move(store);
            UtmValid = true;
            UtmLooking = false;
            UtmAt = at;
            Changed.notify_all();
        }
    }

    TStatusSnapshot Take() {
        TStatusSnapshot s;
        {
            std::unique_lock<std::mutex> lock(Lock);
            if (!UtmLooking && !UtmWanted && Due(UtmValid, UtmAt, Options.UtmRefreshMs)) {
                UtmWanted = true;
                Changed.notify_all();
            }
            if (Due(DbValid, DbAt, Options.DatabaseRefreshMs)) {
                const uint64_t seen = DbReadings;
                if (!DbReading) {
                    DbWanted = true;
                    Changed.notify_all();
                }
                Changed.wait(lock, [&] { return Stopping || DbReadings != seen; });
            }
            Changed.wait(lock, [this] { return Stopping || UtmValid; });
            s.Database = Db.Database;
            s.Queue = Db.Queue;
            s.Crpt.TokensState = Db.TokensState;
            s.Crpt.Tokens = Db.Tokens;
            s.CardSync = Db.CardSync;
            s.Utm = Utm;
            s.Crpt.CertificatesState = Store.CertificatesState;
            s.Crpt.Certificates = Store.Certificates;
        }
        s.TakenMs = UnixNowMs();
        s.Queue.ClosedSinceStart = ClosedSinceStart();
        s.Service.Version = QOREGAIS_VERSION;
        s.Service.Pid = Pid;
        s.Service.StartedMs = StartedMs;
        s.Service.Running = true;
        s.Service.CycleMs = SettingsCycleMs();
        s.Service.Jobs = JobFacts(Options);
        return s;
    }
};

TStatusSource::TStatusSource(TStatusSourceOptions options)
    : FImpl(std::make_unique<TImpl>(std::move(options))) {}

TStatusSource::~TStatusSource() = default;

TStatusSnapshot TStatusSource::Snapshot() {
    return FImpl->Take();
}
