#pragma once
// What the emulators of the outside services share: the server on a loopback port of its
// own thread, the fault table and its matching, the control request that sets a fault,
// the fault answers alike in each, and their programs' run until a stop signal. Each
// emulator keeps only its protocol.
#include <httplib.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace emu {

// An HTTP or HTTPS server on 127.0.0.1 serving on a thread of its own. Thread-safe.
class TLoopbackServer {
public:
    explicit TLoopbackServer(std::unique_ptr<httplib::Server> server);
    ~TLoopbackServer();
    TLoopbackServer(const TLoopbackServer&) = delete;
    TLoopbackServer& operator=(const TLoopbackServer&) = delete;

    httplib::Server& Http() { return *FServer; }
    // Listens on `port` (0: a free one) and serves; returns the port, or the port already
    // served. Raises std::runtime_error when the port cannot be bound.
    int Start(int port = 0);
    // Stops serving; waiting (delayed) answers end at once. Also done by the destructor.
    void Stop();
    int Port() const { return FPort; }
    // Waits `delay`, less when the server stops meanwhile.
    void Pause(std::chrono::milliseconds delay);

private:
    std::unique_ptr<httplib::Server> FServer;
    std::thread FThread;
    int FPort = 0;
    std::mutex FMutex;  // guards FStopping
    std::condition_variable FWake;
    bool FStopping = false;
};

// The fault a test or a control request set, met by the next `Count` requests whose key
// (the fault's member `Key`: a step or a "METHOD path") it names, or by any when its key
// is empty; -1: until cleared. A fault's Mode of its default value is none. Thread-safe.
template <typename TFault, std::string TFault::*Key>
class TFaultTable {
public:
    void Set(const TFault& fault) {
        std::lock_guard lock(FMutex);
        FFault = fault;
        FLeft = fault.Mode == TFault{}.Mode ? 0 : fault.Count;
    }
    void Clear() { Set(TFault{}); }
    // The fault this request meets, its count spent; the default fault when none.
    TFault Take(const std::string& key) {
        std::lock_guard lock(FMutex);
        if (FLeft == 0) return TFault{};
        if (!(FFault.*Key).empty() && FFault.*Key != key) return TFault{};
        if (FLeft > 0) --FLeft;
        return FFault;
    }

private:
    std::mutex FMutex;  // guards both below
    TFault FFault;
    int FLeft = 0;
};

// The fault a /control/fault request describes: its mode (`mode`, one of `modes`),
// `status`, the delay in milliseconds (the parameter `delayParam`) and `count`; nothing
// when the mode is unknown or a number does not parse.
template <typename TFault, typename TMode>
std::optional<TFault> FaultFromControl(const httplib::Request& rq,
                                       const std::map<std::string, TMode>& modes,
                                       const char* delayParam) {
    const auto mode = modes.find(rq.get_param_value("mode"));
    if (mode == modes.end()) return std::nullopt;
    TFault f;
    f.Mode = mode->second;
    try {
        if (rq.has_param("status")) f.Status = std::stoi(rq.get_param_value("status"));
        if (rq.has_param(delayParam))
            f.Delay = std::chrono::milliseconds(std::stol(rq.get_param_value(delayParam)));
        if (rq.has_param("count")) f.Count = std::stoi(rq.get_param_value("count"));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return f;
}

// Starts an answer, then closes the connection: no whole HTTP answer arrives.
void AnswerDropped(httplib::Response& rs, const char* contentType);
// A success status with a body that is not what the protocol sends (a proxy's page).
void AnswerGarbage(httplib::Response& rs);

// A program's port argument: 0 to 65535, all digits; nothing otherwise.
std::optional<int> PortArgument(const char* text);

// SIGTERM and SIGINT blocked in the calling thread and every thread it starts afterwards,
// so that only Wait receives them.
class TStopSignals {
public:
    TStopSignals();
    void Wait() const;

private:
    sigset_t FSet;
};

// An emulator program's run: `start` makes what serves (an object with Port(), kept until
// the stop) after the stop signals are blocked; "PORT <n>" is the first line on standard
// output; SIGTERM or SIGINT ends the run with 0, a failure to start with "<program>:
// <reason>" on standard error and 1.
template <typename TStart>
int ServeUntilStopped(const char* program, TStart start) {
    const TStopSignals signals;
    try {
        const auto running = start();
        std::printf("PORT %d\n", running->Port());
        std::fflush(stdout);
        signals.Wait();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", program, e.what());
        return 1;
    }
    return 0;
}

}  // namespace emu
