/*
 * Exercises signing with file-based key containers. Each test places a container folder under the
 * test store, either a copied public test container or one freshly written, then lists
 * certificates with GetCertList and signs with CreateSign using a thumbprint and a PIN. Verify
 * checks the Base64 CMS result independently through OpenSSL against a trust anchor, optionally at
 * a fixed time. The fixture resets sign options and the last certificate error before each test.
 * Failures are read back from iLastCertErrorCode and sLastCertErrorInfo.
 */
#include <gtest/gtest.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <filesystem>
#include <optional>

#include "KeyContainerFiles.h"
#include "TestCerts.h"
#include "TestSupport.h"
#include "uCryptoPro.h"
#include "uKeyContainer.h"

namespace fs = std::filesystem;

namespace {

using qortest::KeyKind;

// A moment inside the validity of the public test containers' certificates (2019).
constexpr time_t kWhileTheTestCertsLived = 1556000000;

// Reads the whole file, wraps it in a memory BIO and parses the first PEM certificate into an
// owning TX509. If no certificate is found, the wrapper holds null.
ossl::TX509 ReadPem(const fs::path& file) {
    const std::string pem = qortest::ReadFile(file);
    ossl::TBio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    return ossl::TX509(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

// Gives the SHA-1 digest of the certificate as uppercase hex with no separators: 20 bytes become
// 40 characters, and a byte 0xA5 becomes "A5". This is the form compared with sSignThumbprint and
// passed to CreateSign to pick a container.
std::string ThumbprintOf(X509* cert) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    X509_digest(cert, EVP_sha1(), md, &n);
    std::string out;
    for (unsigned int i = 0; i < n; ++i) {
        static const char* hex = "0123456789ABCDEF";
        // High nibble first, then low nibble, so each byte always yields exactly two characters.
        out += hex[md[i] >> 4];
        out += hex[md[i] & 15];
    }
    return out;
}

// Content is set only when CMS_verify succeeds. DigestOid is filled whenever the signature has
// exactly one signer, even if verification then fails. Error holds the reason otherwise.
struct TVerified {
    std::optional<std::string> Content;  // set when the signature verifies
    std::string DigestOid;
    std::string Error;
};

// An attached signature (its Base64 text) checked with the OpenSSL API against one
// trusted certificate (a CA or the signer's own), as at `when` (0: now).
TVerified Verify(const std::string& signature, X509* trusted, time_t when = 0) {
    TVerified v;
    const std::string der = qortest::FromBase64(signature);
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    // d2i advances p past the parsed bytes and returns null on malformed DER, which TCms then
    // holds.
    ossl::TCms cms(d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(der.size())));
    if (!cms) {
        v.Error = "not CMS";
        return v;
    }
    STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(cms.get());
    // The digest is read only for a single signer. With zero or several signers DigestOid stays
    // empty, so any comparison with an expected OID fails.
    if (sk_CMS_SignerInfo_num(signers) == 1) {
        X509_ALGOR* digest = nullptr;
        CMS_SignerInfo_get0_algs(sk_CMS_SignerInfo_value(signers, 0), nullptr, nullptr, &digest,
                                 nullptr);
        const ASN1_OBJECT* obj = nullptr;
        X509_ALGOR_get0(&obj, nullptr, nullptr, digest);
        char oid[80];
        // The last argument 1 asks for the numeric dotted form, such as "1.2.643.7.1.1.2.2", which
        // is the form listed in kTestContainers.
        OBJ_obj2txt(oid, sizeof oid, obj, 1);
        v.DigestOid = oid;
    }
    ossl::TStore store(X509_STORE_new());
    X509_STORE_add_cert(store.get(), trusted);
    // PARTIAL_CHAIN lets the trusted certificate end the chain even when it is the signer's own,
    // non-root certificate.
    X509_STORE_set_flags(store.get(), X509_V_FLAG_PARTIAL_CHAIN);
    X509_VERIFY_PARAM* param = X509_STORE_get0_param(store.get());
    // The test containers' certificates allow no S/MIME purpose; the signature is what counts.
    X509_VERIFY_PARAM_set_purpose(param, X509_PURPOSE_ANY);
    // With when left at 0 the current time applies, under which the 2019 test certificates would
    // fail as expired.
    if (when) X509_VERIFY_PARAM_set_time(param, when);
    ossl::TBio out(BIO_new(BIO_s_mem()));
    // No extra certificates are passed, so the signer's certificate must come from inside the CMS.
    // CMS_BINARY leaves the content bytes unchanged, so the NUL, CR and LF in the test data
    // survive.
    if (CMS_verify(cms.get(), nullptr, store.get(), nullptr, out.get(), CMS_BINARY) == 1) {
        char* data = nullptr;
        const long len = BIO_get_mem_data(out.get(), &data);
        v.Content = std::string(data, static_cast<size_t>(len));
    } else {
        v.Error = ossl::LastErrors("not verified");
    }
    return v;
}

class KeyContainer : public ::testing::Test {
protected:
    void SetUp() override {
        SetDefaultSignOptions();
        // URL encoding is off because Verify decodes the returned text directly as Base64.
        SignOptions.bURLEncode = false;
        ClearCertError();
    }
    // Containers are placed under Store.Folder(), and every test expects GetCertList to find them
    // there.
    qortest::TestStore Store;
};

struct TTestContainer {
    const char* Folder;
    const char* DigestOid;  // the signature's digest
};
const TTestContainer kTestContainers[] = {
    {"g2012256.000", "1.2.643.7.1.1.2.2"},  // GOST R 34.11-2012 (256)
    {"g2001.000", "1.2.643.2.2.9"},         // GOST R 34.11-94
};

TEST_F(KeyContainer, TheTestContainersAreListedAndSignWhatTheirCertificateVerifies) {
    std::string data = "Данные для подписи";
    // The length argument is needed because the literal holds a NUL; without it the appended
    // string would stop at the NUL.
    data += std::string("\0\x01\xff\r\n", 5);
    for (const TTestContainer& c : kTestContainers) {
        SCOPED_TRACE(c.Folder);
        const fs::path folder = Store.Folder() / c.Folder;
        // Each container is copied fresh and removed at the end of the iteration, so the list
        // always holds exactly one certificate.
        qortest::CopyTestContainer(c.Folder, folder);
        const ossl::TX509 cert = ReadPem(folder / "cert.pem");
        const std::string thumbprint = ThumbprintOf(cert.get());

        TCertList list = GetCertList(false);
        ASSERT_EQ(list.size(), 1u) << sLastCertErrorInfo;
        EXPECT_EQ(list[0].sSignThumbprint, thumbprint);
        EXPECT_EQ(list[0].sCertOwnerName, "user");
        EXPECT_EQ(GetCertOwnerInfo(list[0], "Организация"), "user");
        EXPECT_FALSE(list[0].bIsValid);  // expired in 2019, issued by an unknown CA

        const std::string sign = CreateSign(data, thumbprint, "1");
        ASSERT_NE(sign, "") << sLastCertErrorInfo;
        EXPECT_EQ(iLastCertErrorCode, 0);
        // The signer's own certificate is the trust anchor, and the time is set inside its
        // validity so that expiry does not mask the signature check.
        const TVerified v = Verify(sign, cert.get(), kWhileTheTestCertsLived);
        EXPECT_EQ(v.Content, data) << v.Error;
        EXPECT_EQ(v.DigestOid, c.DigestOid);

        // A wrong PIN is the PKCS#12 file's wrong PIN, and signs nothing.
        ClearCertError();
        EXPECT_EQ(CreateSign(data, thumbprint, "7319"), "");
        EXPECT_EQ(iLastCertErrorCode, CR_LIB_EXCEPTION);
        // The message must mention the key not being opened and the folder, but it must not echo
        // the PIN that was given.
        EXPECT_NE(sLastCertErrorInfo.find(kKeyNotOpened), std::string::npos) << sLastCertErrorInfo;
        EXPECT_NE(sLastCertErrorInfo.find(c.Folder), std::string::npos);
        EXPECT_EQ(sLastCertErrorInfo.find("7319"), std::string::npos);

        // Without a PIN, the stored one: only when no one else may read it.
        ClearCertError();
        // The stored PIN sits beside the folder, in "<folder>.pin". When it is group-readable it
        // is refused and signing returns "". When it is readable only by the owner, the same empty
        // PIN signs.
        qortest::WriteFile(folder.string() + ".pin", "1\n");
        fs::permissions(folder.string() + ".pin", fs::perms::owner_read | fs::perms::group_read);
        EXPECT_EQ(CreateSign(data, thumbprint, ""), "");
        fs::permissions(folder.string() + ".pin", fs::perms::owner_read);
        const std::string stored = CreateSign(data, thumbprint, "");
        EXPECT_EQ(Verify(stored, cert.get(), kWhileTheTestCertsLived).Content, data)
            << sLastCertErrorInfo;
        // Both the folder and the .pin file are removed, so the next container is the only one
        // listed.
        fs::remove_all(folder);
        fs::remove(folder.string() + ".pin");
    }
}

TEST_F(KeyContainer, ACertificateBesideTheContainerStandsInForTheHeaders) {
    const fs::path folder = Store.Folder() / "g2012256.000";
    qortest::CopyTestContainer("g2012256.000", folder);
    // With the header's certificate gone, only certificate files beside the container remain to
    // identify it.
    qortest::DropHeaderCertificate(folder);
    const ossl::TX509 cert = ReadPem(folder / "cert.pem");
    // Another key's certificate, first in name order: the public key decides.
    fs::copy_file(qortest::CryptoProTestData() / "g2001.000" / "cert.pem", folder / "a_other.cer");

    TCertList list = GetCertList(false);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].sSignThumbprint, ThumbprintOf(cert.get()));
    const std::string sign = CreateSign("x", list[0].sSignThumbprint, "1");
    EXPECT_EQ(Verify(sign, cert.get(), kWhileTheTestCertsLived).Content, "x") << sLastCertErrorInfo;

    // No certificate at all: nothing to list, nothing to sign with.
    fs::remove(folder / "cert.pem");
    EXPECT_TRUE(GetCertList(false).empty());
    // A thumbprint that matched before now finds no certificate, and the exact error text is
    // checked.
    EXPECT_EQ(CreateSign("x", ThumbprintOf(cert.get()), "1"), "");
    EXPECT_EQ(sLastCertErrorInfo, "Не найден сертификат для создания подписи");
}

