#include "uScheduleJob.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <set>
#include <thread>

#include "uBaseQorThread.h"
#include "uCommon.h"
#include "uDbProvider.h"
#include "uFbEvents.h"
#include "uLogger.h"
#include "uPlatform.h"
#include "uQorAbstractThreadManager.h"
#include "uSignals.h"

namespace {
constexpr uint32_t kSettingsRetryMs = 5000;
constexpr uint32_t kTimerSliceMs = 100;
constexpr uint32_t kLatchedSliceMs = 5;
}  // namespace

std::vector<TJobSwitches> JobSwitches(const TJobTable& table) {
    std::vector<TJobSwitches> switches;
    for (const auto& row : table)
        switches.push_back({row.TaskFlag, row.DebugFlag, row.EnabledByDefault});
    return switches;
}

std::string RequestEventName(int requestType) {
    return "QOR_REQUEST_" + std::to_string(requestType);
}

namespace {

// CYCLE_TIME as a cycle's milliseconds: nullopt when it is absent or not a whole number from
// 1 to UINT32_MAX; bNumber tells whether it is a whole number at all.
std::optional<uint32_t> CycleSetting(bool& bNumber) {
    bNumber = false;
    const auto value = GetSettingProperty("CYCLE_TIME");
    if (!value) return std::nullopt;
    try {
        const int64_t ms = TVariant(*value).AsInt64();
        bNumber = true;
        if (ms > 0 && ms <= int64_t(UINT32_MAX)) return uint32_t(ms);
    } catch (const EConvertError&) {
    }
    return std::nullopt;
}

}  // namespace

uint32_t SettingsCycleMs() {
    bool bNumber = false;
    return CycleSetting(bNumber).value_or(kDefaultCycleMs);
}

TScheduleJob::TScheduleJob(TJobTable jobTable, TSettingsLoader loadSettings)
    : FJobTable(std::move(jobTable)), FLoadSettings(std::move(loadSettings)) {}

TScheduleJob::~TScheduleJob() = default;

void TScheduleJob::CheckForAbort() {
    if (OwnerStopRequested()) throw EQorJobAbort("Thread were stopped or terminated");
}

void TScheduleJob::SetLimitRunningTime() {
    bool bNumber = false;
    if (const std::optional<uint32_t> ms = CycleSetting(bNumber)) {
        FLimitRunningTime = *ms;
    } else if (bNumber) {
        // A number that is no cycle length is told; a setting that is no number at all
        // leaves the cycle as it is without a word.
        Logger().Error("CYCLE_TIME " + GetSettingProperty("CYCLE_TIME").value_or("") +
                       " is not a valid cycle length; the cycle stays " +
                       std::to_string(FLimitRunningTime) + " ms");
    }
}

void TScheduleJob::PauseUnlessStopped(uint32_t ms) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!OwnerStopRequested()) {
        auto left = until - std::chrono::steady_clock::now();
        if (left <= std::chrono::milliseconds(0)) return;
        auto slice = std::min<std::chrono::steady_clock::duration>(
            left, std::chrono::milliseconds(kTimerSliceMs));
        std::this_thread::sleep_for(slice);
    }
}

void TScheduleJob::LoadSettingsLoop() {
    for (;;) {
        if (FOwnedThread->Terminated()) return;
        try {
            FLoadSettings();
            // The log level the settings name holds from the line that says they are
            // loaded on, for every thread.
            UpdateLogParams();
            Logger().Announce(std::string("Версия сервиса ") + QOREGAIS_VERSION);
            Logger().Announce("Параметры работы успешно загружены....");
            return;
        } catch (const std::exception& e) {
            Logger().Announce("Не удается подключиться к базе данных и загрузить параметры работы.",
                              e);
            FreeDbProvider();
            CheckForAbort();
            PauseUnlessStopped(kSettingsRetryMs);
            CheckForAbort();
        }
    }
}

void TScheduleJob::DoJob() {
    try {
        Run();
    } catch (const EQorJobAbort&) {
        throw;
    } catch (const std::exception& e) {
        // Without its scheduler the service would stay alive and do nothing for ever:
        // the program ends instead, with an exit code that lets systemd restart it.
        Logger().Announce("TScheduleJob: the scheduler has failed; the service stops", e);
        platform::RequestFatalStop();
        throw;
    }
}

