/*
 * Tests certificate listing, signing, owner-attribute parsing and base64 preparation against
 * generated test stores. Signatures and certificate fields are checked against the openssl command
 * line. A suite-wide fixture holds a store with five certificates. A test that creates its own
 * TestStore lists only that store while it lives, as the empty-store and orphan tests show.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "TestCerts.h"
#include "TestSupport.h"
#include "uCryptoPro.h"

namespace {

using qortest::KeyKind;

// Returns the command's standard output; when popen fails the pointer is null, the loop never runs
// and the result is empty.
std::string Shell(const std::string& cmd) {
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
    char buf[4096];
    size_t n;
    while (p && (n = fread(buf, 1, sizeof buf, p.get())) > 0) out.append(buf, n);
    return out;
}

// A store of four signers of every key kind and an expired certificate; file names give
// the store order.
class CertStore : public ::testing::Test {
protected:
    // Built once and shared by every test in the suite, so a test that changes S->Store must undo
    // it, as the PIN test does by removing its pin file.
    static void SetUpTestSuite() { S = new Fixture; }
    static void TearDownTestSuite() {
        delete S;
        S = nullptr;
    }
    // Resets the global sign options and last error so each test's checks see only its own calls.
    void SetUp() override {
        SetDefaultSignOptions();
        SignOptions.bURLEncode = false;
        ClearCertError();
    }

    // The numeric prefixes of the file names set the list order; the last certificate's validity
    // ran from 30 days ago to 1 day ago.
    struct Fixture {
        Fixture() {
            Gost256 = Store.Add(
                "1_gost256", KeyKind::Gost256,
                qortest::QualifiedSpec("ООО \"Ромашка\"", "7701000001", "770100000101"), "1111");
            Gost512 = Store.Add("2_gost512", KeyKind::Gost512,
                                qortest::QualifiedSpec("ООО Лютик", "7702000002", "770200000202"),
                                "2222");
            qortest::CertSpec rsa;
            rsa.Subject = {{"C", "RU"}, {"O", "RSA Org"}, {"CN", "RSA Signer"}};
            Rsa = Store.Add("3_rsa", KeyKind::Rsa, rsa, "3333");
            qortest::CertSpec ec;
            ec.Subject = {{"CN", "EC Signer"}};
            Ec = Store.Add("4_ec", KeyKind::Ec, ec, "4444");
            qortest::CertSpec expired;
            expired.Subject = {{"CN", "Expired Signer"}};
            expired.FromDays = -30;
            expired.ToDays = -1;
            Expired = Store.Add("5_expired", KeyKind::Rsa, expired, "5555");
        }
        qortest::TestStore Store;
        std::string Gost256, Gost512, Rsa, Ec, Expired;
    };
    static Fixture* S;
};
CertStore::Fixture* CertStore::S = nullptr;

TEST_F(CertStore, ListsTheCertificatesWithTheirRecords) {
    // false lists every certificate, invalid ones included; true keeps only the valid ones, as
    // checked further down.
    TCertList all = GetCertList(false);
    EXPECT_EQ(iLastCertErrorCode, 0);
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[0].sSignThumbprint, S->Gost256);
    EXPECT_EQ(all[1].sSignThumbprint, S->Gost512);
    EXPECT_EQ(all[2].sSignThumbprint, S->Rsa);
    EXPECT_EQ(all[3].sSignThumbprint, S->Ec);
    EXPECT_EQ(all[4].sSignThumbprint, S->Expired);
    EXPECT_FALSE(all[4].bIsValid);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(all[i].bIsValid) << i;

    const TCertInfoRecord& r = all[0];
    EXPECT_EQ(r.sCertOwnerName, "ООО \"Ромашка\"");
    EXPECT_EQ(r.sCertSourceName, "QorEgais Test CA");
    EXPECT_EQ(r.sCertOwnerEMail, "ivanov@example.ru");
    // Values holding quotes or commas are wrapped in quotes with inner quotes doubled, so ООО
    // "Ромашка" becomes "ООО ""Ромашка""".
    EXPECT_EQ(r.sOwnerInfo,
              "CN=\"ООО \"\"Ромашка\"\"\", ИНН=770100000101, ИНН ЮЛ=7701000001, "
              "ОГРН=1027700000000, E=ivanov@example.ru, G=Иван Петрович, SN=Иванов, "
              "T=Генеральный директор, O=\"ООО \"\"Ромашка\"\"\", "
              "STREET=\"ул. Тверская, д. 1\", L=Москва, S=77 г. Москва, C=RU");
    EXPECT_EQ(r.sSourceInfo, "CN=QorEgais Test CA, O=QorEgais Tests, C=RU");

    // The thumbprint and serial as another tool reads them.
    const std::string pem = S->Store.Folder() / "cert0.pem";
    const std::string p12 = S->Store.Folder() / "1_gost256.p12";
    Shell("openssl pkcs12 -engine gost -in '" + p12 +
          "' -passin pass:1111 -nokeys -clcerts -out '" + pem + "' 2>/dev/null");
    const std::string fingerprint =
        Shell("openssl x509 -engine gost -noout -fingerprint -sha1 -in '" + pem + "' 2>/dev/null");
    // openssl prints NAME=AA:BB:...\n; the text after '=' with colons and the newline removed is
    // the form sSignThumbprint must have.
    std::string expected = fingerprint.substr(fingerprint.find('=') + 1);
    std::erase(expected, ':');
    std::erase(expected, '\n');
    EXPECT_EQ(r.sSignThumbprint, expected);
    const std::string serial =
        Shell("openssl x509 -engine gost -noout -serial -in '" + pem + "' 2>/dev/null");
    EXPECT_EQ("serial=" + r.sSerialNumber + "\n", serial);
    std::remove(pem.c_str());

    const TDateTime now = Now();
    EXPECT_LT(r.dtValidFromDate, now);
    // TDateTime counts days, so these put the start within about a day before now and the end
    // about one year ahead.
    EXPECT_GT(r.dtValidFromDate.Value, now.Value - 1.01);
    EXPECT_GT(r.dtValidToDate.Value, now.Value + 364);
    EXPECT_LT(r.dtValidToDate.Value, now.Value + 366);

    TCertList valid = GetCertList(true);
    ASSERT_EQ(valid.size(), 4u);
    for (const auto& c : valid) EXPECT_NE(c.sSignThumbprint, S->Expired);
}

// The RSA CA file is removed after issuing, so the certificate cannot be chained: it is listed but
// invalid, and the valid-only list is empty.
TEST_F(CertStore, ACertificateWithoutItsCaInTheStoreIsNotValid) {
    qortest::TestStore other(KeyKind::Rsa);
    qortest::CertSpec spec;
    spec.Subject = {{"CN", "Orphan"}};
    other.Add("orphan", KeyKind::Ec, spec, "1");
    std::filesystem::remove(other.CaFile());
    TCertList list = GetCertList(false);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_FALSE(list[0].bIsValid);
    EXPECT_TRUE(GetCertList(true).empty());
}

TEST_F(CertStore, AnEmptyStoreGivesAnEmptyListAndNoError) {
    qortest::TestStore empty;
    EXPECT_TRUE(GetCertList(false).empty());
    // An empty store is not an error: the error code stays 0.
    EXPECT_EQ(iLastCertErrorCode, 0);
}

TEST_F(CertStore, EveryKeyKindSignsWhatOpensslVerifies) {
    std::string data = "Данные для подписи";
    // The explicit length keeps the NUL, which a plain string literal would end at.
    data += std::string("\0\x01\xff\r\n", 5);  // every byte counts
    struct Case {
        const char* name;
        std::string thumbprint, pin;
    } cases[] = {{"GOST 2012-256", S->Gost256, "1111"},
                 {"GOST 2012-512", S->Gost512, "2222"},
                 {"RSA", S->Rsa, "3333"},
                 {"EC", S->Ec, "4444"}};
    for (const auto& c : cases) {
        const std::string sign = CreateSign(data, c.thumbprint, c.pin);
        ASSERT_NE(sign, "") << c.name << ": " << sLastCertErrorInfo;
        EXPECT_EQ(iLastCertErrorCode, 0);
        // With URL encoding off, the signature holds no percent escapes and, by default, no CR or
        // LF.
        EXPECT_EQ(sign.find_first_of("\r\n%"), std::string::npos);
        const auto v = qortest::VerifyCms(sign, S->Store.CaFile());
        EXPECT_EQ(v.ExitCode, 0) << c.name << ": " << v.Output;
        EXPECT_EQ(v.Content, data) << c.name;
    }
}

TEST_F(CertStore, TheSignatureIsAttachedCadesBesWithTheSignerCertificateOnly) {
    const std::string sign = CreateSign("challenge", S->Gost256, "1111");
    ASSERT_NE(sign, "");
    qortest::TempDir dir;
    qortest::WriteFile(dir.Path() / "s.der", qortest::FromBase64(sign));
    const std::string dump = Shell("openssl cms -engine gost -cmsout -print -inform DER -in '" +
                                   (dir.Path() / "s.der").string() + "' 2>/dev/null");
    EXPECT_NE(dump.find("signingCertificateV2"), std::string::npos) << dump;
    EXPECT_NE(dump.find("signingTime"), std::string::npos);
    EXPECT_NE(dump.find("messageDigest"), std::string::npos);
    EXPECT_NE(dump.find("(1.2.643.7.1.1.2.2)"), std::string::npos) << dump;
    // One certificate: the signer's, not the CA's.
    size_t certs = 0;
    for (size_t at = dump.find("cert_info:"); at != std::string::npos;
         at = dump.find("cert_info:", at + 1))
        ++certs;
    EXPECT_EQ(certs, 1u);
}

TEST_F(CertStore, FailuresLeaveTheLastError) {
    // An unknown thumbprint gives CR_LIB_ERROR with this message, while a wrong PIN gives
    // CR_LIB_EXCEPTION.
    EXPECT_EQ(CreateSign("x", "00112233445566778899AABBCCDDEEFF00112233", "1111"), "");
    EXPECT_EQ(iLastCertErrorCode, CR_LIB_ERROR);
    EXPECT_EQ(sLastCertErrorInfo, "Не найден сертификат для создания подписи");

    ClearCertError();
    EXPECT_EQ(CreateSign("x", S->Rsa, "wrong"), "");
    EXPECT_EQ(iLastCertErrorCode, CR_LIB_EXCEPTION);
    EXPECT_NE(sLastCertErrorInfo, "");

    // Thumbprints compare exactly.
    std::string lower = S->Rsa;
    for (char& ch : lower) ch = static_cast<char>(tolower(ch));
    EXPECT_EQ(CreateSign("x", lower, "3333"), "");
    EXPECT_EQ(iLastCertErrorCode, CR_LIB_ERROR);
}

TEST_F(CertStore, AnEmptyPinUsesTheStoredOneOnlyWhenOnlyItsOwnerMayReadIt) {
    // Mode 0644 lets others read the PIN file, so an empty PIN does not fall back to it and the
    // key fails to open.
    S->Store.StorePin("3_rsa", "3333", 0644);
    EXPECT_EQ(CreateSign("x", S->Rsa, ""), "");
    EXPECT_EQ(iLastCertErrorCode, CR_LIB_EXCEPTION);

    ClearCertError();
    // With mode 0600 the stored PIN is used, and its trailing newline does not spoil it.
    S->Store.StorePin("3_rsa", "3333\n", 0600);
    const std::string sign = CreateSign("x", S->Rsa, "");
    EXPECT_NE(sign, "") << sLastCertErrorInfo;
    EXPECT_EQ(qortest::VerifyCms(sign, S->Store.CaFile()).Content, "x");
    std::filesystem::remove(S->Store.Folder() / "3_rsa.pin");
}

TEST_F(CertStore, AFileWithAnEncryptedCertificateIsListedWithItsStoredPinOnly) {
    qortest::TestStore store;
    qortest::CertSpec spec;
    spec.Subject = {{"CN", "Encrypted"}};
    // The last argument stores the certificate encrypted; without a stored PIN the file is not
    // listed at all, and that is not an error.
    const std::string thumbprint = store.Add("enc", KeyKind::Gost512, spec, "9876", true);
    EXPECT_TRUE(GetCertList(false).empty());
    EXPECT_EQ(iLastCertErrorCode, 0);

    store.StorePin("enc", "9876");
    TCertList list = GetCertList(true);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].sSignThumbprint, thumbprint);
    const std::string sign = CreateSign("data", thumbprint, "");
    EXPECT_EQ(qortest::VerifyCms(sign, store.CaFile()).Content, "data") << sLastCertErrorInfo;
}

// Фамилия is taken from SN, and Имя and Отчество from the first word and the rest of G. Without an
// O attribute, Организация falls back to CN. Unknown or absent codes give an empty string, and
// codes are matched case-sensitively, so "инн" finds nothing.
TEST(CertOwnerInfo, ReadsOneAttributeOfTheSubject) {
    TCertInfoRecord r;
    r.sOwnerInfo = "CN=Иванов Иван Петрович, SN=Иванов, G=Иван Петрович, ИНН=770100000101, C=RU";
    struct Case {
        const char* code;
        const char* value;
    } cases[] = {{"Фамилия", "Иванов"},
                 {"Имя", "Иван"},
                 {"Отчество", "Петрович"},
                 {"ИНН", "770100000101"},
                 {"КПП", ""},
                 {"Организация", "Иванов Иван Петрович"},
                 {"Должность", ""},
                 {"", ""},
                 {"C", "RU"},
                 {"инн", ""}};
    for (const auto& c : cases) EXPECT_EQ(GetCertOwnerInfo(r, c.code), c.value) << c.code;

    TCertInfoRecord ip;
    // A quoted CN is unquoted with doubled quotes collapsed, and the comma inside the quotes does
    // not split it; with ОГРНИП present, Должность comes back as "Директор".
    ip.sOwnerInfo = "CN=\"ИП \"\"Сидоров\"\", г. Тула\", ОГРНИП=304770000000000, SN=Сидоров";
    EXPECT_EQ(GetCertOwnerInfo(ip, "Организация"), "ИП \"Сидоров\", г. Тула");
    EXPECT_EQ(GetCertOwnerInfo(ip, "Должность"), "Директор");
    EXPECT_EQ(GetCertOwnerInfo(ip, "Фамилия"), "Сидоров");
}

TEST(Base64, PadsAndPreparesAsTheOptionsSay) {
    struct Case {
        std::string text, base64;
    } cases[] = {{"", ""}, {"a", "YQ=="}, {"ab", "YWI="}, {"abc", "YWJj"}, {"\xfb\xff", "+/8="}};
    for (const auto& c : cases) EXPECT_EQ(StrTobase64(c.text), c.base64) << c.text;

    SetDefaultSignOptions();
    // By default, '+' and '/' are percent-encoded and CR and LF removed; the next steps turn each
    // option off in turn, and the defaults are restored because SignOptions is global.
    EXPECT_EQ(PrepareSign("ab+/\r\ncd"), "ab%2B%2Fcd");
    SignOptions.bURLEncode = false;
    EXPECT_EQ(PrepareSign("ab+/\r\ncd"), "ab+/cd");
    SignOptions.bDeleteCRLF = false;
    EXPECT_EQ(PrepareSign("ab+/\r\ncd"), "ab+/\r\ncd");
    SetDefaultSignOptions();
}

}  // namespace
