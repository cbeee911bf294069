#include "uFbEvents.h"

#include <cstring>

#include "uFbConnection.h"

TFbEventWaiter::TFbEventWaiter(const TDbParams& params, const std::string& eventName)
    : FConn(std::make_unique<TConnection>(params, 0)), FName(eventName) {
    FConn->Connect();
    FLength = isc_event_block(&FEventBuffer, &FResultBuffer, 1, FName.c_str());
    if (FLength <= 0 || !FEventBuffer || !FResultBuffer)
        throw EDbProviderException("isc_event_block failed for the event " + FName);
    Queue();
}

TFbEventWaiter::~TFbEventWaiter() {
    if (FQueued) {
        ISC_STATUS_ARRAY status;
        isc_cancel_events(status, FConn->Handle(), reinterpret_cast<ISC_LONG*>(&FEventId));
    }
    {
        // A callback still running on the client's thread finishes before the buffers go.
        std::lock_guard lock(FMutex);
        FQueued = false;
    }
    try {
        FConn->Disconnect();
    } catch (...) {
        // The attachment may already be lost; it only carried the event.
    }
    if (FEventBuffer) isc_free(reinterpret_cast<ISC_SCHAR*>(FEventBuffer));
    if (FResultBuffer) isc_free(reinterpret_cast<ISC_SCHAR*>(FResultBuffer));
}

void TFbEventWaiter::Queue() {
    ISC_STATUS_ARRAY status;
    {
        // The counts of the last answer become the base of the next request (before the
        // first answer the result buffer holds nothing yet).
        std::lock_guard lock(FMutex);
        if (FDelivered) {
            ISC_ULONG counts[15] = {};
            isc_event_counts(counts, static_cast<short>(FLength), FEventBuffer, FResultBuffer);
        }
        FDelivered = false;
    }
    ISC_LONG id = 0;
    isc_que_events(status, FConn->Handle(), &id, static_cast<short>(FLength), FEventBuffer,
                   &TFbEventWaiter::OnEvent, this);
    fb::Check(status);
    FEventId = id;
    FQueued = true;
}

void TFbEventWaiter::OnEvent(void* self, unsigned short length, const unsigned char* updated) {
    auto* w = static_cast<TFbEventWaiter*>(self);
    {
        std::lock_guard lock(w->FMutex);
        if (updated && length > 0 && length <= w->FLength) {
            std::memcpy(w->FResultBuffer, updated, length);
            w->FDelivered = true;
            if (w->FInitial)
                w->FInitial = false;
            else
                w->FPosted = true;
        }
    }
    w->FChanged.notify_all();
}

bool TFbEventWaiter::Wait(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        bool bDelivered = false;
        {
            std::unique_lock lock(FMutex);
            FChanged.wait_until(lock, deadline, [this] { return FDelivered || FPosted; });
            if (FPosted) {
                FPosted = false;
                bDelivered = FDelivered;
                lock.unlock();
                if (bDelivered) Queue();
                return true;
            }
            bDelivered = FDelivered;
        }
        if (bDelivered) {
            Queue();
            continue;
        }
        if (std::chrono::steady_clock::now() >= deadline) return false;
    }
}
