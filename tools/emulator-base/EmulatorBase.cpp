#include "EmulatorBase.h"

#include <pthread.h>

#include <cstdlib>
#include <stdexcept>

namespace emu {

TLoopbackServer::TLoopbackServer(std::unique_ptr<httplib::Server> server)
    : FServer(std::move(server)) {
    if (!FServer->is_valid()) throw std::runtime_error("the server certificate cannot be used");
}

TLoopbackServer::~TLoopbackServer() {
    Stop();
}

int TLoopbackServer::Start(int port) {
    // A second Start while serving returns the port already bound.
    if (FThread.joinable()) return FPort;
    // bind_to_any_port yields the chosen port or -1, while bind_to_port yields only success, so a
    // fixed port maps to itself or to -1.
    const int bound = port == 0 ? FServer->bind_to_any_port("127.0.0.1")
                                : (FServer->bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound <= 0) throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port));
    FPort = bound;
    {
        std::lock_guard lock(FMutex);
        // Reset so that Pause waits again after a Stop followed by a new Start.
        FStopping = false;
    }
    FThread = std::thread([this] {
        // The server's worker threads start from here and inherit the mask: a peer that
        // hung up makes a write fail with EPIPE instead of killing the process.
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        FServer->listen_after_bind();
    });
    // A stop before the server's loop has begun would be lost and the join would hang.
    while (!FServer->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return FPort;
}

void TLoopbackServer::Stop() {
    if (!FThread.joinable()) return;
    {
        std::lock_guard lock(FMutex);
        FStopping = true;
    }
    // Waiting handlers are woken before the server stops, so the stop does not wait out their
    // delays.
    FWake.notify_all();
    FServer->stop();
    FThread.join();
}

void TLoopbackServer::Pause(std::chrono::milliseconds delay) {
    std::unique_lock lock(FMutex);
    FWake.wait_for(lock, delay, [this] { return FStopping; });
}

void AnswerDropped(httplib::Response& rs, const char* contentType) {
    // The provider refuses at once, so only the headers go out before the connection closes.
    rs.set_chunked_content_provider(contentType, [](size_t, httplib::DataSink&) { return false; });
}

void AnswerGarbage(httplib::Response& rs) {
    rs.set_content("<html>502 Bad Gateway</html>", "text/html");
}

std::optional<int> PortArgument(const char* text) {
    char* end = nullptr;
    const long port = std::strtol(text, &end, 10);
    // Rejects empty text, trailing characters and numbers out of range; e.g. "80" gives 80, "80x"
    // nothing.
    if (end == text || *end != 0 || port < 0 || port > 65535) return std::nullopt;
    return static_cast<int>(port);
}

TStopSignals::TStopSignals() {
    sigemptyset(&FSet);
    sigaddset(&FSet, SIGTERM);
    sigaddset(&FSet, SIGINT);
    pthread_sigmask(SIG_BLOCK, &FSet, nullptr);
}

void TStopSignals::Wait() const {
    int sig = 0;
    sigwait(&FSet, &sig);
}

}  // namespace emu
