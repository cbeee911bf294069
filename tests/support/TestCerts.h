#pragma once
// Keys and certificates made at test time with the OpenSSL API: a test CA, certificates it
// issues (TLS servers, signers with GOST R 34.10-2012, RSA or EC keys), and the files the
// store folder and the TLS servers read.
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TestSupport.h"
#include "uOpenSsl.h"

namespace qortest {

enum class KeyKind { Rsa, Ec, Gost256, Gost512 };

ossl::TPKey MakeKey(KeyKind kind);

struct CertSpec {
    // Subject attributes, least specific first, by OpenSSL's short or long name or
    // dotted OID: {"C","RU"}, {"O","..."}, {"1.2.643.3.131.1.1","7700000000"}, {"CN","..."}.
    std::vector<std::pair<std::string, std::string>> Subject;
    int FromDays = -1;  // validity, in days from now
    int ToDays = 365;
    bool IsCa = false;
    std::vector<std::string> DnsNames;  // subjectAltName DNS entries (and 127.0.0.1)
    long Serial = 1;
};

// Issued by issuer/issuerKey, or self-signed when issuer is null.
ossl::TX509 MakeCert(const CertSpec& spec, EVP_PKEY* key, X509* issuer = nullptr,
                     EVP_PKEY* issuerKey = nullptr);

void WriteCertPem(const std::filesystem::path& file, X509* cert);
void WriteKeyPem(const std::filesystem::path& file, EVP_PKEY* key);
// A PKCS#12 file of the certificate and its key, protected by `pin`; the certificate bag
// is left unencrypted unless bEncryptCert, so that the store lists it without the PIN.
void WriteP12(const std::filesystem::path& file, X509* cert, EVP_PKEY* key, const std::string& pin,
              bool bEncryptCert = false);

// A CA of the tests with its key.
struct TestCa {
    explicit TestCa(KeyKind kind = KeyKind::Rsa, const std::string& name = "QorEgais Test CA");
    ossl::TX509 Issue(const CertSpec& spec, EVP_PKEY* key) const;
    ossl::TPKey Key;
    ossl::TX509 Cert;
};

// A TLS server certificate for 127.0.0.1/localhost issued by the CA, written as PEM files
// cert.pem and key.pem in `dir`.
void WriteServerCert(const TestCa& ca, const std::filesystem::path& dir);

// A certificate store folder for as long as it lives ($QOREGAIS_CERT_STORE points at it;
// what was set before comes back at its end), with the test CA's certificate in it.
class TestStore {
public:
    explicit TestStore(KeyKind caKind = KeyKind::Gost256);
    ~TestStore();
    TestStore(const TestStore&) = delete;
    TestStore& operator=(const TestStore&) = delete;

    // Issues a certificate with a key of that kind and writes `<name>.p12` with the PIN.
    // Gives the certificate's thumbprint (SHA-1 of its DER form, upper-case hex).
    std::string Add(const std::string& name, KeyKind kind, const CertSpec& spec,
                    const std::string& pin, bool bEncryptCert = false);
    // Writes `<name>.pin` with that mode.
    void StorePin(const std::string& name, const std::string& pin, unsigned mode = 0600);

    const std::filesystem::path& Folder() const { return FDir.Path(); }
    std::filesystem::path CaFile() const { return FDir.Path() / "ca.pem"; }
    const TestCa& Ca() const { return FCa; }

private:
    TempDir FDir;
    TestCa FCa;
    std::optional<std::string> FOld;
};

// A subject like a Russian qualified certificate's: organisation, its INN (ИНН ЮЛ) and
// the signer's INN, names and e-mail; the common name is the organisation.
CertSpec QualifiedSpec(const std::string& organisation, const std::string& innLe,
                       const std::string& inn);

// What `openssl cms -verify` says of a signature (raw DER or its Base64 text), with the
// CA file as the only trust: its exit code and the content it gives out.
struct CmsVerification {
    int ExitCode = -1;
    std::string Content;
    std::string Output;  // what the tool wrote to its error stream
};
CmsVerification VerifyCms(const std::string& signature, const std::filesystem::path& caFile);
std::string FromBase64(const std::string& text);

}  // namespace qortest