TEST_F(KeyContainer, DamagedFilesAreRefusedNamingTheFile) {
    const ossl::TX509 cert = ReadPem(qortest::CryptoProTestData() / "g2012256.000" / "cert.pem");
    const std::string thumbprint = ThumbprintOf(cert.get());
    // Each case pairs a label with a function that turns a file's original bytes into damaged
    // ones.
    struct Damage {
        const char* name;
        std::string (*apply)(const std::string&);
    } damages[] = {
        {"cut in half", [](const std::string& s) { return s.substr(0, s.size() / 2); }},
        {"cut to two bytes", [](const std::string& s) { return s.substr(0, 2); }},
        {"empty", [](const std::string&) { return std::string(); }},
        {"a length past the end",
         [](const std::string& s) { return std::string("\x30\x84\x7f\xff\xff\xff", 6) + s; }},
        {"a length of too many bytes",
         [](const std::string& s) { return std::string("\x30\x89", 2) + s; }},
        {"no end of an indefinite length",
         [](const std::string& s) { return std::string("\x30\x80", 2) + s; }},
        {"not a SEQUENCE", [](const std::string& s) { return "\x04" + s.substr(1); }},
        {"nested too deep",
         [](const std::string&) {
             std::string s;
             // Forty nested indefinite-length SEQUENCE headers with no content and no end markers.
             for (int i = 0; i < 40; ++i) s += std::string("\x30\x80", 2);
             return s;
         }},
    };
    for (const char* file : {"primary.key", "masks.key", "header.key"}) {
        for (const Damage& d : damages) {
            SCOPED_TRACE(std::string(file) + ", " + d.name);
            const fs::path folder = Store.Folder() / "g2012256.000";
            qortest::CopyTestContainer("g2012256.000", folder);
            // The second copies are removed so that a fallback to them cannot hide the damage (see
            // TheSecondCopyStandsInForADamagedFirst).
            fs::remove(folder / "primary2.key");
            fs::remove(folder / "masks2.key");
            qortest::WriteFile(folder / file, d.apply(qortest::ReadFile(folder / file)));
            ClearCertError();
            const TCertList list = GetCertList(false);
            if (std::string(file) == "header.key") {
                EXPECT_TRUE(list.empty());
                EXPECT_EQ(CreateSign("x", thumbprint, "1"), "");
                EXPECT_EQ(iLastCertErrorCode, CR_LIB_ERROR);
            } else {
                ASSERT_EQ(list.size(), 1u);
                EXPECT_EQ(CreateSign("x", thumbprint, "1"), "");
                EXPECT_EQ(iLastCertErrorCode, CR_LIB_EXCEPTION);
                EXPECT_NE(sLastCertErrorInfo.find(std::string("g2012256.000: ") + file),
                          std::string::npos)
                    << sLastCertErrorInfo;
            }
            fs::remove_all(folder);
        }
    }
}

