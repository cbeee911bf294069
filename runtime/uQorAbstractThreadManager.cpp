/*
 * Moves worker threads between the idle pool and the active list. GetThread and GetFreeThread take
 * an idle thread, or build one through the factory while fewer than FPoolSize threads are active.
 * ReleaseThread puts a thread back and parks it, or lets it end and free itself when the pool is
 * full. TerminateThreads stops every thread, waits until the active list is empty, and then
 * deletes the idle threads.
 */
#include "uQorAbstractThreadManager.h"

#include <algorithm>

#include "uLogger.h"
#include "uPlatform.h"

int TThreadList::Count() {
    std::lock_guard<std::recursive_mutex> g(FLock);
    return int(FItems.size());
}

void TThreadList::Add(TBaseQorThread* t) {
    std::lock_guard<std::recursive_mutex> g(FLock);
    FItems.push_back(t);
}

void TThreadList::Remove(TBaseQorThread* t) {
    std::lock_guard<std::recursive_mutex> g(FLock);
    auto it = std::find(FItems.begin(), FItems.end(), t);
    if (it != FItems.end()) FItems.erase(it);
}

TQorAbstractThreadManager::TQorAbstractThreadManager()
    : FThreadClass([] {
          auto* t = new TQorJobThread();
          t->Start();
          return static_cast<TBaseQorThread*>(t);
      }) {}

TQorAbstractThreadManager::~TQorAbstractThreadManager() {
    if (!FThreadsTerminated) TerminateThreads();
}

void TQorAbstractThreadManager::DoGetThread(TBaseQorThread* t) {
    if (FOnGetthread) FOnGetthread(t);
}

TBaseQorThread* TQorAbstractThreadManager::GetThread() {
    // The active count is read before the pool lock is taken, because the active list's lock must
    // not be held while taking the pool's.
    int active = FActiveThreads.Count();
    TBaseQorThread* t = nullptr;
    {
        std::lock_guard<std::recursive_mutex> pool(FThreadPool.Mutex());
        auto& items = FThreadPool.Items();
        if (items.empty()) {
            // The limit counts active threads, not idle ones: with FPoolSize 60, 60 active threads
            // and an empty pool, this throws.
            if (active >= FPoolSize) throw Exception("pool is empty ");
            t = FThreadClass();
            // The callback runs under the pool lock, before the thread is recorded as active.
            DoGetThread(t);
        } else {
            // The idle thread that has waited longest is taken first.
            t = items.front();
            DoGetThread(t);
            items.erase(items.begin());
        }
    }
    FActiveThreads.Add(t);
    return t;
}

TBaseQorThread* TQorAbstractThreadManager::GetFreeThread() {
    int active = FActiveThreads.Count();
    TBaseQorThread* t = nullptr;
    {
        std::lock_guard<std::recursive_mutex> pool(FThreadPool.Mutex());
        auto& items = FThreadPool.Items();
        auto it = std::find_if(items.begin(), items.end(),
                               [](TBaseQorThread* p) { return p->GetJob() == nullptr; });
        if (it != items.end()) {
            t = *it;
            DoGetThread(t);
            items.erase(it);
        } else {
            if (active >= FPoolSize) throw Exception("pool is empty ");
            t = FThreadClass();
            DoGetThread(t);
        }
    }
    FActiveThreads.Add(t);
    return t;
}

void TQorAbstractThreadManager::ReleaseThread(TBaseQorThread* t) {
    // The thread leaves the active list first, so TerminateThreads's wait can end.
    FActiveThreads.Remove(t);
    std::lock_guard<std::recursive_mutex> pool(FThreadPool.Mutex());
    if (int(FThreadPool.Items().size()) < FPoolSize) {
        // Parking closes the gate, so the thread's loop waits there until it is handed out again.
        t->Park();
        FThreadPool.Items().push_back(t);
    } else {
        // The thread's loop ends after the callback returns, and the thread deletes itself.
        t->SetFreeOnTerminate(true);
        t->Terminate();
    }
}

void TQorAbstractThreadManager::StopRunningThreads() {
    // The scheduler is stopped before the workers, so it hands out no new runs while they stop.
    if (FSchThread && !FSchThread->GetStopped()) FSchThread->SetStopped(true);
    std::lock_guard<std::recursive_mutex> g(FActiveThreads.Mutex());
    auto& items = FActiveThreads.Items();
    for (auto it = items.rbegin(); it != items.rend(); ++it)
        if (!(*it)->GetStopped()) (*it)->SetStopped(true);
}

void TQorAbstractThreadManager::TerminateThreads() {
    StopRunningThreads();
    Logger().Debug("Waiting for all will be stopped");
    while (FActiveThreads.Count() > 0) platform::SleepMs(50);
    Logger().Debug("All in pool");
    std::lock_guard<std::recursive_mutex> pool(FThreadPool.Mutex());
    auto& items = FThreadPool.Items();
    while (!items.empty()) {
        TBaseQorThread* t = items.back();
        items.pop_back();
        t->Terminate();
        // Opening the gate lets a parked thread leave its loop, so the destructor's join returns.
        t->SetStopped(false);
        delete t;
    }
    // Only the pointer to the scheduler is dropped here; it is not deleted.
    FSchThread = nullptr;
    FThreadsTerminated = true;
}
