// crpt-emulator CERT.pem KEY.pem CA.pem [CA.pem ...] [--port N]: serves the CRPT True
// API's authorisation over HTTPS on 127.0.0.1 (a free port without --port), prints
// "PORT <n>" as its first line and runs until SIGTERM or SIGINT. Signers must chain to
// one of the CA files.
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "CrptEmulator.h"

int main(int argc, char** argv) {
    TCrptEmulatorOptions options;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc)
            options.Port = std::atoi(argv[++i]);
        else
            files.emplace_back(argv[i]);
    }
    if (files.size() < 3) {
        std::fprintf(stderr,
                     "usage: crpt-emulator CERT.pem KEY.pem CA.pem [CA.pem ...] [--port N]\n");
        return 2;
    }
    options.CertFile = files[0];
    options.KeyFile = files[1];
    options.TrustedCaFiles.assign(files.begin() + 2, files.end());

    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);  // the server's threads inherit the mask
    try {
        TCrptEmulator emulator(options);
        std::printf("PORT %d\n", emulator.Port());
        std::fflush(stdout);
        int sig = 0;
        sigwait(&set, &sig);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "crpt-emulator: %s\n", e.what());
        return 1;
    }
    return 0;
}