void TScheduleJob::Run() {
    Logger().Debug("TScheduleJob.DoJob ->");
    if (!FOwnedThread) throw EQorJobException("Thread is not assigned");
    if (!FThreadMgr) throw EQorJobException("Thread manager is not assigned");
    LoadSettingsLoop();
    if (FOwnedThread->Terminated()) return;
    hVelmokEvent = std::make_unique<platform::TNamedEvent>("QOR_VELMOK_EVENT");
    SetLimitRunningTime();
    RunCycles();
    Logger().Debug("TScheduleJob.DoJob <-");
}

void TScheduleJob::RunCycles() {
    using clock = std::chrono::steady_clock;
    FStarted.assign(FJobTable.size(), false);
    FThreads.assign(FJobTable.size(), nullptr);
    FWakeLatched.assign(FJobTable.size(), false);
    TQueryPtr probe;
    const auto cycle = std::chrono::milliseconds(FLimitRunningTime);
    auto due = clock::now() + cycle;
    while (!FOwnedThread->GetStopped() && !FOwnedThread->Terminated()) {
        auto left = due - clock::now();
        if (left > clock::duration::zero()) {
            AwaitRequests(std::chrono::duration_cast<std::chrono::milliseconds>(
                std::min<clock::duration>(left, std::chrono::milliseconds(kTimerSliceMs))));
            if (clock::now() < due) {
                CheckForAbort();
                continue;
            }
        }
        if (!probe) {
            // Opens this thread's connection; its transaction is ended at once, so that the
            // scheduler never keeps a transaction open for the life of the service.
            try {
                probe = NewQuery(TTxMode::Long);
                probe->Transaction().Commit();
            } catch (const std::exception&) {
                probe.reset();  // an unreachable database is tried again at the next cycle
            }
        }
        // Listening before the jobs of this cycle run: a request inserted before the
        // events are registered is found by those runs, one inserted after wakes its job.
        if (!bGlobalDBConnectionError) ListenForRequests();
        for (size_t i = 0; i < FJobTable.size(); ++i) {
            const auto& row = FJobTable[i];
            auto flag = GetSettingProperty(row.TaskFlag);
            if (!FStarted[i] && flag && *flag == "1") {
                try {
                    FThreads[i] = NewThreadForJob(row);
                    FStarted[i] = true;
                } catch (const std::exception& e) {
                    Logger().Error(row.FailMessage, e);
                }
            }
            if (row.CheckAbortAfter) CheckForAbort();
        }
        CheckForAbort();
        if (bGlobalDBConnectionError) {
            if (SecondsBetween(dtGlobalDBConnectionErrorMoment.load(), Now()) >
                int64_t(GetDbReconnectDelaySeconds())) {
                Logger().Announce("*** Попытаемся восстановить подключение к БД...");
                probe.reset();    // its connection is about to be discarded
                FEvents.reset();  // its attachment too: registered again with the others
                FreeDbProvider();
                bGlobalDBConnectionError = false;
            }
        } else {
            RunReadyThreads();
        }
        due = clock::now() + cycle;
    }
    FEvents.reset();
}

bool TScheduleJob::Enabled(size_t row) const {
    if (FStarted[row]) return true;
    const auto flag = GetSettingProperty(FJobTable[row].TaskFlag);
    return flag && *flag == "1";
}

