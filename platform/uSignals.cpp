#include "uSignals.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "Exception.h"

namespace platform {

namespace {
sigset_t StopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

// Counts the fatal stop requests of the process; made once, never closed.
int FatalEvent() {
    static const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return fd;
}
}  // namespace

void BlockStopSignals() {
    sigset_t set = StopSignals();
    if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) RaiseLastOSError("pthread_sigmask");
    (void)FatalEvent();  // made before any thread may ask for it
}

void RequestFatalStop() {
    const uint64_t one = 1;
    if (FatalEvent() >= 0) (void)!::write(FatalEvent(), &one, sizeof one);
}

const char* SignalName(int sig) {
    switch (sig) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "signal";
    }
}

TStopRequest WaitForStopRequest(int inputFd, const std::function<void()>& onHangup) {
    sigset_t set = StopSignals();
    int sfd = signalfd(-1, &set, SFD_CLOEXEC);
    if (sfd < 0) RaiseLastOSError("signalfd");
    struct TCloser {
        int fd;
        ~TCloser() { ::close(fd); }
    } closer{sfd};
    bool inputOpen = true;
    for (;;) {
        pollfd fds[3] = {{sfd, POLLIN, 0}, {FatalEvent(), POLLIN, 0}, {inputFd, POLLIN, 0}};
        int n = ::poll(fds, inputOpen ? 3 : 2, -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            RaiseLastOSError("poll");
        }
        if (fds[1].revents & POLLIN) {
            uint64_t count = 0;
            (void)!::read(FatalEvent(), &count, sizeof count);  // one wait per request
            return {TStopReason::Fatal, 0};
        }
        if (fds[0].revents & POLLIN) {
            signalfd_siginfo info{};
            if (::read(sfd, &info, sizeof info) != ssize_t(sizeof info)) continue;
            if (int(info.ssi_signo) != SIGHUP) return {TStopReason::Signal, int(info.ssi_signo)};
            if (onHangup) onHangup();
            continue;
        }
        if (inputOpen && (fds[2].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) {
            char buf[256];
            ssize_t r = ::read(inputFd, buf, sizeof buf);
            if (r > 0) {
                for (ssize_t i = 0; i < r; ++i)
                    if (buf[i] == '\n') return {TStopReason::Enter, 0};
            } else if (r == 0 || (r < 0 && errno != EINTR && errno != EAGAIN)) {
                inputOpen = false;  // end of input: only a signal stops the service now
            }
        }
    }
}

}  // namespace platform
