/*
 * Reads the certificate store folder, which holds PKCS#12 files and key container folders, through
 * OpenSSL with its GOST engine, and signs with the stored keys. OpenStore is the common starting
 * point: it lists the store's entries, reads each certificate without its key, and checks its
 * chain against the system CA store plus the folder's own CA files. GetCertInfo turns an entry
 * into a TCertInfoRecord and GetCertList filters those records. CreateSign finds an entry by SHA-1
 * thumbprint, opens its key with a given or stored PIN, and builds a CAdES-BES signature. Errors
 * that are not thrown are left in this thread's iLastCertErrorCode and sLastCertErrorInfo, while
 * the global SignOptions shape what CreateSign returns.
 */
#include "uCryptoPro.h"

#include <openssl/err.h>
#include <openssl/ess.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>

#include "uKeyContainer.h"
#include "uLogger.h"

// A single instance shared by all threads. Callers set its members before CreateSign, and
// SetDefaultSignOptions resets them to the defaults.
TSignOptions SignOptions;
// Kept per thread, so one thread's signing never sees another's error. ClearCertError resets both
// values.
thread_local int iLastCertErrorCode = 0;
thread_local std::string sLastCertErrorInfo;

void SetDefaultSignOptions() {
    SignOptions = TSignOptions{};
}

void SetCertError(int iErrorCode, const std::string& sErrorInfo) {
    iLastCertErrorCode = iErrorCode;
    sLastCertErrorInfo = sErrorInfo;
}

void ClearCertError() {
    SetCertError(0, "");
}

namespace fs = std::filesystem;

namespace {

const char* const kNoCertificate = "Не найден сертификат для создания подписи";
const char* const kNoObject = "Сертификат не предоставлен";

std::string ReadWholeFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Upper-case hex, two digits per byte: the bytes 0x0A, 0xFF give "0AFF".
std::string Hex(const unsigned char* p, size_t n) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

// SHA-1 over the whole DER certificate, as upper-case hex; empty if the digest fails.
std::string Thumbprint(X509* cert) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (!X509_digest(cert, EVP_sha1(), md, &n)) return "";
    return Hex(md, n);
}

std::string SerialHex(X509* cert) {
    const ASN1_INTEGER* serial = X509_get0_serialNumber(cert);
    // The serial number's stored content bytes, in order, as hex.
    return Hex(serial->data, static_cast<size_t>(serial->length));
}

TDateTime ToDateTime(const ASN1_TIME* t) {
    struct tm tmUtc = {};
    // A time OpenSSL cannot parse gives a default TDateTime. Otherwise the UTC time is turned into
    // seconds with timegm and then into local time.
    if (!ASN1_TIME_to_tm(t, &tmUtc)) return TDateTime{};
    const time_t when = timegm(&tmUtc);
    struct tm local = {};
    localtime_r(&when, &local);
    return EncodeDateTime({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                           local.tm_min, local.tm_sec, 0});
}

// The key a Russian qualified certificate's attribute is read by.
std::string AttributeKey(const ASN1_OBJECT* obj) {
    static const std::map<int, const char*> byNid = {
        {NID_commonName, "CN"},        {NID_surname, "SN"},
        {NID_givenName, "G"},          {NID_title, "T"},
        {NID_organizationName, "O"},   {NID_organizationalUnitName, "OU"},
        {NID_localityName, "L"},       {NID_stateOrProvinceName, "S"},
        {NID_countryName, "C"},        {NID_streetAddress, "STREET"},
        {NID_pkcs9_emailAddress, "E"},
    };
    static const std::map<std::string, const char*> byOid = {
        {"1.2.643.3.131.1.1", "ИНН"}, {"1.2.643.100.4", "ИНН ЮЛ"}, {"1.2.643.100.1", "ОГРН"},
        {"1.2.643.100.5", "ОГРНИП"},  {"1.2.643.100.3", "СНИЛС"},
    };
    // An attribute is looked up by NID first, then by its dotted OID text. An unknown attribute
    // keeps that dotted text as its key, written into the 128-byte buffer by OBJ_obj2txt in
    // numeric form.
    auto n = byNid.find(OBJ_obj2nid(obj));
    if (n != byNid.end()) return n->second;
    char oid[128];
    OBJ_obj2txt(oid, sizeof oid, obj, 1);
    auto o = byOid.find(oid);
    return o != byOid.end() ? o->second : oid;
}

