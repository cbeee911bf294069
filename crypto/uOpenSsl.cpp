/*
 * Helpers over OpenSSL: the error queue turned into text, the GOST engine loaded once, the digest
 * chosen for a key, and certificates encoded as DER or PEM.
 */
#include "uOpenSsl.h"

#include <openssl/engine.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <mutex>

namespace ossl {

std::string LastErrors(const std::string& fallback) {
    std::string text;
    // Each code is taken off the queue, so a later call does not report it again; a text longer
    // than the buffer is cut.
    while (unsigned long code = ERR_get_error()) {
        char buf[256];
        ERR_error_string_n(code, buf, sizeof buf);
        if (!text.empty()) text += "; ";
        text += buf;
    }
    return text.empty() ? fallback : text;
}

bool EnsureGostEngine() {
    static std::once_flag once;
    static bool bLoaded = false;
    std::call_once(once, [] {
        ENGINE* e = ENGINE_by_id("gost");
        if (!e) {
            // Clearing the failed lookup's error keeps it out of the next LastErrors text.
            ERR_clear_error();
            return;
        }
        // The engine stays for the life of the process, as the algorithms it registers do.
        if (ENGINE_init(e) && ENGINE_set_default(e, ENGINE_METHOD_ALL)) bLoaded = true;
        ENGINE_free(e);  // the functional reference taken by ENGINE_init keeps it
        ERR_clear_error();
    });
    // A failed load is not retried: every later call returns false.
    return bLoaded;
}

const EVP_MD* DigestForKey(EVP_PKEY* key) {
    switch (EVP_PKEY_get_base_id(key)) {
        case NID_id_GostR3410_2012_256:
            return EVP_get_digestbynid(NID_id_GostR3411_2012_256);
        case NID_id_GostR3410_2012_512:
            return EVP_get_digestbynid(NID_id_GostR3411_2012_512);
        case NID_id_GostR3410_2001:
            return EVP_get_digestbynid(NID_id_GostR3411_94);
        default:
            return EVP_sha256();
    }
}

std::string ToDer(X509* cert) {
    unsigned char* buf = nullptr;
    const int len = i2d_X509(cert, &buf);
    if (len <= 0) return "";
    std::string der(reinterpret_cast<char*>(buf), static_cast<size_t>(len));
    // i2d_X509 allocated the buffer because buf started null; the string holds a copy of it.
    OPENSSL_free(buf);
    return der;
}

std::string ToPem(X509* cert) {
    TBio bio(BIO_new(BIO_s_mem()));
    if (!bio || !PEM_write_bio_X509(bio.get(), cert)) return "";
    char* data = nullptr;
    const long len = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(len));
}

}  // namespace ossl
