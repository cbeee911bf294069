// card-emulator [--tls CERT.pem KEY.pem] [--port N] [--user U] [--password P] [--pinn I]:
// serves the card web service's log-in and card movements on 127.0.0.1 (a free port
// without --port; HTTPS with --tls), prints "PORT <n>" as its first line and runs until
// SIGTERM or SIGINT.
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "CardEmulator.h"

int main(int argc, char** argv) {
    TCardEmulatorOptions options;
    for (int i = 1; i < argc; ++i) {
        const bool bHasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--tls") == 0 && i + 2 < argc) {
            options.CertFile = argv[++i];
            options.KeyFile = argv[++i];
        } else if (std::strcmp(argv[i], "--port") == 0 && bHasValue) {
            options.Port = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--user") == 0 && bHasValue) {
            options.Account.UserName = argv[++i];
        } else if (std::strcmp(argv[i], "--password") == 0 && bHasValue) {
            options.Account.Password = argv[++i];
        } else if (std::strcmp(argv[i], "--pinn") == 0 && bHasValue) {
            options.Account.PINN = argv[++i];
        } else {
            std::fprintf(stderr,
                         "usage: card-emulator [--tls CERT.pem KEY.pem] [--port N] [--user U] "
                         "[--password P] [--pinn INNKPP]\n");
            return 2;
        }
    }

    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);  // the server's threads inherit the mask
    try {
        TCardEmulator emulator(options);
        std::printf("PORT %d\n", emulator.Port());
        std::fflush(stdout);
        int sig = 0;
        sigwait(&set, &sig);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "card-emulator: %s\n", e.what());
        return 1;
    }
    return 0;
}
