#pragma once
// One Firebird database event awaited on an attachment of its own (isc_que_events). The
// client calls back on its own thread; the callback only latches the event and wakes the
// waiter, so an event posted while the waiter is busy makes its next Wait return at once.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "uDbProvider.h"

class TConnection;

class TFbEventWaiter {
public:
    // Attaches with `params` and registers the event; raises EDbProviderException.
    TFbEventWaiter(const TDbParams& params, const std::string& eventName);
    ~TFbEventWaiter();
    TFbEventWaiter(const TFbEventWaiter&) = delete;
    TFbEventWaiter& operator=(const TFbEventWaiter&) = delete;

    // True when the event was posted since the last true answer (at once when it already
    // was), false when `timeout` passed first.
    bool Wait(std::chrono::milliseconds timeout);

private:
    static void OnEvent(void* self, unsigned short length, const unsigned char* updated);
    void Queue();

    std::unique_ptr<TConnection> FConn;
    std::string FName;
    unsigned char* FEventBuffer = nullptr;  // isc_event_block's, freed with isc_free
    unsigned char* FResultBuffer = nullptr;
    long FLength = 0;
    int32_t FEventId = 0;  // ISC_LONG
    bool FQueued = false;  // touched by the waiting thread only

    std::mutex FMutex;  // guards the three below and FResultBuffer
    std::condition_variable FChanged;
    bool FDelivered = false;  // the client answered the last queue: queue again
    bool FPosted = false;     // latched until Wait reports it
    bool FInitial = true;     // the first answer only reports the counts at registration
};
