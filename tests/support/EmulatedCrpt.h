#pragma once
// The CRPT emulator on a loopback port with a TLS certificate of a test CA made for it,
// trusting the signers of a test store, and the settings that reach it (CrptBaseUrl,
// CrptCaFile).
#include <memory>

#include "CrptEmulator.h"
#include "TestCerts.h"

namespace qortest {

class EmulatedCrpt {
public:
    explicit EmulatedCrpt(const TestStore& signers);
    TCrptEmulator& Api() { return *FApi; }
    // The TLS CA's certificate file, which CrptCaFile names.
    std::filesystem::path TlsCaFile() const { return FDir.Path() / "tls-ca.pem"; }
    // Sets CrptBaseUrl and CrptCaFile in the settings.
    void ApplySettings() const;

private:
    TempDir FDir;
    TestCa FTlsCa;
    std::unique_ptr<TCrptEmulator> FApi;
};

}  // namespace qortest