std::string EntryText(const X509_NAME_ENTRY* e) {
    unsigned char* utf8 = nullptr;
    const int len = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(e));
    // A value that cannot be converted to UTF-8 becomes empty; it is not an error.
    if (len < 0) return "";
    std::string s(reinterpret_cast<char*>(utf8), static_cast<size_t>(len));
    OPENSSL_free(utf8);
    return s;
}

// "KEY=value" pairs, most specific first; a value holding ", " or a double quote is
// quoted with its inner quotes doubled.
std::string NameText(const X509_NAME* name) {
    std::string out;
    // Walks the entries from last to first. A value such as Org, "X" is written as "Org, ""X""",
    // which GetCertOwnerInfo reads back as the original value.
    for (int i = X509_NAME_entry_count(name) - 1; i >= 0; --i) {
        const X509_NAME_ENTRY* e = X509_NAME_get_entry(name, i);
        std::string value = EntryText(e);
        if (value.find(", ") != std::string::npos || value.find('"') != std::string::npos) {
            std::string quoted = "\"";
            for (char c : value) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
            value = quoted + "\"";
        }
        if (!out.empty()) out += ", ";
        out += AttributeKey(X509_NAME_ENTRY_get_object(e)) + "=" + value;
    }
    return out;
}

std::string FirstEntry(const X509_NAME* name, int nid) {
    const int i = X509_NAME_get_index_by_NID(name, nid, -1);
    return i < 0 ? "" : EntryText(X509_NAME_get_entry(name, i));
}

// CAPICOM's simple name: the common name, else the first of OU, O, e-mail.
std::string SimpleName(const X509_NAME* name) {
    for (int nid : {NID_commonName, NID_organizationalUnitName, NID_organizationName,
                    NID_pkcs9_emailAddress}) {
        std::string s = FirstEntry(name, nid);
        if (!s.empty()) return s;
    }
    return "";
}

std::string AltName(X509* cert, int type) {
    auto* names =
        static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
    std::string out;
    // Stops at the first alternative name of the wanted type, reading its ia5 member for both DNS
    // and e-mail names. GENERAL_NAMES_free accepts the null pointer returned when the extension is
    // absent.
    for (int i = 0; names && i < sk_GENERAL_NAME_num(names) && out.empty(); ++i) {
        const GENERAL_NAME* g = sk_GENERAL_NAME_value(names, i);
        if (g->type == type) {
            const ASN1_STRING* s = g->d.ia5;
            out.assign(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)),
                       static_cast<size_t>(ASN1_STRING_length(s)));
        }
    }
    GENERAL_NAMES_free(names);
    return out;
}

// The stored PIN in a ".pin" file, when only its owner may read it.
std::string ReadPinFile(const fs::path& pinFile) {
    struct stat st = {};
    // Any group or other permission bit makes the file ignored: modes 0600 and 0400 are accepted,
    // 0640 is not. A failed stat is also ignored. Trailing CR and LF are trimmed, so a PIN written
    // with a line break still works.
    if (stat(pinFile.c_str(), &st) != 0 || (st.st_mode & (S_IRWXG | S_IRWXO)) != 0) return "";
    std::string pin = ReadWholeFile(pinFile);
    while (!pin.empty() && (pin.back() == '\n' || pin.back() == '\r')) pin.pop_back();
    return pin;
}

fs::path Pkcs12PinFile(const fs::path& file) {
    fs::path pinFile = file;
    // "key.p12" becomes "key.pin".
    pinFile.replace_extension(".pin");
    return pinFile;
}

ossl::TPkcs12 ReadPkcs12(const fs::path& file) {
    const std::string der = ReadWholeFile(file);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    // A file that is not DER PKCS#12 gives a null TPkcs12, which callers check for.
    return ossl::TPkcs12(d2i_PKCS12(nullptr, &p, static_cast<long>(der.size())));
}

