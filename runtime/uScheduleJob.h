#pragma once
// The scheduler: loads the settings, then once per cycle starts every enabled job kind
// that has not been started yet and wakes every job whose previous run has finished.
// Between cycles it waits for the database events of new requests (QOR_REQUEST_<type>,
// posted by a trigger on S_EGAIS_REQUEST) and wakes the job serving that type at once.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "uCommon.h"
#include "uQorAbstractJob.h"
#include "uSharedFile.h"

class TBaseQorThread;
class TFbEventWaiter;
class TQorAbstractThreadManager;

// One job kind the scheduler may start: everything the service knows of it is here.
struct TJobTableRow {
    std::string TaskFlag;          // its key in .ini section TASK_FLAGS; "1" lets it start
    std::string DebugFlag = "";    // its key in .ini section DEBUG_FLAGS, "" for none
    bool EnabledByDefault = true;  // the TASK_FLAGS value written to an .ini that lacks it
    std::function<std::unique_ptr<TQorAbstractJob>()> Create;
    uint32_t LimitTime = 0;        // the job's time limit of one run, milliseconds
    std::string FailMessage;       // logged when the start fails
    bool CheckAbortAfter = false;  // the scheduler looks for a stop request after this row
    // The request types whose event wakes the job between cycles; empty: the cycle only.
    std::vector<int> WakeTypes = {};
    // The job's class name, as its runs are recorded and shown; DefaultJobTable fills it in.
    std::string ClassName = "";
};
using TJobTable = std::vector<TJobTableRow>;

// The .ini switches of the table's job kinds, in its order: what LoadSettings reads and
// completes.
std::vector<TJobSwitches> JobSwitches(const TJobTable& table);

// The job kinds of the service, in the order they are started.
const TJobTable& DefaultJobTable();

// The database event posted when a request of that type is queued or reopened.
std::string RequestEventName(int requestType);

// The scheduler's cycle while the settings name no valid one.
inline constexpr uint32_t kDefaultCycleMs = 20000;
// The cycle the settings give the scheduler: CYCLE_TIME when it is a positive integer
// that fits, else kDefaultCycleMs.
uint32_t SettingsCycleMs();

class TScheduleJob : public TQorAbstractJob {
public:
    using TSettingsLoader = std::function<void()>;
    // loadSettings fills the settings at the start of every run (LoadSettings unless a
    // test gives its own).
    TScheduleJob(TJobTable jobTable, TSettingsLoader loadSettings);
    ~TScheduleJob() override;
    const char* ClassName() const override { return "TScheduleJob"; }

    // A failure other than the abort ends the program (RequestFatalStop) after its log
    // line: a service without its scheduler would only idle.
    void DoJob() override;
    // A stop or terminate request of the owning thread raises EQorJobAbort
    // "Thread were stopped or terminated"; the scheduler has no time limit.
    void CheckForAbort() override;

    uint32_t LimitRunningTime() const { return FLimitRunningTime; }
    void SetLimitRunningTime(uint32_t value) { FLimitRunningTime = value; }
    // Takes CYCLE_TIME when it is a positive integer; otherwise the cycle stays and the
    // rejected value is logged.
    void SetLimitRunningTime();
    TQorAbstractThreadManager* ThreadMgr() const { return FThreadMgr; }
    void SetThreadMgr(TQorAbstractThreadManager* value) { FThreadMgr = value; }

private:
    void Run();
    void LoadSettingsLoop();
    void RunCycles();
    TBaseQorThread* NewThreadForJob(const TJobTableRow& row);
    void RunReadyThreads();
    // Sleeps up to ms in slices of 100 ms; returns early when a stop is requested.
    void PauseUnlessStopped(uint32_t ms);
    // Whether the row's job has started, or starts at this cycle.
    bool Enabled(size_t row) const;
    // Registers the request events of the enabled job kinds on an attachment of its own,
    // again when that set grows or the attachment was given up; a failure leaves the
    // jobs to the cycle until the next try.
    void ListenForRequests();
    // Waits up to `slice` for request events (sleeps without a listener) and wakes the
    // parked jobs they name, and those whose wake came while they ran.
    void AwaitRequests(std::chrono::milliseconds slice);
    // Releases the row's job for one run when its thread is parked; when it is running,
    // the wake is kept until it is parked again.
    void WakeRow(size_t row);

    std::vector<bool> FStarted;             // per row: its job kind is started
    std::vector<TBaseQorThread*> FThreads;  // per row: the thread that keeps its job
    std::vector<bool> FWakeLatched;         // per row: an event came while it ran
    std::unique_ptr<TFbEventWaiter> FEvents;
    std::vector<int> FEventTypes;                       // what FEvents listens for
    std::map<std::string, std::vector<size_t>> FWakes;  // event name -> rows it wakes

    TJobTable FJobTable;
    TSettingsLoader FLoadSettings;
    uint32_t FLimitRunningTime = kDefaultCycleMs;
    TQorAbstractThreadManager* FThreadMgr = nullptr;
    std::unique_ptr<platform::TNamedEvent> hVelmokEvent;
};

// The time limit every refresh job gets, whatever its row asks.
inline constexpr uint32_t kRefreshJobLimitTime = 2000;
