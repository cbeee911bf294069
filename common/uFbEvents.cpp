#include "uFbEvents.h"

#include <cstring>

#include "uFbConnection.h"

namespace {
constexpr unsigned char kEpbVersion1 = 1;

uint32_t CountAt(const unsigned char* p) {
    // The counts travel least significant byte first.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
}  // namespace

TFbEventWaiter::TFbEventWaiter(const TDbParams& params, const std::string& eventName)
    : TFbEventWaiter(params, std::vector<std::string>{eventName}) {}

TFbEventWaiter::TFbEventWaiter(const TDbParams& params, std::vector<std::string> eventNames)
    : FConn(std::make_unique<TConnection>(params, 0)),
      FNames(std::move(eventNames)),
      FPosted(FNames.size(), false) {
    if (FNames.empty()) throw EDbProviderException("no database event to wait for");
    FEventBuffer.push_back(kEpbVersion1);
    for (const auto& name : FNames) {
        if (name.empty() || name.size() > 255)
            throw EDbProviderException("not a database event name: " + name);
        FEventBuffer.push_back(static_cast<unsigned char>(name.size()));
        FEventBuffer.insert(FEventBuffer.end(), name.begin(), name.end());
        FEventBuffer.insert(FEventBuffer.end(), 4, 0);
    }
    if (FEventBuffer.size() > 32767)
        throw EDbProviderException("too many database events for one attachment");
    FResultBuffer = FEventBuffer;
    FConn->Connect();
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
        // The attachment may already be lost; it only carried the events.
    }
}

void TFbEventWaiter::Queue() {
    ISC_STATUS_ARRAY status;
    {
        // The counts of the last answer become the base of the next queue: the client
        // answers again when one of them has grown.
        std::lock_guard lock(FMutex);
        if (FDelivered) FEventBuffer = FResultBuffer;
        FDelivered = false;
    }
    ISC_LONG id = 0;
    isc_que_events(status, FConn->Handle(), &id, static_cast<short>(FEventBuffer.size()),
                   FEventBuffer.data(), &TFbEventWaiter::OnEvent, this);
    fb::Check(status);
    FEventId = id;
    FQueued = true;
}

void TFbEventWaiter::OnEvent(void* self, unsigned short length, const unsigned char* updated) {
    auto* w = static_cast<TFbEventWaiter*>(self);
    {
        std::lock_guard lock(w->FMutex);
        if (updated && length > 0 && length <= w->FResultBuffer.size()) {
            std::memcpy(w->FResultBuffer.data(), updated, length);
            // Each event's count against the one the queue was made with.
            size_t p = 1;
            for (size_t i = 0; i < w->FNames.size() && p < w->FEventBuffer.size(); ++i) {
                p += 1 + w->FEventBuffer[p];
                if (p + 4 > w->FEventBuffer.size()) break;
                const uint32_t before = CountAt(&w->FEventBuffer[p]);
                const uint32_t after = CountAt(&w->FResultBuffer[p]);
                if (after != before && !w->FInitial) {
                    w->FPosted[i] = true;
                    w->FAnyPosted = true;
                }
                p += 4;
            }
            w->FDelivered = true;
            w->FInitial = false;
        }
    }
    w->FChanged.notify_all();
}

std::vector<std::string> TFbEventWaiter::WaitPosted(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        bool bDelivered = false;
        std::vector<std::string> posted;
        {
            std::unique_lock lock(FMutex);
            FChanged.wait_until(lock, deadline, [this] { return FDelivered || FAnyPosted; });
            if (FAnyPosted) {
                for (size_t i = 0; i < FNames.size(); ++i)
                    if (FPosted[i]) posted.push_back(FNames[i]);
                FPosted.assign(FNames.size(), false);
                FAnyPosted = false;
            }
            bDelivered = FDelivered;
        }
        if (bDelivered) Queue();
        if (!posted.empty()) return posted;
        if (!bDelivered && std::chrono::steady_clock::now() >= deadline) return {};
    }
}

bool TFbEventWaiter::Wait(std::chrono::milliseconds timeout) {
    return !WaitPosted(timeout).empty();
}