struct TSafeBagsFree {
    void operator()(STACK_OF(PKCS12_SAFEBAG) * s) const {
        sk_PKCS12_SAFEBAG_pop_free(s, PKCS12_SAFEBAG_free);
    }
};
struct TPkcs7StackFree {
    void operator()(STACK_OF(PKCS7) * s) const { sk_PKCS7_pop_free(s, PKCS7_free); }
};

// The certificate of a PKCS#12 file, read without its key: from an unencrypted bag, or
// from one encrypted with the stored PIN or no password. The one that carries a local
// key id (the key's own certificate) wins over the others.
ossl::TX509 ReadStoreCertificate(const fs::path& file) {
    ossl::EnsureGostEngine();
    ossl::TPkcs12 p12 = ReadPkcs12(file);
    if (!p12) return nullptr;
    std::unique_ptr<STACK_OF(PKCS7), TPkcs7StackFree> safes(PKCS12_unpack_authsafes(p12.get()));
    if (!safes) return nullptr;
    const std::string pin = ReadPinFile(Pkcs12PinFile(file));
    ossl::TX509 first, keyed;
    for (int i = 0; i < sk_PKCS7_num(safes.get()); ++i) {
        PKCS7* p7 = sk_PKCS7_value(safes.get(), i);
        std::unique_ptr<STACK_OF(PKCS12_SAFEBAG), TSafeBagsFree> bags;
        const int nid = OBJ_obj2nid(p7->type);
        if (nid == NID_pkcs7_data) {
            bags.reset(PKCS12_unpack_p7data(p7));
        } else if (nid == NID_pkcs7_encrypted) {
            // Tries the stored PIN first, then the empty password. An encrypted bag that neither
            // opens is skipped.
            for (const std::string& pass : {pin, std::string()}) {
                bags.reset(
                    PKCS12_unpack_p7encdata(p7, pass.c_str(), static_cast<int>(pass.size())));
                if (bags) break;
            }
        }
        for (int b = 0; bags && b < sk_PKCS12_SAFEBAG_num(bags.get()); ++b) {
            const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags.get(), b);
            if (PKCS12_SAFEBAG_get_nid(bag) != NID_certBag) continue;
            ossl::TX509 cert(PKCS12_SAFEBAG_get1_cert(bag));
            if (!cert) continue;
            // The first certificate with a local key id becomes keyed. The first certificate
            // without one is kept as a fallback, and any further certificates are dropped.
            if (!keyed && PKCS12_SAFEBAG_get0_attr(bag, NID_localKeyID))
                keyed = std::move(cert);
            else if (!first)
                first = std::move(cert);
        }
    }
    // Failed decryption attempts leave entries in OpenSSL's error queue. They are cleared here so
    // that later error reporting does not pick them up.
    ERR_clear_error();
    return keyed ? std::move(keyed) : std::move(first);
}

bool IsStoreFile(const fs::path& p, std::initializer_list<const char*> extensions) {
    std::string ext = p.extension().string();
    // The extension is compared in lower case, so ".P12" matches ".p12".
    std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
    return std::any_of(extensions.begin(), extensions.end(),
                       [&](const char* e) { return ext == e; });
}

// The store folder's files of those extensions and, with bContainers, its key container
// folders, in name order.
std::vector<fs::path> StoreFiles(std::initializer_list<const char*> extensions,
                                 bool bContainers = false) {
    std::vector<fs::path> files;
    std::error_code ec;
    // A missing or unreadable folder gives an empty list instead of an exception, because the
    // iterator is built with an error code.
    for (const auto& entry : fs::directory_iterator(CertStoreFolder(), ec))
        if ((entry.is_regular_file(ec) && IsStoreFile(entry.path(), extensions)) ||
            (bContainers && entry.is_directory(ec) && keycontainer::IsKeyContainer(entry.path())))
            files.push_back(entry.path());
    // Sorted by full path so the store is always listed in the same order.
    std::sort(files.begin(), files.end());
    return files;
}

