/*
 * Builds test keys and X.509 certificates through the OpenSSL API, writes them as PEM or PKCS#12
 * files, and checks CMS signatures with the openssl command-line tool. MakeKey supplies keys,
 * MakeCert turns a CertSpec into a signed certificate, and TestCa pairs a self-signed CA with an
 * Issue path that stamps serial numbers on the certificates it signs. TestStore points
 * QOREGAIS_CERT_STORE at its temporary folder while it lives and fills that folder with the CA's
 * PEM, .p12 files and .pin files. OpenSSL failures throw std::runtime_error carrying the library's
 * queued error text.
 */
#include "TestCerts.h"

#include <openssl/ec.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <sys/wait.h>
#include <atomic>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace qortest {

namespace {

// Appends OpenSSL's queued error text to the step that failed, so the thrown message names both.
[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error(what + ": " + ossl::LastErrors("failed"));
}

struct TFileClose {
    void operator()(FILE* f) const { fclose(f); }
};
// Throws rather than returning null; the deleter closes the file when the pointer leaves the
// caller's scope, after the write.
std::unique_ptr<FILE, TFileClose> OpenForWrite(const std::filesystem::path& file) {
    std::unique_ptr<FILE, TFileClose> f(fopen(file.c_str(), "wb"));
    if (!f) throw std::runtime_error("cannot write " + file.string());
    return f;
}

void AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // With no issuer the certificate stands as its own issuer, so extension values are built
    // against itself when it is self-signed.
    X509V3_set_ctx(&ctx, issuer ? issuer : cert, cert, nullptr, nullptr, 0);
    ossl::TExtension ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str()));
    // A value that OpenSSL's config syntax rejects, or a failed append, throws with the value
    // text.
    if (!ext || !X509_add_ext(cert, ext.get(), -1)) Fail("extension " + value);
}

}  // namespace

ossl::TPKey MakeKey(KeyKind kind) {
    if (kind == KeyKind::Rsa) return ossl::TPKey(EVP_RSA_gen(2048));
    if (kind == KeyKind::Ec) return ossl::TPKey(EVP_EC_gen("prime256v1"));
    // Any kind other than Rsa and Ec is taken as GOST and needs the engine loaded first.
    if (!ossl::EnsureGostEngine()) throw std::runtime_error("the GOST engine is not installed");
    // Gost256 picks the 256-bit algorithm; every other GOST kind falls to the 512-bit one.
    const int nid =
        kind == KeyKind::Gost256 ? NID_id_GostR3410_2012_256 : NID_id_GostR3410_2012_512;
    ossl::TPKeyCtx ctx(EVP_PKEY_CTX_new_id(nid, nullptr));
    // Parameter set A is chosen by a string control before generation; any step returning zero or
    // less throws.
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) <= 0 ||
        EVP_PKEY_CTX_ctrl_str(ctx.get(), "paramset", "A") <= 0)
        Fail("GOST key parameters");
    EVP_PKEY* key = nullptr;
    if (EVP_PKEY_keygen(ctx.get(), &key) <= 0) Fail("GOST key");
    return ossl::TPKey(key);
}

