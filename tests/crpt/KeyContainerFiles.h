#pragma once
// CryptoPro key containers for the tests: the public test containers kept with the
// sources (testdata/cryptopro, see its README), and containers written here for keys and
// certificates made at test time, in the same format.
#include <filesystem>
#include <string>

#include "uOpenSsl.h"

namespace qortest {

// The folder of the public test containers (g2012256.000, g2001.000; PIN "1").
std::filesystem::path CryptoProTestData();
// A copy of one of them, named `to`.
void CopyTestContainer(const std::string& name, const std::filesystem::path& to);

// A DER element: tag, length, content.
std::string Tlv(unsigned char tag, const std::string& content);

// Writes a key container for a GOST R 34.10-2012 key and its certificate, protected by
// the PIN; the certificate goes into header.key, or beside it as cert.cer.
void WriteKeyContainer(const std::filesystem::path& folder, EVP_PKEY* key, X509* cert,
                       const std::string& pin, bool bCertInHeader = true);

// Rewrites the folder's header.key without the certificate it holds.
void DropHeaderCertificate(const std::filesystem::path& folder);

}  // namespace qortest
