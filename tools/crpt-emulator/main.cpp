// crpt-emulator CERT.pem KEY.pem CA.pem [CA.pem ...] [--port N]: serves the CRPT True
// API's authorisation over HTTPS on 127.0.0.1 (a free port without --port), prints
// "PORT <n>" as its first line and runs until SIGTERM or SIGINT. Signers must chain to
// one of the CA files.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "CrptEmulator.h"
#include "EmulatorBase.h"

int main(int argc, char** argv) {
    TCrptEmulatorOptions options;
    std::vector<std::string> files;
    bool bUsage = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
            const auto port = emu::PortArgument(argv[++i]);
            bUsage = bUsage || !port;
            options.Port = port.value_or(0);
        } else {
            files.emplace_back(argv[i]);
        }
    }
    if (bUsage || files.size() < 3) {
        std::fprintf(stderr,
                     "usage: crpt-emulator CERT.pem KEY.pem CA.pem [CA.pem ...] [--port N]\n");
        return 2;
    }
    options.CertFile = files[0];
    options.KeyFile = files[1];
    options.TrustedCaFiles.assign(files.begin() + 2, files.end());
    return emu::ServeUntilStopped("crpt-emulator",
                                  [&] { return std::make_unique<TCrptEmulator>(options); });
}
