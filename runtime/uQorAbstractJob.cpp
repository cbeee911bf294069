/*
 * Brackets each run with tick stamps and compares the elapsed ticks with the run's time limit.
 */
#include "uQorAbstractJob.h"

#include "uBaseQorThread.h"
#include "uPlatform.h"

void TQorAbstractJob::Perform() {
    DoBefore();
    try {
        DoJob();
    } catch (...) {
        // DoAfter runs on failure too, so the finish time is always stamped before the error goes
        // on to the caller.
        DoAfter();
        throw;
    }
    DoAfter();
}

void TQorAbstractJob::DoBefore() {
    FStartedJobTime = platform::GetTickCount();
}

void TQorAbstractJob::DoAfter() {
    FFinishedJobTime = platform::GetTickCount();
}

void TQorAbstractJob::CheckForAbort() {
    uint32_t elapsed = platform::TicksElapsed(FStartedJobTime, platform::GetTickCount());
    // The comparison is strict, so with a limit of 0 any elapsed tick aborts the run.
    if (elapsed > FLimitJobRunningTime) RaiseAbortByTimeOut();
}

void TQorAbstractJob::RaiseAbortByTimeOut() {
    throw EQorJobAbort("Unable to perform job on limit time");
}

bool TQorAbstractJob::OwnerStopRequested() const {
    return FOwnedThread && (FOwnedThread->Terminated() || FOwnedThread->GetStopped());
}