void TScheduleJob::ListenForRequests() {
    std::set<int> types;
    for (size_t i = 0; i < FJobTable.size(); ++i)
        if (Enabled(i)) types.insert(FJobTable[i].WakeTypes.begin(), FJobTable[i].WakeTypes.end());
    std::vector<int> wanted(types.begin(), types.end());
    if (FEvents && wanted == FEventTypes) return;
    FEvents.reset();
    FWakes.clear();
    FEventTypes.clear();
    if (wanted.empty()) return;
    std::vector<std::string> names;
    for (int type : wanted) names.push_back(RequestEventName(type));
    try {
        FEvents = std::make_unique<TFbEventWaiter>(GetDbParams(), names);
    } catch (const std::exception& e) {
        // The jobs keep their cycle; the events are registered again at the next one.
        Logger().Debug(std::string("TScheduleJob: the request events are not registered: ") +
                       e.what());
        return;
    }
    FEventTypes = std::move(wanted);
    for (size_t i = 0; i < FJobTable.size(); ++i)
        if (Enabled(i))
            for (int type : FJobTable[i].WakeTypes) {
                auto& rows = FWakes[RequestEventName(type)];
                if (std::find(rows.begin(), rows.end(), i) == rows.end()) rows.push_back(i);
            }
}

void TScheduleJob::AwaitRequests(std::chrono::milliseconds slice) {
    // A wake kept for a running job is looked at often: the job serves it as soon as its
    // run ends.
    if (std::find(FWakeLatched.begin(), FWakeLatched.end(), true) != FWakeLatched.end())
        slice = std::min(slice, std::chrono::milliseconds(kLatchedSliceMs));
    std::vector<std::string> posted;
    if (FEvents) {
        try {
            posted = FEvents->WaitPosted(slice);
        } catch (const std::exception& e) {
            // A lost attachment: the jobs keep their cycle until it is registered again.
            Logger().Debug(std::string("TScheduleJob: the request events are lost: ") + e.what());
            FEvents.reset();
            FEventTypes.clear();
        }
    } else {
        std::this_thread::sleep_for(slice);
    }
    if (bGlobalDBConnectionError || OwnerStopRequested()) return;
    for (const auto& name : posted) {
        auto it = FWakes.find(name);
        if (it == FWakes.end()) continue;
        for (size_t row : it->second) {
            Logger().Debug("TScheduleJob: " + name + " wakes " + FJobTable[row].TaskFlag);
            WakeRow(row);
        }
    }
    for (size_t row = 0; row < FWakeLatched.size(); ++row)
        if (FWakeLatched[row]) WakeRow(row);
}

void TScheduleJob::WakeRow(size_t row) {
    TBaseQorThread* t = FThreads[row];
    if (!t) return;
    bool parked = false;
    {
        // As the manager's GetThread, for this thread: out of the pool, into the active list.
        auto& pool = FThreadMgr->ThreadPool();
        std::lock_guard<std::recursive_mutex> g(pool.Mutex());
        auto& items = pool.Items();
        auto it = std::find(items.begin(), items.end(), t);
        if (it != items.end()) {
            FThreadMgr->DoGetThread(t);
            items.erase(it);
            FThreadMgr->ActiveThreads().Add(t);
            parked = true;
        }
    }
    FWakeLatched[row] = !parked;
    if (parked) t->SetStopped(false);
}

TBaseQorThread* TScheduleJob::NewThreadForJob(const TJobTableRow& row) {
    TBaseQorThread* t = FThreadMgr->GetFreeThread();
    try {
        std::unique_ptr<TQorAbstractJob> job = row.Create();
        bool isRefresh = std::string(job->ClassName()) == "TEgaisRefreshJob";
        job->SetLimitJobRunningTime(isRefresh ? kRefreshJobLimitTime : row.LimitTime);
        job->SetOwnedThread(t);
        t->SetJob(std::move(job));
    } catch (...) {
        FThreadMgr->ReleaseThread(t);  // back to the pool, not active for ever
        throw;
    }
    t->SetStopped(false);
    return t;
}

void TScheduleJob::RunReadyThreads() {
    auto& pool = FThreadMgr->ThreadPool();
    std::lock_guard<std::recursive_mutex> g(pool.Mutex());
    // A wake kept for a job that is parked now is served by this run.
    for (size_t row = 0; row < FWakeLatched.size(); ++row)
        if (FWakeLatched[row] && std::find(pool.Items().begin(), pool.Items().end(),
                                           FThreads[row]) != pool.Items().end())
            FWakeLatched[row] = false;
    int n = int(pool.Items().size());
    for (int i = 0; i < n; ++i) FThreadMgr->GetThread()->SetStopped(false);
}
