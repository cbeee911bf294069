#pragma once
// How the console service is told to stop: Enter on a terminal, SIGINT or SIGTERM, or
// a fatal error of its own. End of input (no terminal, as under systemd) does not stop
// it; SIGHUP does not stop it either (it asks for the log to be reopened).
#include <functional>

namespace platform {

enum class TStopReason {
    Enter,   // a line ended on the input
    Signal,  // SIGINT or SIGTERM
    Fatal,   // RequestFatalStop: the service cannot go on
};

struct TStopRequest {
    TStopReason Reason;
    int Signal;  // the signal number for TStopReason::Signal, else 0
};

// Blocks SIGINT, SIGTERM and SIGHUP in the calling thread and every thread it starts
// later; call first thing in main, before any thread exists.
void BlockStopSignals();
// Waits until Enter is pressed on the input (standard input unless told otherwise),
// SIGINT or SIGTERM arrives, or RequestFatalStop is called. When the input ends, only
// the other two are waited for. Each SIGHUP calls onHangup (when given) and the wait
// goes on.
TStopRequest WaitForStopRequest(int inputFd = 0, const std::function<void()>& onHangup = {});
// Ends the wait of WaitForStopRequest with TStopReason::Fatal, now or when it begins;
// safe from any thread.
void RequestFatalStop();

// The signal's short name ("SIGTERM"), or its number.
const char* SignalName(int sig);

}  // namespace platform