// The system's CA store with the store folder's CA certificates added.
ossl::TStore TrustStore() {
    ossl::TStore store(X509_STORE_new());
    X509_STORE_set_default_paths(store.get());
    for (const fs::path& file : StoreFiles({".pem", ".crt", ".cer"}))
        X509_STORE_load_file(store.get(), file.c_str());
    ERR_clear_error();
    return store;
}

bool ChainVerifies(X509_STORE* store, X509* cert) {
    ossl::TStoreCtx ctx(X509_STORE_CTX_new());
    // No untrusted intermediates are supplied, so every intermediate of the chain must be in the
    // trust store for it to verify.
    if (!ctx || !X509_STORE_CTX_init(ctx.get(), store, cert, nullptr)) return false;
    const bool ok = X509_verify_cert(ctx.get()) == 1;
    ERR_clear_error();
    return ok;
}

}  // namespace

std::vector<TStoreCert> OpenStore(bool bWithUnreadable) {
    // Before any certificate is read: a GOST key read without the engine stays unusable.
    ossl::EnsureGostEngine();
    std::vector<TStoreCert> certs;
    ossl::TStore trust = TrustStore();
    for (const fs::path& file : StoreFiles({".p12", ".pfx"}, true)) {
        TStoreCert c;
        c.File = file;
        c.bContainer = fs::is_directory(file);
        if (c.bContainer) {
            try {
                c.Cert = keycontainer::ContainerCertificate(keycontainer::ReadKeyContainer(file));
                if (!c.Cert) c.Error = "no certificate in header.key nor beside it";
            } catch (const EKeyContainerError& e) {
                c.Error = e.what();
            }
        } else {
            c.Cert = ReadStoreCertificate(file);
            if (!c.Cert) c.Error = "no certificate readable without the key's PIN";
        }
        if (!c.Cert) {
            Logger().Debug("CertStore: " + file.filename().string() +
                           ": сертификат не прочитан, файл пропущен (" + c.Error + ").");
            // Unreadable entries have a null Cert and the reason in Error. They are kept only with
            // bWithUnreadable, which the report passes.
            if (bWithUnreadable) certs.push_back(std::move(c));
            continue;
        }
        // The chain is checked only for entries whose certificate was read.
        c.bChainValid = ChainVerifies(trust.get(), c.Cert.get());
        certs.push_back(std::move(c));
    }
    return certs;
}

fs::path PinFile(const TStoreCert& entry) {
    // For PKCS#12, "a.p12" becomes "a.pin". For a container folder, ".pin" is appended rather than
    // replacing an extension, so "box.000" becomes "box.000.pin", next to the folder.
    if (!entry.bContainer) return Pkcs12PinFile(entry.File);
    fs::path pinFile = entry.File;
    pinFile += ".pin";
    return pinFile;
}

std::string StoredPin(const TStoreCert& entry) {
    return ReadPinFile(PinFile(entry));
}

ossl::TPKey OpenStoreKey(const TStoreCert& entry, const std::string& pin) {
    const std::string name = entry.File.filename().string();
    if (entry.bContainer) {
        keycontainer::TKeyContainer container;
        try {
            container = keycontainer::ReadKeyContainer(entry.File);
            ossl::TPKey key = keycontainer::OpenContainerKey(container, pin);
            // A container key that does not match the entry's certificate is refused, and the
            // OpenSSL errors from the check are cleared.
            if (entry.Cert && X509_check_private_key(entry.Cert.get(), key.get()) != 1) {
                ERR_clear_error();
                throw Exception(name + ": the key is not the certificate's (" + kKeyNotOpened +
                                ")");
            }
            return key;
        } catch (const EKeyContainerPin& e) {
            throw EStoreKeyPin(name + ": " + e.what() + " (" + kKeyNotOpened + ")");
        } catch (const EKeyContainerError& e) {
            throw Exception(name + ": " + e.what() + " (" + kKeyNotOpened + ")");
        }
    }
    ossl::TPkcs12 p12 = ReadPkcs12(entry.File);
    EVP_PKEY* rawKey = nullptr;
    X509* rawCert = nullptr;
    STACK_OF(X509)* rawCa = nullptr;
    // Any failure to read the file or to run PKCS12_parse with the PIN raises EStoreKeyPin.
    if (!p12 || !PKCS12_parse(p12.get(), pin.c_str(), &rawKey, &rawCert, &rawCa))
        throw EStoreKeyPin(ossl::LastErrors("the key cannot be opened") + " (" + kKeyNotOpened +
                           ")");
    ossl::TPKey key(rawKey);
    ossl::TX509 cert(rawCert);
    // The certificate and CA stack are held only so they are freed; only the key is returned.
    ossl::TX509Stack ca(rawCa);
    if (!key || !cert) throw Exception(name + ": the store file holds no key");
    return key;
}

