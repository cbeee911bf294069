/*
 * Starts the CRPT emulator over TLS, using a server certificate from its own EC test CA written
 * into a temporary folder, and trusting the signers' CA. ApplySettings then points the settings at
 * its URL and at that CA file.
 */
#include "EmulatedCrpt.h"

#include "uCommon.h"

namespace qortest {

EmulatedCrpt::EmulatedCrpt(const TestStore& signers) : FTlsCa(KeyKind::Ec, "CRPT TLS CA") {
    WriteServerCert(FTlsCa, FDir.Path());
    WriteCertPem(TlsCaFile(), FTlsCa.Cert.get());
    TCrptEmulatorOptions options;
    options.CertFile = FDir.Path() / "cert.pem";
    options.KeyFile = FDir.Path() / "key.pem";
    options.TrustedCaFiles = {signers.CaFile().string()};
    FApi = std::make_unique<TCrptEmulator>(options);
}

void EmulatedCrpt::ApplySettings() const {
    SetSettingProperty("CrptBaseUrl", FApi->BaseUrl());
    SetSettingProperty("CrptCaFile", TlsCaFile().string());
}

}  // namespace qortest
