#pragma once
// Firebird database events awaited on an attachment of its own (isc_que_events). The
// client calls back on its own thread; the callback only latches the events and wakes the
// waiter, so an event posted while the waiter is busy makes its next Wait return at once.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "uDbProvider.h"

class TConnection;

class TFbEventWaiter {
public:
    // Attaches with `params` and registers the event(s); raises EDbProviderException.
    TFbEventWaiter(const TDbParams& params, const std::string& eventName);
    TFbEventWaiter(const TDbParams& params, std::vector<std::string> eventNames);
    ~TFbEventWaiter();
    TFbEventWaiter(const TFbEventWaiter&) = delete;
    TFbEventWaiter& operator=(const TFbEventWaiter&) = delete;

    // True when one of the events was posted since the last true answer (at once when it
    // already was), false when `timeout` passed first.
    bool Wait(std::chrono::milliseconds timeout);
    // As Wait, with the names of the events posted since the last answer, in the order
    // they were given; empty when `timeout` passed first.
    std::vector<std::string> WaitPosted(std::chrono::milliseconds timeout);

private:
    // What the client's callback touches. When the attachment is lost, the registration
    // cannot be cancelled and the client may still call back later: the state is then
    // kept for the life of the process instead of being freed with the waiter.
    struct TState {
        std::vector<std::string> Names;
        // The event parameter block (version byte, then per event: name length, name,
        // count) and the client's last answer in the same layout.
        std::vector<unsigned char> EventBuffer;
        std::vector<unsigned char> ResultBuffer;

        std::mutex Mutex;  // guards the four below and the result buffer
        std::condition_variable Changed;
        bool Delivered = false;    // the client answered the last queue: queue again
        std::vector<bool> Posted;  // latched until Wait reports it, one per name
        bool AnyPosted = false;
        bool Initial = true;  // the first answer only reports the counts at registration
    };

    static void OnEvent(void* state, unsigned short length, const unsigned char* updated);
    void Queue();

    std::unique_ptr<TConnection> FConn;
    std::shared_ptr<TState> FState;
    int32_t FEventId = 0;  // ISC_LONG
    bool FQueued = false;  // touched by the waiting thread only
};