namespace {

// An attached (or detached) CAdES-BES signature, DER; raises std::runtime_error.
std::string SignCades(const std::string& data, X509* cert, EVP_PKEY* key, bool bDetached) {
    const EVP_MD* md = ossl::DigestForKey(key);
    if (!md) throw std::runtime_error(ossl::LastErrors("no digest for the key"));
    // CMS_PARTIAL delays signing so the signing-certificate-v2 attribute can be added first;
    // CMS_final then computes the signature with that flag removed. CMS_BINARY keeps the data's
    // bytes unconverted.
    unsigned flags = CMS_BINARY | CMS_PARTIAL;
    if (bDetached) flags |= CMS_DETACHED;
    ossl::TCms cms(CMS_sign(nullptr, nullptr, nullptr, nullptr, flags));
    if (!cms) throw std::runtime_error(ossl::LastErrors("CMS_sign failed"));
    CMS_SignerInfo* si = CMS_add1_signer(cms.get(), cert, key, md, CMS_BINARY);
    if (!si) throw std::runtime_error(ossl::LastErrors("CMS_add1_signer failed"));
    std::unique_ptr<ESS_SIGNING_CERT_V2, ossl::TDeleter<ESS_SIGNING_CERT_V2_free>> ess(
        OSSL_ESS_signing_cert_v2_new_init(md, cert, nullptr, 1));
    unsigned char* essDer = nullptr;
    const int essLen = ess ? i2d_ESS_SIGNING_CERT_V2(ess.get(), &essDer) : -1;
    const bool bAdded =
        essLen > 0 && CMS_signed_add1_attr_by_NID(si, NID_id_smime_aa_signingCertificateV2,
                                                  V_ASN1_SEQUENCE, essDer, essLen) > 0;
    OPENSSL_free(essDer);
    if (!bAdded) throw std::runtime_error(ossl::LastErrors("signing-certificate-v2 failed"));
    ossl::TBio in(BIO_new_mem_buf(data.data(), static_cast<int>(data.size())));
    if (!in || !CMS_final(cms.get(), in.get(), nullptr, flags & ~CMS_PARTIAL))
        throw std::runtime_error(ossl::LastErrors("CMS_final failed"));
    unsigned char* der = nullptr;
    const int len = i2d_CMS_ContentInfo(cms.get(), &der);
    if (len <= 0) throw std::runtime_error(ossl::LastErrors("CMS encoding failed"));
    std::string out(reinterpret_cast<char*>(der), static_cast<size_t>(len));
    OPENSSL_free(der);
    return out;
}

}  // namespace

fs::path CertStoreFolder() {
    // Order of precedence: QOREGAIS_CERT_STORE, then XDG_DATA_HOME/qoregais/certs, then
    // HOME/.local/share/qoregais/certs, using "/" when HOME is unset. Empty variables are skipped.
    if (const char* s = std::getenv("QOREGAIS_CERT_STORE"); s && *s) return s;
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x)
        return fs::path(x) / "qoregais" / "certs";
    const char* home = std::getenv("HOME");
    return fs::path(home ? home : "/") / ".local" / "share" / "qoregais" / "certs";
}

