// card-emulator [--tls CERT.pem KEY.pem] [--port N] [--user U] [--password P] [--pinn I]:
// serves the card web service's log-in and card movements on 127.0.0.1 (a free port
// without --port; HTTPS with --tls), prints "PORT <n>" as its first line and runs until
// SIGTERM or SIGINT.
#include <cstdio>
#include <cstring>
#include <memory>

#include "CardEmulator.h"
#include "EmulatorBase.h"

int main(int argc, char** argv) {
    TCardEmulatorOptions options;
    for (int i = 1; i < argc; ++i) {
        const bool bHasValue = i + 1 < argc;
        std::optional<int> port;
        if (std::strcmp(argv[i], "--tls") == 0 && i + 2 < argc) {
            options.CertFile = argv[++i];
            options.KeyFile = argv[++i];
        } else if (std::strcmp(argv[i], "--port") == 0 && bHasValue &&
                   (port = emu::PortArgument(argv[i + 1]))) {
            options.Port = *port;
            ++i;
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
    return emu::ServeUntilStopped("card-emulator",
                                  [&] { return std::make_unique<TCardEmulator>(options); });
}
