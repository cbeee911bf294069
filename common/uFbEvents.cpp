#include "uFbEvents.h"

#include <cstring>

#include "uFbConnection.h"

namespace {
constexpr unsigned char kEpbVersion1 = 1;

uint32_t CountAt(const unsigned char* p) {
    // The counts travel least significant byte first.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The states of registrations that could not be cancelled (see TFbEventWaiter::TState).
std::mutex gOrphansLock;
std::vector<std::shared_ptr<void>> gOrphans;
}  // namespace

TFbEventWaiter::TFbEventWaiter(const TDbParams& params, const std::string& eventName)
    : TFbEventWaiter(params, std::vector<std::string>{eventName}) {}

TFbEventWaiter::TFbEventWaiter(const TDbParams& params, std::vector<std::string> eventNames)
    : FConn(std::make_unique<TConnection>(params, 0)), FState(std::make_shared<TState>()) {
    TState& s = *FState;
    s.Names = std::move(eventNames);
    s.Posted.assign(s.Names.size(), false);
    if (s.Names.empty()) throw EDbProviderException("no database event to wait for");
    s.EventBuffer.push_back(kEpbVersion1);
    for (const auto& name : s.Names) {
        if (name.empty() || name.size() > 255)
            throw EDbProviderException("not a database event name: " + name);
        s.EventBuffer.push_back(static_cast<unsigned char>(name.size()));
        s.EventBuffer.insert(s.EventBuffer.end(), name.begin(), name.end());
        s.EventBuffer.insert(s.EventBuffer.end(), 4, 0);
    }
    if (s.EventBuffer.size() > 32767)
        throw EDbProviderException("too many database events for one attachment");
    s.ResultBuffer = s.EventBuffer;
    FConn->Connect();
    Queue();
}

TFbEventWaiter::~TFbEventWaiter() {
    bool bCancelled = true;
    if (FQueued) {
        ISC_STATUS_ARRAY status;
        isc_cancel_events(status, FConn->Handle(), reinterpret_cast<ISC_LONG*>(&FEventId));
        bCancelled = !(status[0] == 1 && status[1] != 0);
    }
    {
        // A callback still running on the client's thread finishes before the state goes.
        std::lock_guard lock(FState->Mutex);
        FQueued = false;
    }
    if (!bCancelled) {
        std::lock_guard lock(gOrphansLock);
        gOrphans.push_back(FState);
    }
    try {
        FConn->Disconnect();
    } catch (...) {
        // The attachment may already be lost; it only carried the events.
    }
}

void TFbEventWaiter::Queue() {
    TState& s = *FState;
    ISC_STATUS_ARRAY status;
    {
        // The counts of the last answer become the base of the next queue: the client
        // answers again when one of them has grown.
        std::lock_guard lock(s.Mutex);
        if (s.Delivered) s.EventBuffer = s.ResultBuffer;
        s.Delivered = false;
    }
    ISC_LONG id = 0;
    isc_que_events(status, FConn->Handle(), &id, static_cast<short>(s.EventBuffer.size()),
                   s.EventBuffer.data(), &TFbEventWaiter::OnEvent, &s);
    fb::Check(status);
    FEventId = id;
    FQueued = true;
}

void TFbEventWaiter::OnEvent(void* state, unsigned short length, const unsigned char* updated) {
    auto& s = *static_cast<TState*>(state);
    {
        std::lock_guard lock(s.Mutex);
        if (updated && length > 0 && length <= s.ResultBuffer.size()) {
            std::memcpy(s.ResultBuffer.data(), updated, length);
            // Each event's count against the one the queue was made with.
            size_t p = 1;
            for (size_t i = 0; i < s.Names.size() && p < s.EventBuffer.size(); ++i) {
                p += 1 + s.EventBuffer[p];
                if (p + 4 > s.EventBuffer.size()) break;
                if (CountAt(&s.ResultBuffer[p]) != CountAt(&s.EventBuffer[p]) && !s.Initial) {
                    s.Posted[i] = true;
                    s.AnyPosted = true;
                }
                p += 4;
            }
            s.Delivered = true;
            s.Initial = false;
        }
    }
    s.Changed.notify_all();
}

std::vector<std::string> TFbEventWaiter::WaitPosted(std::chrono::milliseconds timeout) {
    TState& s = *FState;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        bool bDelivered = false;
        std::vector<std::string> posted;
        {
            std::unique_lock lock(s.Mutex);
            s.Changed.wait_until(lock, deadline, [&s] { return s.Delivered || s.AnyPosted; });
            if (s.AnyPosted) {
                for (size_t i = 0; i < s.Names.size(); ++i)
                    if (s.Posted[i]) posted.push_back(s.Names[i]);
                s.Posted.assign(s.Names.size(), false);
                s.AnyPosted = false;
            }
            bDelivered = s.Delivered;
        }
        if (bDelivered) Queue();
        if (!posted.empty()) return posted;
        if (!bDelivered && std::chrono::steady_clock::now() >= deadline) return {};
    }
}

bool TFbEventWaiter::Wait(std::chrono::milliseconds timeout) {
    return !WaitPosted(timeout).empty();
}