bool GetCertInfo(const TStoreCert* cert, TCertInfoRecord& r) {
    if (!cert || !cert->Cert) {
        SetCertError(CR_LIB_NULL_OBJECT, kNoObject);
        return false;
    }
    X509* x = cert->Cert.get();
    const X509_NAME* subject = X509_get_subject_name(x);
    r.sCertOwnerName = SimpleName(subject);
    // An empty simple name, or one whose first byte is '9' or lower (a digit, punctuation or a
    // space), is replaced by the first DNS alternative name, else by the CN. UTF-8 lead bytes are
    // above 0x7F after the unsigned cast, so Cyrillic names are kept.
    if (r.sCertOwnerName.empty() || static_cast<unsigned char>(r.sCertOwnerName[0]) <= '9') {
        std::string dns = AltName(x, GEN_DNS);
        r.sCertOwnerName = dns.empty() ? FirstEntry(subject, NID_commonName) : dns;
    }
    r.sCertSourceName = SimpleName(X509_get_issuer_name(x));
    r.sCertOwnerEMail = AltName(x, GEN_EMAIL);
    if (r.sCertOwnerEMail.empty()) r.sCertOwnerEMail = FirstEntry(subject, NID_pkcs9_emailAddress);
    r.sOwnerInfo = NameText(subject);
    r.sSourceInfo = NameText(X509_get_issuer_name(x));
    r.sSignThumbprint = Thumbprint(x);
    r.sSerialNumber = SerialHex(x);
    r.dtValidFromDate = ToDateTime(X509_get0_notBefore(x));
    r.dtValidToDate = ToDateTime(X509_get0_notAfter(x));
    const TDateTime now = Now();
    // Valid means that now lies within the validity period, both ends included, and that the chain
    // verified.
    r.bIsValid = !(now > r.dtValidToDate || now < r.dtValidFromDate) && cert->bChainValid;
    return true;
}

TCertList GetCertList(bool bValidOnly) {
    ClearCertError();
    TCertList list;
    try {
        for (const TStoreCert& cert : OpenStore()) {
            TCertInfoRecord r;
            // The first entry GetCertInfo rejects ends the walk. An exception is recorded as
            // CR_LIB_EXCEPTION, and the records gathered so far are still returned.
            if (!GetCertInfo(&cert, r)) break;
            if (!bValidOnly || r.bIsValid) list.push_back(std::move(r));
        }
    } catch (const std::exception& e) {
        SetCertError(CR_LIB_EXCEPTION, e.what());
    }
    return list;
}

std::string CreateSign(const std::string& sSourceMessage, const std::string& sSignThumbprint,
                       const std::string& sKeyPin) {
    std::vector<TStoreCert> store = OpenStore();
    // Matches on a freshly computed thumbprint. The search text must be the same upper-case hex
    // without spaces; a lower-case thumbprint finds nothing.
    auto found = std::find_if(store.begin(), store.end(), [&](const TStoreCert& c) {
        return Thumbprint(c.Cert.get()) == sSignThumbprint;
    });
    if (found == store.end()) {
        SetCertError(CR_LIB_ERROR, kNoCertificate);
        return "";
    }
    // The PIN is copied so the copy can be wiped; the caller's string is left unchanged.
    std::string pin = sKeyPin;
    if (!pin.empty()) {
        // The PIN itself never reaches the log.
        Logger().Debug("CreateSign: используем пин-код \"***\"");
    } else {
        Logger().Debug("CreateSign: Используем сохраненный пин-код.");
        pin = StoredPin(*found);
    }

    std::string signature;
    try {
        ossl::TPKey key = OpenStoreKey(*found, pin);
        // The PIN copy is wiped as soon as the key is open, and again on the failure path.
        OPENSSL_cleanse(pin.data(), pin.size());
        signature = SignCades(sSourceMessage, found->Cert.get(), key.get(), SignOptions.bDetached);
    } catch (const std::exception& e) {
        OPENSSL_cleanse(pin.data(), pin.size());
        ERR_clear_error();
        SetCertError(CR_LIB_EXCEPTION, e.what());
        return "";
    }
    // With bEncodingBase64 off, the raw DER bytes are returned; otherwise the base64 text goes
    // through PrepareSign.
    if (!SignOptions.bEncodingBase64) return signature;
    return PrepareSign(StrTobase64(signature));
}

