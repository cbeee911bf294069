#pragma once
// OpenSSL objects owned by std::unique_ptr, the library's error queue as text, and the
// GOST engine (GOST R 34.10-2012 keys, GOST R 34.11-2012 digests) loaded once per process.
#ifndef OPENSSL_SUPPRESS_DEPRECATED
#define OPENSSL_SUPPRESS_DEPRECATED  // the GOST algorithms come as an engine
#endif
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <string>

namespace ossl {

template <auto Free>
struct TDeleter {
    template <typename T>
    void operator()(T* p) const {
        Free(p);
    }
};

using TBio = std::unique_ptr<BIO, TDeleter<BIO_free_all>>;
using TX509 = std::unique_ptr<X509, TDeleter<X509_free>>;
using TPKey = std::unique_ptr<EVP_PKEY, TDeleter<EVP_PKEY_free>>;
using TPKeyCtx = std::unique_ptr<EVP_PKEY_CTX, TDeleter<EVP_PKEY_CTX_free>>;
using TCms = std::unique_ptr<CMS_ContentInfo, TDeleter<CMS_ContentInfo_free>>;
using TPkcs12 = std::unique_ptr<PKCS12, TDeleter<PKCS12_free>>;
using TStore = std::unique_ptr<X509_STORE, TDeleter<X509_STORE_free>>;
using TStoreCtx = std::unique_ptr<X509_STORE_CTX, TDeleter<X509_STORE_CTX_free>>;
using TName = std::unique_ptr<X509_NAME, TDeleter<X509_NAME_free>>;
using TExtension = std::unique_ptr<X509_EXTENSION, TDeleter<X509_EXTENSION_free>>;

struct TX509StackFree {
    void operator()(STACK_OF(X509) * s) const { sk_X509_pop_free(s, X509_free); }
};
using TX509Stack = std::unique_ptr<STACK_OF(X509), TX509StackFree>;

// The library's queued errors, joined by "; " (and the queue emptied); `fallback` when
// none are queued.
std::string LastErrors(const std::string& fallback);

// Loads the GOST engine and makes its algorithms available to every OpenSSL call of the
// process; false when the engine is not installed (GOST keys then cannot be read).
bool EnsureGostEngine();

// The digest a key signs with: GOST R 34.11-2012 of the key's length for GOST R 34.10-2012
// keys, GOST R 34.11-94 for GOST R 34.10-2001 keys, SHA-256 for every other kind.
const EVP_MD* DigestForKey(EVP_PKEY* key);

std::string ToDer(X509* cert);
// PEM text of a certificate.
std::string ToPem(X509* cert);

}  // namespace ossl