TEST_F(KeyContainer, TheSecondCopyStandsInForADamagedFirst) {
    const fs::path folder = Store.Folder() / "g2001.000";
    qortest::CopyTestContainer("g2001.000", folder);
    const ossl::TX509 cert = ReadPem(folder / "cert.pem");
    // primary.key becomes a few bytes that are not a key, while primary2.key stays intact, and
    // signing still succeeds with PIN "1".
    qortest::WriteFile(folder / "primary.key", "\x30\x05\x04\x03");
    const std::string sign = CreateSign("x", ThumbprintOf(cert.get()), "1");
    EXPECT_EQ(Verify(sign, cert.get(), kWhileTheTestCertsLived).Content, "x") << sLastCertErrorInfo;
    // A wrong PIN opens neither copy.
    EXPECT_EQ(CreateSign("x", ThumbprintOf(cert.get()), "2"), "");
    EXPECT_NE(sLastCertErrorInfo.find(kKeyNotOpened), std::string::npos);
}

TEST_F(KeyContainer, ReadsBerOfIndefiniteLengthAndOnlyTheFirstElement) {
    const fs::path folder = Store.Folder() / "g2012256.000";
    qortest::CopyTestContainer("g2012256.000", folder);
    // Each file's outer SEQUENCE made indefinite, with bytes after it.
    for (const char* file : {"header.key", "masks.key", "primary.key"}) {
        const std::string der = qortest::ReadFile(folder / file);
        // ReadBer at offset 0 gives the root element's content offset and length. Only that
        // content is rewrapped with an indefinite-length header and a two-byte end-of-contents
        // marker, followed by trailing junk that must be ignored.
        const keycontainer::TBer root = keycontainer::ReadBer(der, 0);
        qortest::WriteFile(folder / file, std::string("\x30\x80", 2) +
                                              der.substr(root.Content, root.Length) +
                                              std::string("\0\0", 2) + "trailing bytes");
    }
    const ossl::TX509 cert = ReadPem(folder / "cert.pem");
    ASSERT_EQ(GetCertList(false).size(), 1u);
    const std::string sign = CreateSign("x", ThumbprintOf(cert.get()), "1");
    EXPECT_EQ(Verify(sign, cert.get(), kWhileTheTestCertsLived).Content, "x") << sLastCertErrorInfo;
}

