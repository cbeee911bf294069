#pragma once
// Keys and certificates made at test time with the OpenSSL API: a test CA, certificates it
// issues (TLS servers, signers with GOST R 34.10-2012, RSA or EC keys), and the files the
// store folder and the TLS servers read.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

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

}  // namespace qortest
