/*
 * Runs the service's CRPT key job. DoJob prepares the signing options, resets the task timers and
 * opens a wait on the database event SIGN_QUERY; Loop then refreshes the certificate list and
 * tokens whenever their periods pass, and processes the queued requests when the event fires or
 * the query period passes. Before each task it sets the named event QOR_VELMOK_EVENT. A step's
 * non-abort failure ends the job with a debug line, while aborts and other errors propagate after
 * the closing line is logged.
 */
#include "uCRPTKeyJob.h"

#include "uFbEvents.h"
#include "uLogger.h"
#include "uPlatform.h"
#include "uSharedFile.h"

namespace {

// The lambda captures the job by reference, so these options must not outlive it; answer errors
// raise, so they reach the step wrapper.
TCrptTaskOptions ServiceOptions(TCRPTKeyJob& job) {
    TCrptTaskOptions o;
    o.Debug = [](const std::string& line) { Logger().Debug(line); };
    o.Error = [](const std::string& line) { Logger().Error(line); };
    o.bRaiseOnAnswerError = true;
    o.CheckForAbort = [&job] { job.CheckForAbort(); };
    return o;
}

// A step's failure: the debug line the step names, then the job ends.
class EStepFailed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace

TCRPTKeyJob::TCRPTKeyJob() : FTasks(ServiceOptions(*this)) {}
TCRPTKeyJob::~TCRPTKeyJob() = default;

void TCRPTKeyJob::DoJob() {
    Logger().Debug("TCRPTKeyJob.DoJob ->");
    try {
        CheckForAbort();
        platform::TNamedEvent velmok("QOR_VELMOK_EVENT");
        SetDefaultSignOptions();
        // An empty TDateTime, so that the first list refresh treats any cached list as stale.
        FTasks.dtCertListTime = TDateTime{};
        // Long enough ago that the first pass refreshes the list and the tokens at once.
        const uint32_t longAgo = platform::GetTickCount() - 2 * kCertListPeriod;
        FTasks.dwCertListCheckTime = FTasks.dwTokenCheckTime = FTasks.dwQueryCheckTime = longAgo;
        // The event's own attachment: the job's statements each commit at once and hold no
        // transaction open between passes.
        TFbEventWaiter events(GetDbParams(), "SIGN_QUERY");
        Loop(events, velmok);
    } catch (const EStepFailed& e) {
        // The job then ends normally, with no rethrow, after the step's text is logged.
        Logger().Debug(e.what());
    } catch (...) {
        Logger().Debug("TCRPTKeyJob: ЗАВЕРШЕНИЕ РАБОТЫ");
        throw;
    }
    Logger().Debug("TCRPTKeyJob: ЗАВЕРШЕНИЕ РАБОТЫ");
}

void TCRPTKeyJob::Loop(TFbEventWaiter& events, platform::TNamedEvent& velmok) {
    // Aborts pass through unchanged; any other error becomes an EStepFailed carrying the class
    // name and step label, which DoJob catches.
    auto step = [this](const char* what, const std::function<void()>& body) {
        try {
            body();
        } catch (const EQorJobAbort&) {
            throw;
        } catch (const std::exception& e) {
            throw EStepFailed(std::string(ClassName()) + what + e.what());
        }
    };
    for (;;) {
        CheckForAbort();
        const uint32_t now = platform::GetTickCount();
        // Each check reads the tick count afresh, because the previous step may have taken long.
        if (platform::TicksElapsed(FTasks.dwCertListCheckTime, now) > kCertListPeriod) {
            velmok.Set();
            step(": Ошибка вызова UpdateCertList: ", [this] { FTasks.UpdateCertList(); });
        }
        if (platform::TicksElapsed(FTasks.dwTokenCheckTime, platform::GetTickCount()) >
            kTokenPeriod) {
            velmok.Set();
            step(": Ошибка вызова RefreshTokens: ", [this] { FTasks.RefreshTokens(); });
        }
        // The 100 ms wait bounds how late an abort is noticed; a fired event takes precedence, so
        // requests are processed at most once per turn.
        if (events.Wait(std::chrono::milliseconds(100))) {
            Logger().Debug("TCRPTKeyJob: Обработка заданий по событию.");
            velmok.Set();
            step(": Ошибка вызова ProcessEvents по событию: ", [this] { FTasks.ProcessEvents(); });
        } else if (platform::TicksElapsed(FTasks.dwQueryCheckTime, platform::GetTickCount()) >
                   kQueryPeriod) {
            Logger().Debug("TCRPTKeyJob: Обработка заданий по времени.");
            velmok.Set();
            step(": Ошибка вызова ProcessEvents по времени: ", [this] { FTasks.ProcessEvents(); });
        }
    }
}