std::string PrepareSign(const std::string& sSignText) {
    std::string out;
    out.reserve(sSignText.size());
    for (char c : sSignText) {
        // With bURLEncode set, "ab+/" becomes "ab%2B%2F". With bDeleteCRLF set, every CR and LF is
        // dropped.
        if (SignOptions.bDeleteCRLF && (c == '\r' || c == '\n')) continue;
        if (SignOptions.bURLEncode && c == '+')
            out += "%2B";
        else if (SignOptions.bURLEncode && c == '/')
            out += "%2F";
        else
            out += c;
    }
    return out;
}

std::string GetCertOwnerInfo(const TCertInfoRecord& record, const std::string& sParamCode) {
    if (sParamCode.empty()) return "";
    // Maps Russian labels to attribute keys. "Имя" and "Отчество" both read G, which is split at
    // its first space below. Any other code, such as "ИНН", is used as the key itself.
    static const std::map<std::string, std::string> keys = {
        {"Фамилия", "SN"},     {"Имя", "G"},       {"Отчество", "G"},
        {"Регион", "S"},       {"Город", "L"},     {"Адрес", "STREET"},
        {"Организация", "CN"}, {"Должность", "T"}, {"email", "E"},
    };
    auto k = keys.find(sParamCode);
    const std::string wanted = k != keys.end() ? k->second : sParamCode;

    const std::string& s = record.sOwnerInfo;
    bool bEntrepreneur = false, bFound = false;
    std::string value;
    size_t pos = 0;
    // Walks the "KEY=value, KEY=value" pairs as NameText writes them, with the keys trimmed of
    // spaces.
    while (s.size() - pos >= 2) {
        const size_t eq = s.find('=', pos);
        if (eq == std::string::npos) break;
        std::string key = s.substr(pos, eq - pos);
        const size_t b = key.find_first_not_of(' ');
        key = b == std::string::npos ? "" : key.substr(b, key.find_last_not_of(' ') - b + 1);
        // Only keys read before a match count here. For "Должность" without a T entry, the whole
        // text is read, so an ОГРНИП anywhere marks an entrepreneur.
        if (key == "ОГРНИП") bEntrepreneur = true;
        size_t next;
        if (eq + 1 < s.size() && s[eq + 1] == '"') {
            // A quoted value runs to a quote followed by ", " or the end; "" is one quote.
            size_t end = eq + 2;
            std::string v;
            while (end < s.size()) {
                if (s[end] == '"' && end + 1 < s.size() && s[end + 1] == '"') {
                    v += '"';
                    end += 2;
                } else if (s[end] == '"' &&
                           (end + 1 == s.size() || s.compare(end + 1, 2, ", ") == 0)) {
                    break;
                } else {
                    v += s[end++];
                }
            }
            value = v;
            // Skips the closing quote and the ", " after it, three characters in all.
            next = end + 1 < s.size() ? end + 3 : s.size();
        } else {
            const size_t comma = s.find(", ", eq + 1);
            value =
                s.substr(eq + 1, comma == std::string::npos ? std::string::npos : comma - eq - 1);
            next = comma == std::string::npos ? s.size() : comma + 2;
        }
        if (key == wanted) {
            bFound = true;
            break;
        }
        pos = next;
    }
    if (bFound) {
        const size_t space = value.find(' ');
        // For "Иван Петрович", "Имя" gives "Иван" and "Отчество" gives "Петрович". With no space,
        // "Имя" gets the whole value and "Отчество" gets nothing.
        if (sParamCode == "Имя") return value.substr(0, space);
        if (sParamCode == "Отчество")
            return space == std::string::npos ? "" : value.substr(space + 1);
        return value;
    }
    if (bEntrepreneur && sParamCode == "Должность") return "Директор";
    return "";
}

std::string StrTobase64(const std::string& text) {
    if (text.empty()) return "";
    // Allows 4 characters per 3 bytes rounded up, plus one for the NUL that EVP_EncodeBlock
    // writes. For 5 bytes that is 4*((5+2)/3)+1 = 9, and the string is resized to the 8 characters
    // returned.
    std::string out(4 * ((text.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}
