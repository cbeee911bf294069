/*
 * Runs a worker's loop: Execute waits at the gate, runs the job once unless the worker was stopped
 * meanwhile, records the run for the status query, logs any error, and hands the thread back
 * through the release callback. FLock guards the job, the stop flag and the callback, and
 * FGateLock guards the gate. Park closes the gate, while SetStopped(false) and the destructor open
 * it. Park and SetStopped take FLock before FGateLock, so the two locks are always taken in the
 * same order.
 */
#include "uBaseQorThread.h"

#include "uDbProvider.h"
#include "uJobRuns.h"
#include "uLogger.h"
#include "uPlatform.h"

// Raised by HandleRunError and read by other code through the extern declarations.
std::atomic<bool> bGlobalDBConnectionError{false};
std::atomic<TDateTime> dtGlobalDBConnectionErrorMoment{TDateTime{}};

TBaseQorThread::TBaseQorThread() {
    // The thread starts stopped with its gate closed, so the loop launched by Start blocks in
    // MakeReadyToUse until it is released.
    Park();
}

TBaseQorThread::~TBaseQorThread() {
    {
        std::lock_guard<std::mutex> g(FLock);
        // The job is freed under the lock so that no GetJob caller sees a half-destroyed job.
        FJob.reset();
    }
    // The destructor is already freeing the object, so Execute must not delete it a second time.
    FFreeOnTerminate = false;
    Terminate();
    if (FThread.joinable()) {
        // Reached when Execute's delete this runs the destructor on the worker itself; a thread
        // cannot join itself, so it is detached instead.
        if (FThread.get_id() == std::this_thread::get_id()) {
            FThread.detach();  // the thread is freeing itself
        } else {
            {
                std::lock_guard<std::mutex> g(FGateLock);
                FGateOpen = true;  // a thread parked at the gate must see the request
            }
            FGateChanged.notify_all();
            FThread.join();
        }
    }
}

void TBaseQorThread::Start() {
    // The lambda captures this, so the object must outlive the thread's body.
    FThread = std::thread([this] { Execute(); });
}

bool TBaseQorThread::GetStopped() const {
    std::lock_guard<std::mutex> g(FLock);
    return FStopped;
}

void TBaseQorThread::SetStopped(bool value) {
    std::lock_guard<std::mutex> g(FLock);
    FStopped = value;
    if (!value) {
        {
            std::lock_guard<std::mutex> gate(FGateLock);
            FGateOpen = true;
        }
        FGateChanged.notify_all();
    }
}

void TBaseQorThread::Park() {
    std::lock_guard<std::mutex> g(FLock);
    FStopped = true;
    std::lock_guard<std::mutex> gate(FGateLock);
    FGateOpen = false;
}

TBaseQorThread::TThreadEvent TBaseQorThread::GetOnReleaseThread() const {
    std::lock_guard<std::mutex> g(FLock);
    return FOnReleaseThread;
}

void TBaseQorThread::SetOnReleaseThread(TThreadEvent value) {
    std::lock_guard<std::mutex> g(FLock);
    FOnReleaseThread = std::move(value);
}

void TBaseQorThread::MakeReadyToUse() {
    std::unique_lock<std::mutex> gate(FGateLock);
    // The predicate guards against spurious wakeups. The gate stays open after the wait; only Park
    // closes it again.
    FGateChanged.wait(gate, [this] { return FGateOpen; });
}

TQorAbstractJob* TBaseQorThread::GetJob() const {
    std::lock_guard<std::mutex> g(FLock);
    return FJob.get();
}

void TBaseQorThread::SetJob(std::unique_ptr<TQorAbstractJob> value) {
    std::lock_guard<std::mutex> g(FLock);
    FJob = std::move(value);
    // The name is copied so that JobName can be read without touching the job; an empty job gives
    // "".
    FJobName = FJob ? FJob->ClassName() : "";
}

std::string TBaseQorThread::JobName() const {
    std::lock_guard<std::mutex> g(FLock);
    return FJobName;
}

void TBaseQorThread::HandleRunError(const std::exception* e) {
    // Only a worker that finds the flag still down logs the loss and stamps its moment.
    if (e && IsConnectionLostError(*e) && !bGlobalDBConnectionError) {
        Logger().Error("*** Обрыв соединения с БД ***");
        dtGlobalDBConnectionErrorMoment = Now();
        bGlobalDBConnectionError = true;
    }
    if (e)
        Logger().Error(JobName() + " ", *e);
    else
        Logger().Error(JobName() + " ", Exception("unknown error"));
}

void TBaseQorThread::Execute() {
    while (!Terminated()) {
        MakeReadyToUse();
        // A termination that opened the gate ends the loop here without running the job.
        if (Terminated()) break;
        std::string ran;  // the class of the job whose run is recorded for the status query
        try {
            InitObjects();
            // A stop that came between the release and the start skips the run.
            if (TQorAbstractJob* job = GetJob(); job && !GetStopped()) {
                ran = job->ClassName();
                RecordJobStart(ran);
                job->Perform();
                RecordJobEnd(ran, "");
            }
            // A short pause after every successful pass.
            platform::SleepMs(5);
        } catch (const std::exception& e) {
            // ran stays empty when InitObjects failed before the job started, and then no end is
            // recorded.
            if (!ran.empty()) RecordJobEnd(ran, std::string(ErrorClassName(e)) + ": " + e.what());
            try {
                HandleRunError(&e);
            } catch (...) {
                // A failure to report the error must not end the worker.
            }
        } catch (...) {
            if (!ran.empty()) RecordJobEnd(ran, "unknown error");
            try {
                HandleRunError(nullptr);
            } catch (...) {
                // As above.
            }
        }
        try {
            // The callback is copied under FLock and called outside it; the manager's
            // ReleaseThread typically parks the thread, so the next pass waits at the closed gate.
            if (auto release = GetOnReleaseThread()) release(this);
        } catch (...) {
            // The thread goes back to its loop whatever the manager's callback did.
        }
    }
    // Set by the manager when the pool is full; the destructor then detaches this thread, since it
    // is running on it.
    if (FFreeOnTerminate) delete this;
}