// Keys made now, of both sizes of GOST R 34.10-2012 (the 512-bit one on tc26 paramSetA,
// signing with GOST R 34.11-2012 (512)), in containers written in the same format: valid
// certificates of the test CA, listed as valid and signing what verifies.
TEST_F(KeyContainer, ContainersOfBothKeySizesSign) {
    struct Case {
        KeyKind kind;
        const char* digestOid;
    } cases[] = {{KeyKind::Gost256, "1.2.643.7.1.1.2.2"}, {KeyKind::Gost512, "1.2.643.7.1.1.2.3"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.digestOid);
        // A new key of the given size gets a certificate issued by the store's test CA, so it
        // verifies at the current time without a fixed date.
        ossl::TPKey key = qortest::MakeKey(c.kind);
        ossl::TX509 cert = Store.Ca().Issue(
            qortest::QualifiedSpec("ООО Ромашка", "7701000001", "770100000101"), key.get());
        const fs::path folder = Store.Folder() / "fresh.000";
        // The container is written with PIN "5150". The last argument is true only for the 512-bit
        // key.
        qortest::WriteKeyContainer(folder, key.get(), cert.get(), "5150",
                                   c.kind == KeyKind::Gost512);
        const TCertList list = GetCertList(true);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].sSignThumbprint, ThumbprintOf(cert.get()));
        const std::string sign = CreateSign("challenge", list[0].sSignThumbprint, "5150");
        // The CA certificate is the anchor and no time is given, so the current validity of the
        // fresh certificate is checked.
        const TVerified v = Verify(sign, Store.Ca().Cert.get());
        EXPECT_EQ(v.Content, "challenge") << v.Error << sLastCertErrorInfo;
        EXPECT_EQ(v.DigestOid, c.digestOid);
        // A prefix of the right PIN must not open the key.
        EXPECT_EQ(CreateSign("challenge", list[0].sSignThumbprint, "515"), "");
        fs::remove_all(folder);
    }
}

}  // namespace