ossl::TX509 MakeCert(const CertSpec& spec, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey) {
    ossl::TX509 cert(X509_new());
    // Version field 2 means X.509 v3, which the extensions added below require.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), spec.Serial);
    // Validity is relative to now, in seconds: FromDays -30 gives -2592000, a start thirty days
    // back.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), long(spec.FromDays) * 86400);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), long(spec.ToDays) * 86400);
    X509_NAME* name = X509_get_subject_name(cert.get());
    // Attributes are appended in the order given, so the spec's order becomes the subject's order;
    // an unknown field name throws.
    for (const auto& [field, value] : spec.Subject) {
        if (!X509_NAME_add_entry_by_txt(name, field.c_str(), MBSTRING_UTF8,
                                        reinterpret_cast<const unsigned char*>(value.c_str()), -1,
                                        -1, 0))
            Fail("subject " + field);
    }
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
    X509_set_pubkey(cert.get(), key);
    if (spec.IsCa) {
        AddExtension(cert.get(), issuer, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(cert.get(), issuer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        AddExtension(cert.get(), issuer, NID_basic_constraints, "CA:FALSE");
    }
    AddExtension(cert.get(), issuer, NID_subject_key_identifier, "hash");
    if (!spec.DnsNames.empty()) {
        std::string san = "IP:127.0.0.1";
        for (const auto& dns : spec.DnsNames) san += ",DNS:" + dns;
        AddExtension(cert.get(), issuer, NID_subject_alt_name, san);
    }
    // The issuer's key signs when one is given, otherwise the certificate's own key.
    EVP_PKEY* signer = issuerKey ? issuerKey : key;
    if (X509_sign(cert.get(), signer, ossl::DigestForKey(signer)) <= 0)
        Fail("certificate signature");
    return cert;
}

void WriteCertPem(const std::filesystem::path& file, X509* cert) {
    auto f = OpenForWrite(file);
    if (!PEM_write_X509(f.get(), cert)) Fail("PEM certificate");
}

void WriteKeyPem(const std::filesystem::path& file, EVP_PKEY* key) {
    auto f = OpenForWrite(file);
    if (!PEM_write_PrivateKey(f.get(), key, nullptr, nullptr, 0, nullptr, nullptr)) Fail("PEM key");
}

void WriteP12(const std::filesystem::path& file, X509* cert, EVP_PKEY* key, const std::string& pin,
              bool bEncryptCert) {
    // Passing -1 as the certificate's algorithm leaves the certificate bag unencrypted while the
    // key stays PIN-protected; the zeros take OpenSSL's defaults, and "signer" is the friendly
    // name.
    std::unique_ptr<PKCS12, ossl::TDeleter<PKCS12_free>> p12(PKCS12_create(
        pin.c_str(), "signer", key, cert, nullptr, 0, bEncryptCert ? 0 : -1, 0, 0, 0));
    if (!p12) Fail("PKCS#12");
    auto f = OpenForWrite(file);
    if (!i2d_PKCS12_fp(f.get(), p12.get())) Fail("PKCS#12 file");
}

// Valid from 30 days back to about ten years ahead, self-signed by the key made in the
// initializer.
TestCa::TestCa(KeyKind kind, const std::string& name) : Key(MakeKey(kind)) {
    CertSpec spec;
    spec.Subject = {{"C", "RU"}, {"O", "QorEgais Tests"}, {"CN", name}};
    spec.IsCa = true;
    spec.FromDays = -30;
    spec.ToDays = 3650;
    Cert = MakeCert(spec, Key.get());
}

ossl::TX509 TestCa::Issue(const CertSpec& spec, EVP_PKEY* key) const {
    // One counter for every CA in the process; the atomic increment keeps numbers distinct across
    // threads, the first being 1001.
    static std::atomic<long> serial{1000};
    CertSpec s = spec;
    // Serial 1 is the spec's default and is treated as unset, so it is replaced; any other serial
    // is kept.
    if (s.Serial == 1) s.Serial = ++serial;
    return MakeCert(s, key, Cert.get(), Key.get());
}

void WriteServerCert(const TestCa& ca, const std::filesystem::path& dir) {
    // Always an EC key, whatever kind the CA has.
    ossl::TPKey key = MakeKey(KeyKind::Ec);
    CertSpec spec;
    spec.Subject = {{"CN", "localhost"}};
    spec.DnsNames = {"localhost"};
    ossl::TX509 cert = ca.Issue(spec, key.get());
    WriteCertPem(dir / "cert.pem", cert.get());
    WriteKeyPem(dir / "key.pem", key.get());
}

TestStore::TestStore(KeyKind caKind) : FCa(caKind) {
    // Saved before overwriting so the destructor can put it back; unset stays unset.
    if (const char* old = std::getenv("QOREGAIS_CERT_STORE")) FOld = old;
    // FDir is declared before FCa, so the folder exists by now; the CA certificate then goes in as
    // ca.pem.
    setenv("QOREGAIS_CERT_STORE", FDir.Path().c_str(), 1);
    WriteCertPem(CaFile(), FCa.Cert.get());
}

TestStore::~TestStore() {
    // Runs before FDir is destroyed, so the variable stops pointing at the folder before the
    // folder is removed.
    if (FOld)
        setenv("QOREGAIS_CERT_STORE", FOld->c_str(), 1);
    else
        unsetenv("QOREGAIS_CERT_STORE");
}

std::string TestStore::Add(const std::string& name, KeyKind kind, const CertSpec& spec,
                           const std::string& pin, bool bEncryptCert) {
    ossl::TPKey key = MakeKey(kind);
    ossl::TX509 cert = FCa.Issue(spec, key.get());
    WriteP12(FDir.Path() / (name + ".p12"), cert.get(), key.get(), pin, bEncryptCert);
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    // SHA-1 of the DER encoding is 20 bytes, giving 40 upper-case hex characters.
    X509_digest(cert.get(), EVP_sha1(), md, &n);
    std::string hex;
    for (unsigned i = 0; i < n; ++i) {
        char b[3];
        snprintf(b, sizeof b, "%02X", md[i]);
        hex += b;
    }
    return hex;
}

void TestStore::StorePin(const std::string& name, const std::string& pin, unsigned mode) {
    const auto file = FDir.Path() / (name + ".pin");
    WriteFile(file, pin);
    // The mode's bits are used directly as permissions and replace the file's: 0600 leaves read
    // and write for the owner only.
    std::filesystem::permissions(file, static_cast<std::filesystem::perms>(mode));
}

CertSpec QualifiedSpec(const std::string& organisation, const std::string& innLe,
                       const std::string& inn) {
    CertSpec spec;
    // CN comes last; innLe and inn are placed unchanged into the two dotted-OID attributes after
    // them.
    spec.Subject = {{"C", "RU"},
                    {"ST", "77 г. Москва"},
                    {"L", "Москва"},
                    {"street", "ул. Тверская, д. 1"},
                    {"O", organisation},
                    {"title", "Генеральный директор"},
                    {"SN", "Иванов"},
                    {"GN", "Иван Петрович"},
                    {"emailAddress", "ivanov@example.ru"},
                    {"1.2.643.100.1", "1027700000000"},
                    {"1.2.643.100.4", innLe},
                    {"1.2.643.3.131.1.1", inn},
                    {"CN", organisation}};
    return spec;
}

std::string FromBase64(const std::string& text) {
    // Base64 decodes to at most three quarters of its length, so a buffer of the text's size
    // suffices.
    std::string out(text.size(), '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    // Invalid input returns an empty string, the same as empty input.
    if (n < 0) return "";
    size_t len = static_cast<size_t>(n);
    // EVP_DecodeBlock counts the padding as zero bytes.
    if (!text.empty() && text.back() == '=') --len;
    // A four-character block ending in two '=' decodes as 3 bytes and is trimmed to 1.
    if (text.size() > 1 && text[text.size() - 2] == '=') --len;
    out.resize(len);
    return out;
}

CmsVerification VerifyCms(const std::string& signature, const std::filesystem::path& caFile) {
    TempDir dir;
    // A first byte of 0x30, the DER SEQUENCE tag, marks raw DER; anything else is decoded from
    // Base64 first.
    const bool bDer = !signature.empty() && static_cast<unsigned char>(signature[0]) == 0x30;
    WriteFile(dir.Path() / "sig.der", bDer ? signature : FromBase64(signature));
    const std::string cmd = "openssl cms -verify -engine gost -binary -inform DER -in '" +
                            (dir.Path() / "sig.der").string() + "' -CAfile '" + caFile.string() +
                            "' -out '" + (dir.Path() / "content").string() + "' 2>'" +
                            (dir.Path() / "err").string() + "'";
    CmsVerification v;
    const int rc = std::system(cmd.c_str());
    // A tool that did not exit normally reports -1.
    v.ExitCode = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    // Content is read only if the tool created the file; the error text is always read, and dir
    // removes every file on return.
    if (std::filesystem::exists(dir.Path() / "content"))
        v.Content = ReadFile(dir.Path() / "content");
    v.Output = ReadFile(dir.Path() / "err");
    return v;
}

}  // namespace qortest
