/*
 * Runs TCRPTKeyJob against a server test database, an emulated API that issues tokens, and a store
 * of signing keys, then checks what the job leaves in the tables and the log. Each test starts the
 * job on its own thread through RunningJob, waits on log lines or table values with WaitUntil, and
 * stops it by making the overridden CheckForAbort throw. Token rows go into S_CHESTNII_ZNAK
 * through AddCert, sign requests into S_EGAIS_REQUEST through AddRequest, and answers are read
 * back from S_EGAIS_REPLY. SetUp and TearDown reset the settings and the logger around each test.
 */
#include <gtest/gtest.h>

#include <openssl/cms.h>
#include <openssl/x509.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <regex>
#include <thread>

#include "DbQueries.h"
#include "EmulatedCrpt.h"
#include "FbTestDb.h"
#include "KeyContainerFiles.h"
#include "TestSupport.h"
#include "uCRPTKeyJob.h"
#include "uCommon.h"
#include "uCrptTasks.h"
#include "uFbEvents.h"
#include "uJson.h"
#include "uLogger.h"
#include "uSharedFile.h"

namespace {

using namespace std::chrono_literals;
using qortest::Exec;
using qortest::KeyKind;
using qortest::Value;

// Written to the settings in SetUp and given to each request unless a test passes another; a
// request with a different id is left unanswered.
constexpr const char* kFsrarId = "010000000001";

// The thumbprint (SHA-1 of the DER form, upper-case hex) of the certificate whose key made
// the signature (its Base64 text); empty when it names no certificate it carries.
std::string SignerThumbprint(const std::string& signature) {
    // Parses the Base64 text as DER CMS. Unparsable input, or anything other than exactly one
    // SignerInfo, gives an empty string. Only a carried certificate that CMS_SignerInfo_cert_cmp
    // matches is hashed, and the loop stops at the first match.
    const std::string der = qortest::FromBase64(signature);
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    std::unique_ptr<CMS_ContentInfo, decltype(&CMS_ContentInfo_free)> cms(
        d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(der.size())), CMS_ContentInfo_free);
    if (!cms) return "";
    STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(cms.get());
    if (sk_CMS_SignerInfo_num(signers) != 1) return "";
    CMS_SignerInfo* signer = sk_CMS_SignerInfo_value(signers, 0);
    // CMS_get1_certs returns a new stack holding its own references, released by sk_X509_pop_free
    // below.
    STACK_OF(X509)* certs = CMS_get1_certs(cms.get());
    std::string out;
    for (int i = 0; i < sk_X509_num(certs) && out.empty(); ++i) {
        X509* cert = sk_X509_value(certs, i);
        if (CMS_SignerInfo_cert_cmp(signer, cert) != 0) continue;
        unsigned char md[EVP_MAX_MD_SIZE];
        unsigned int n = 0;
        X509_digest(cert, EVP_sha1(), md, &n);
        // Each digest byte becomes two upper-case hex digits, high nibble first; 0x0A gives "0A".
        static const char* const hex = "0123456789ABCDEF";
        for (unsigned int k = 0; k < n; ++k) {
            out += hex[md[k] >> 4];
            out += hex[md[k] & 15];
        }
    }
    sk_X509_pop_free(certs, X509_free);
    return out;
}

// Computes the same thumbprint straight from a certificate, for keys whose certificate the test
// made itself.
std::string SignerThumbprintOfCert(X509* cert) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    X509_digest(cert, EVP_sha1(), md, &n);
    static const char* const hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned int k = 0; k < n; ++k) {
        out += hex[md[k] >> 4];
        out += hex[md[k] & 15];
    }
    return out;
}

// The key job on a thread of its own until the test stops it.
class TStoppableKeyJob : public TCRPTKeyJob {
public:
    // Runs at each of the job's abort checks, so setting FStop ends Perform with EQorJobAbort at
    // the next check, before the base check runs.
    void CheckForAbort() override {
        if (FStop) throw EQorJobAbort("stopped by the test");
        TCRPTKeyJob::CheckForAbort();
    }
    std::atomic<bool> FStop{false};
};

class RunningJob {
public:
    RunningJob() {
        FJob.SetLimitJobRunningTime(600000);
        // Any exception from Perform, the test's stop included, ends the thread quietly. FEnded is
        // set either way, so a test can tell that a job gave up on its own.
        FThread = std::thread([this] {
            try {
                FJob.Perform();
            } catch (const std::exception&) {
                // the stop request, or what the job raised: the log tells
            }
            FEnded = true;
        });
    }
    ~RunningJob() { Stop(); }
    // Sets the flag and joins. The destructor calls Stop, so leaving the block that holds a
    // RunningJob waits for the thread to finish before FJob, which the thread uses, is destroyed.
    void Stop() {
        FJob.FStop = true;
        if (FThread.joinable()) FThread.join();
    }
    bool Ended() const { return FEnded; }

private:
    TStoppableKeyJob FJob;
    std::thread FThread;
    std::atomic<bool> FEnded{false};
};

// A server database (the event needs a second attachment), a store of two signers, the
// emulated True API and a debug log.
class CrptKeyJob : public ::testing::Test {
protected:
    // Crpt takes Store, which is declared before it and so is constructed first.
    CrptKeyJob() : Db(qortest::FbLocation::Server), Crpt(Store) {}

    // The settings are cleared and FSRAR_ID is set before Crpt.ApplySettings. The two signers get
    // the PINs 1111 and 2222, and Gost and Rsa hold what Add returns, used below as thumbprints.
    void SetUp() override {
        InitLogger();
        SetLogLevel("debug");
        ClearSettings();
        SetSettingProperty("FSRAR_ID", kFsrarId);
        Crpt.ApplySettings();
        Gost =
            Store.Add("1_gost", KeyKind::Gost256,
                      qortest::QualifiedSpec("ООО Ромашка", "7701000001", "770100000101"), "1111");
        Rsa = Store.Add("2_rsa", KeyKind::Rsa,
                        qortest::QualifiedSpec("ООО Лютик", "7702000002", "770200000202"), "2222");
    }
    void TearDown() override {
        ShutdownLogger();
        SetLogLevel("error");
        ClearSettings();
    }

    static int64_t AddCert(const std::string& thumbprint, const std::string& pin, int lifeMinutes,
                           int viaQor = 1) {
        // PINs are stored through SPU_STR_ENCODE. TOKEN starts as 'old', so any other value shows
        // a renewal, and LIFE_TOKEN is lifeMinutes from now, so a negative value means already
        // expired.
        Exec(
            "INSERT INTO S_CHESTNII_ZNAK (THUMBPRINT, CERT_PIN, WORK_VIA_QOR, KEEP_TOKEN, TOKEN, "
            "LIFE_TOKEN) VALUES (:T, (SELECT STR_RES FROM SPU_STR_ENCODE(:P)), :V, 1, 'old', "
            "DATEADD(:M MINUTE TO CURRENT_TIMESTAMP))",
            {{"T", thumbprint}, {"P", pin}, {"V", viaQor}, {"M", lifeMinutes}});
        // The highest ID is the row just added, since each test inserts rows one at a time.
        return Value("SELECT MAX(ID) FROM S_CHESTNII_ZNAK").AsInt64();
    }
    static int64_t AddRequest(int type, const std::string& data, const TVariant& blob,
                              const std::string& fsrarId = kFsrarId) {
        // The text reaches the blob as the back office writes it: in the column's own
        // character set (the server converts the VARCHAR on assignment).
        Exec(
            "INSERT INTO S_EGAIS_REQUEST (REQUEST_TYPE, REQUEST_DATA, DEBUG_XML, FSRAR_ID) "
            "VALUES (:T, :D, CAST(:B AS VARCHAR(4000)), :F)",
            {{"T", type}, {"D", data}, {"B", blob}, {"F", fsrarId}});
        return Value("SELECT MAX(ID) FROM S_EGAIS_REQUEST").AsInt64();
    }
    static std::string Token(int64_t id) {
        return Value("SELECT TOKEN FROM S_CHESTNII_ZNAK WHERE ID = :ID", {{"ID", id}}).AsString();
    }
    struct Reply {
        bool bExists = false;
        int Code = 0;
        std::string Error, Data;
    };
    // An absent reply leaves bExists false and Code 0; a NULL RESULT_CODE also reads as 0.
    static Reply ReplyTo(int64_t request, int type) {
        Reply r;
        TQueryPtr q = qortest::Query(
            "SELECT RESULT_CODE, ERROR_DESCRIPTION, DEBUG_XML FROM S_EGAIS_REPLY "
            "WHERE REQUEST_ID = :ID AND REPLY_TYPE = :T",
            {{"ID", request}, {"T", type}});
        if (q->Eof()) return r;
        r.bExists = true;
        r.Code = static_cast<int>(q->Int64("RESULT_CODE").value_or(0));
        r.Error = q->Text("ERROR_DESCRIPTION");
        r.Data = q->Text("DEBUG_XML");
        return r;
    }
    static bool Complete(int64_t request) {
        return Value("SELECT COMPLETE_FLAG FROM S_EGAIS_REQUEST WHERE ID = :ID", {{"ID", request}})
                   .AsInt64() == 1;
    }
    static std::string Log() { return qortest::ReadFile(LogFileName()); }
    // Counts overlapping occurrences too, since each search resumes one character past the
    // previous match.
    static int Count(const std::string& text, const std::string& part) {
        int n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    }

    qortest::ProgramFolders Folders;
    qortest::ProviderDb Db;
    qortest::TestStore Store;
    qortest::EmulatedCrpt Crpt;
    std::string Gost, Rsa;
};

TEST_F(CrptKeyJob, RenewsATokenNineMinutesFromExpiryAndLeavesOneElevenAhead_Server) {
    // soon expires in 9 minutes and later in 11. foreign names a thumbprint the store has no key
    // for, manual has WORK_VIA_QOR 0, and never gets a NULL LIFE_TOKEN. Only soon and never should
    // be renewed.
    const int64_t soon = AddCert(Gost, "1111", 9);
    const int64_t later = AddCert(Rsa, "2222", 11);
    const int64_t foreign = AddCert("00FF00FF00FF00FF00FF00FF00FF00FF00FF00FF", "3", -5);
    const int64_t manual = AddCert(Rsa, "2222", -5, 0);
    const int64_t never = AddCert(Rsa, "2222", 0);
    Exec("UPDATE S_CHESTNII_ZNAK SET LIFE_TOKEN = NULL WHERE ID = :ID", {{"ID", never}});
    {
        // The second wait makes sure the pass has finished, so no renewal can land after the
        // checks below; leaving the block stops the job.
        RunningJob job;
        ASSERT_TRUE(
            qortest::WaitUntil([&] { return Token(soon) != "old" && Token(never) != "old"; }, 30s))
            << Log();
        ASSERT_TRUE(qortest::WaitUntil(
            [&] { return Log().find("TCRPTKeyJob.RefreshTokens <<") != std::string::npos; }, 30s));
    }
    // A token without a moment counts as expired.
    const std::vector<std::string> issued = Crpt.Api().Tokens();
    ASSERT_EQ(issued.size(), 2u);
    EXPECT_NE(std::find(issued.begin(), issued.end(), Token(soon)), issued.end());
    EXPECT_NE(std::find(issued.begin(), issued.end(), Token(never)), issued.end());
    // DATEDIFF gives seconds: a renewed token should run 590 * 60 = 35400 seconds from now, within
    // 120 seconds of slack.
    const int64_t minutesLeft =
        Value(
            "SELECT DATEDIFF(SECOND FROM CURRENT_TIMESTAMP TO LIFE_TOKEN) FROM S_CHESTNII_ZNAK "
            "WHERE ID = :ID",
            {{"ID", soon}})
            .AsInt64();
    EXPECT_NEAR(minutesLeft, 590 * 60, 120);
    EXPECT_EQ(Token(later), "old");
    EXPECT_EQ(Token(foreign), "old");
    EXPECT_EQ(Token(manual), "old");

    // Neither the PIN nor the token reaches the log; the lines stay, masked.
    const std::string log = Log();
    // 1111 is the GOST signer's PIN; every token the emulator issued is searched for in the log as
    // well.
    EXPECT_EQ(log.find("1111"), std::string::npos);
    for (const std::string& token : Crpt.Api().Tokens())
        EXPECT_EQ(log.find(token), std::string::npos);
    EXPECT_NE(log.find("TCRPTKeyJob: код доступа \"***\""), std::string::npos);
    EXPECT_NE(log.find("CreateSign: используем пин-код \"***\""), std::string::npos);
    EXPECT_NE(log.find("Ответ на запрос: "), std::string::npos);
    EXPECT_EQ(log.find("00FF00FF00FF"), std::string::npos);  // skipped without a line
}

TEST_F(CrptKeyJob, AnswersRequestsAtOnceOnTheDatabaseEvent_Server) {
    RunningJob job;
    // The first pass has run; the timed one is 10 s away.
    ASSERT_TRUE(qortest::WaitUntil(
        [&] { return Log().find("TCRPTKeyJob.ProcessEvents <<") != std::string::npos; }, 30s));
    // The certificates are added only after the first pass, so only a later pass can answer the
    // requests below.
    AddCert(Gost, "1111", 600);
    AddCert(Rsa, "2222", 600);
    const std::string cp1251 = "\xCF\xF0\xE8\xE2\xE5\xF2, <doc/>";  // "Привет" as stored

    // One request at a time, each committed as the back office commits it: the commit
    // posts SIGN_QUERY, and the answer comes on that event, not on the timed pass.
    const size_t before = Log().size();
    // A type-50 request needs no data. The one-second limit is far shorter than the time to the
    // timed pass, so completing within it shows the event path answered.
    const int64_t list = AddRequest(50, "", TVariant());
    EXPECT_TRUE(qortest::WaitUntil([&] { return Complete(list); }, 1s)) << Log().substr(before);
    // This request names the GOST thumbprint but the other organisation's INN; being signed by
    // Gost shows the INN is ignored when a thumbprint is given.
    const int64_t byThumb =
        AddRequest(52, R"({"Thumbprint":")" + Gost + R"(","INN":"7702000002"})", "Привет, <doc/>");
    EXPECT_TRUE(qortest::WaitUntil([&] { return Complete(byThumb); }, 1s)) << Log().substr(before);
    EXPECT_NE(Log().find("TCRPTKeyJob: Обработка заданий по событию.", before), std::string::npos);
    EXPECT_EQ(Log().find("TCRPTKeyJob: Обработка заданий по времени.", before), std::string::npos);

    // Code 3 with that text is a success. The list holds both signers, the GOST one first and the
    // RSA one second.
    Reply r = ReplyTo(list, 50);
    EXPECT_EQ(r.Code, 3);
    EXPECT_EQ(r.Error, "Ошибок нет");
    TJson json;
    json.Parse(r.Data);
    EXPECT_EQ(json.Values("Count").AsInteger(), 2);
    TJsonArray& certs = json.Values("CertList").AsArray();
    ASSERT_EQ(certs.Count(), 2);
    EXPECT_EQ(certs.Items(0).AsObject().Values("SignThumbprint").AsString(), Gost);
    EXPECT_EQ(certs.Items(1).AsObject().Values("OwnerName").AsString(), "ООО Лютик");
    EXPECT_EQ(certs.Items(0).AsObject().Values("IsValid").Stringify(), "true");
    EXPECT_TRUE(std::regex_match(certs.Items(0).AsObject().Values("FromDate").AsString(),
                                 std::regex(R"(\d\d\.\d\d\.\d{4})")));
    // The raw text is checked as well, pinning the key order CertTime, Count, CertList and the
    // unescaped Cyrillic owner name.
    EXPECT_TRUE(r.Data.starts_with(R"({"CertTime":")")) << r.Data;
    EXPECT_NE(r.Data.find(R"(,"Count":2,"CertList":[{"OwnerName":"ООО Ромашка","SourceName":)"),
              std::string::npos);

    // Then many at once.
    const int64_t byInn = AddRequest(52, R"({"INN":"7702000002"})", "Привет, <doc/>", "");
    const int64_t byThumbAndKpp =
        AddRequest(52, R"({"Thumbprint":")" + Rsa + R"(","INN":"7701000001","KPP":"770101001"})",
                   "Привет, <doc/>");
    // No certificate names a КПП: with one asked for, no certificate matches.
    const int64_t byInnAndKpp = AddRequest(52, R"({"INN":"7702000002","KPP":"770201001"})", "x");
    const int64_t unknown = AddRequest(53, "", TVariant());
    const int64_t other =
        AddRequest(52, R"({"Thumbprint":")" + Gost + R"("})", "x", "020000000002");
    const int64_t noParams = AddRequest(52, "  ", "x");
    const int64_t noCert = AddRequest(52, R"({"Thumbprint":"ABC"})", "x");
    const int64_t noData = AddRequest(52, R"({"INN":"7701000001"})", TVariant());
    const int64_t notJson = AddRequest(52, "INN=7701000001", "x");
    // notJson is added last, and waiting for it lets the checks below assume the earlier requests
    // have been processed too.
    ASSERT_TRUE(qortest::WaitUntil([&] { return Complete(notJson); }, 5s)) << Log();

    // By thumbprint the INN and KPP are not looked at; by INN the organisation's
    // certificate signs.
    struct Signed {
        int64_t id;
        std::string thumbprint;
    } signedCases[] = {{byThumb, Gost}, {byInn, Rsa}, {byThumbAndKpp, Rsa}};
    // Each signature must verify against the store's CA, carry the stored Windows-1251 bytes as
    // content, and name the expected certificate as signer.
    for (const auto& c : signedCases) {
        Reply s = ReplyTo(c.id, 52);
        EXPECT_EQ(s.Code, 3) << s.Error;
        const auto v = qortest::VerifyCms(s.Data, Store.CaFile());
        EXPECT_EQ(v.ExitCode, 0) << v.Output;
        EXPECT_EQ(v.Content, cp1251);  // the stored bytes, unconverted
        EXPECT_EQ(SignerThumbprint(s.Data), c.thumbprint) << c.id;
    }
    // An unknown type gets -1 and is marked complete, while a request for another FSRAR_ID stays
    // incomplete with no reply at all.
    EXPECT_EQ(ReplyTo(unknown, 53).Code, -1);
    EXPECT_EQ(ReplyTo(unknown, 53).Error, "Неизвестный тип запроса.");
    EXPECT_TRUE(Complete(unknown));
    EXPECT_FALSE(Complete(other));
    EXPECT_FALSE(ReplyTo(other, 52).bExists);
    struct Refused {
        int64_t id;
        std::string error;
    } refused[] = {
        {noParams, "Отсутствуют параметры запроса."},
        {noCert, "Не найден сертификат соответствующий параметрам запроса (,,ABC"},
        {byInnAndKpp,
         "Не найден сертификат соответствующий параметрам запроса (7702000002,770201001,"},
        {noData, "Нет данных для подписания."},
        {notJson,
         "Не удалось разобрать параметры запроса: <TJson>\"\" parse error: INN=7701000001"},
    };
    // Each refusal has code -1 and the exact error text, and it still marks the request complete.
    for (const auto& c : refused) {
        Reply s = ReplyTo(c.id, 52);
        EXPECT_EQ(s.Code, -1) << c.error;
        EXPECT_EQ(s.Error, c.error);
        EXPECT_TRUE(Complete(c.id));
    }
    EXPECT_EQ(Log().find("1111"), std::string::npos);
}

// The named event is signalled before each pass, those on the database event included;
// other processes read it from its file in the runtime folder.
TEST_F(CrptKeyJob, SignalsTheVelmokEventBeforeItsPasses_Server) {
    // The event's state lives in this file: a first byte of 0x01 means signalled, and a missing or
    // empty file counts as not signalled.
    const std::filesystem::path file = Folders.Runtime() / "QOR_VELMOK_EVENT";
    auto signalled = [&] {
        const std::string bytes =
            std::filesystem::exists(file) ? qortest::ReadFile(file) : std::string();
        return !bytes.empty() && bytes[0] == '\x01';
    };
    EXPECT_FALSE(signalled());
    RunningJob job;
    ASSERT_TRUE(qortest::WaitUntil(
        [&] { return Log().find("TCRPTKeyJob.ProcessEvents <<") != std::string::npos; }, 30s));
    EXPECT_TRUE(signalled());

    // Resetting the event means only the event pass below can have signalled it again.
    platform::TNamedEvent("QOR_VELMOK_EVENT").Reset();
    ASSERT_FALSE(signalled());
    const size_t before = Log().size();
    const int64_t list = AddRequest(50, "", TVariant());
    ASSERT_TRUE(qortest::WaitUntil([&] { return Complete(list); }, 5s));
    EXPECT_NE(Log().find("TCRPTKeyJob: Обработка заданий по событию.", before), std::string::npos);
    EXPECT_TRUE(signalled());
}

TEST_F(CrptKeyJob, HoldsNoTransactionOpenBetweenPasses_Server) {
    AddCert(Gost, "1111", 600);
    RunningJob job;
    ASSERT_TRUE(qortest::WaitUntil(
        [&] { return Log().find("TCRPTKeyJob.ProcessEvents <<") != std::string::npos; }, 30s));
    // Firebird's garbage collection waits for the oldest open transaction: between its
    // passes the job (its statements' attachment and its event attachment) holds none.
    auto openTransactions = [] {
        // Counts the open transactions of user attachments other than the test's own connection;
        // with the job idle, this must reach zero within 10 s.
        return Value(
                   "SELECT COUNT(*) FROM MON$TRANSACTIONS T JOIN MON$ATTACHMENTS A "
                   "ON A.MON$ATTACHMENT_ID = T.MON$ATTACHMENT_ID "
                   "WHERE A.MON$ATTACHMENT_ID <> CURRENT_CONNECTION AND A.MON$SYSTEM_FLAG = 0")
            .AsInt64();
    };
    EXPECT_TRUE(qortest::WaitUntil([&] { return openTransactions() == 0; }, 10s))
        << openTransactions();
    // At least two other attachments must exist, so a count of zero open transactions cannot come
    // from the job simply being disconnected.
    EXPECT_GE(Value("SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> "
                    "CURRENT_CONNECTION AND MON$SYSTEM_FLAG = 0")
                  .AsInt64(),
              2);
}

TEST_F(CrptKeyJob, AnEventPostedWhileNobodyWaitsIsKeptForTheNextWait_Server) {
    // The waiter registers before the commit, so an event posted while no Wait is running is still
    // reported to the next Wait.
    TFbEventWaiter events(GetDbParams(), "SIGN_QUERY");
    EXPECT_FALSE(events.Wait(300ms));
    AddRequest(50, "", TVariant());  // committed: the event is posted while nobody waits
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(events.Wait(20s));
    // The event must arrive well within the 20 s limit; anything over 10 s fails the test.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_FALSE(events.Wait(300ms));  // reported once
    // Type 6 is not one of the job's requests, and its commit must post nothing.
    AddRequest(6, "", TVariant());     // not a CRPT request: no event
    EXPECT_FALSE(events.Wait(500ms));
}

TEST_F(CrptKeyJob, TheApiFaultsEndThePassAndTheNextPassRecovers_Server) {
    const int64_t id = AddCert(Gost, "1111", 1);
    // Each case makes the emulator fail the key or sign-in step: a status code, a dropped
    // connection, a garbage body, or a 6000 ms delay set against the CrptTimeout of 2 below. line
    // is the log text that failure writes, and url, where set, must follow the base URL in that
    // line.
    struct Case {
        TCrptFault fault;
        const char* line;
        const char* url = nullptr;  // where no answer came from, as the line names it
    } cases[] = {
        {{cfStatus, 503, 0ms, 1, "key"}, "Не удалось получить токен связи. Код ошибки: 503"},
        {{cfDrop, 0, 0ms, 1, "key"},
         "Ошибка выполнения GET запроса: ",
         "/api/v3/true-api/auth/key)"},
        {{cfGarbage, 0, 0ms, 1, "key"}, "TCRPTKeyJob: Ошибка вызова RefreshTokens: "},
        {{cfStatus, 401, 0ms, 1, "signin"}, "Не удалось прочитать токен связи (401. "},
        {{cfDelay, 0, 6000ms, 1, "signin"},
         "Ошибка выполнения POST запроса: ",
         "/api/v3/true-api/auth/simpleSignIn)"},
        {{cfGarbage, 0, 0ms, 1, "signin"}, "TCRPTKeyJob: Ошибка вызова RefreshTokens: "},
    };
    SetSettingProperty("CrptTimeout", "2");
    for (const auto& c : cases) {
        const size_t before = Log().size();
        Crpt.Api().SetFault(c.fault);
        {
            RunningJob job;
            ASSERT_TRUE(qortest::WaitUntil(
                [&] { return Log().find(c.line, before) != std::string::npos; }, 30s))
                << c.line << "\n"
                << Log().substr(before);
            // Waits for the pass to end or for the thread to finish, since a fault may end Perform
            // itself.
            ASSERT_TRUE(qortest::WaitUntil(
                [&] {
                    return Log().find("TCRPTKeyJob.RefreshTokens <<", before) !=
                               std::string::npos ||
                           job.Ended();
                },
                30s));
        }
        // The failed pass must leave the token unchanged.
        EXPECT_EQ(Token(id), "old") << c.line;
        if (c.url) {
            const std::string log = Log();
            const size_t at = log.find(c.line, before);
            // The line is cut at the next newline, and the address it names must be the emulator's
            // base URL plus the step's path.
            const std::string line = log.substr(at, log.find('\n', at) - at);
            EXPECT_NE(line.find(CrptBaseUrl() + c.url), std::string::npos) << line;
        }
        // The next run's pass gets the token.
        {
            // A fresh job's pass must then get the token.
            RunningJob job;
            ASSERT_TRUE(qortest::WaitUntil([&] { return Token(id) != "old"; }, 30s)) << c.line;
        }
        // Every row goes back to an expired 'old' token, so the next case starts from the same
        // state.
        Exec("UPDATE S_CHESTNII_ZNAK SET TOKEN = 'old', LIFE_TOKEN = CURRENT_TIMESTAMP");
    }
}

// A key container in the store beside the PKCS#12 files: its key signs the sign-in, and
// the united token's expiry becomes LIFE_TOKEN.
TEST_F(CrptKeyJob, RenewsTheTokenOfAContainerKeyAlsoAsTheUnitedToken_Server) {
    ossl::TPKey key = qortest::MakeKey(KeyKind::Gost256);
    ossl::TX509 cert = Store.Ca().Issue(
        qortest::QualifiedSpec("ООО Василёк", "7703000003", "770300000303"), key.get());
    // The container is saved in the store folder as 3_box.000, with PIN 4242 to match the row
    // added below.
    qortest::WriteKeyContainer(Store.Folder() / "3_box.000", key.get(), cert.get(), "4242");
    const std::string thumbprint = SignerThumbprintOfCert(cert.get());
    const int64_t id = AddCert(thumbprint, "4242", 5);
    // Each renewal expires the token, runs a fresh job until its token pass ends, and returns only
    // the log written since, for the checks that follow.
    auto renew = [&](const char* what) {
        Exec("UPDATE S_CHESTNII_ZNAK SET TOKEN = 'old', LIFE_TOKEN = CURRENT_TIMESTAMP");
        const size_t before = Log().size();
        RunningJob job;
        EXPECT_TRUE(qortest::WaitUntil(
            [&] { return Log().find("TCRPTKeyJob.RefreshTokens <<", before) != std::string::npos; },
            30s))
            << what;
        return Log().substr(before);
    };
    // Formats LIFE_TOKEN the way the log formats moments, so it can be compared with the expected
    // local time.
    auto lifeToken = [&] {
        return FormatLogMoment(
            Value("SELECT LIFE_TOKEN FROM S_CHESTNII_ZNAK WHERE ID = :ID", {{"ID", id}})
                .AsDateTime());
    };

    renew("the plain token");
    ASSERT_FALSE(Crpt.Api().Tokens().empty());
    EXPECT_EQ(Token(id), Crpt.Api().Tokens().back());
    EXPECT_FALSE(Crpt.Api().LastSignInUnited());

    SetSettingProperty("CRPT_UNITED_TOKEN", "1");
    Crpt.Api().SetUnitedToken(true, std::chrono::hours(7));
    renew("the united token");
    EXPECT_TRUE(Crpt.Api().LastSignInUnited());
    EXPECT_EQ(Token(id), Crpt.Api().Tokens().back());
    EXPECT_TRUE(Token(id).starts_with("united."));
    // "2026-12-09T18:30:00.000+03:00": that moment in local time.
    const std::string expire = Crpt.Api().LastExpireDate();
    // The expiry text is parsed as if it were UTC, then 3 hours are subtracted for its +03:00
    // offset, giving the instant that LIFE_TOKEN must show in local time.
    struct tm utc = {};
    ASSERT_TRUE(strptime(expire.c_str(), "%Y-%m-%dT%H:%M:%S", &utc)) << expire;
    const time_t when = timegm(&utc) - 3 * 3600;
    struct tm local = {};
    localtime_r(&when, &local);
    char expected[32];
    std::strftime(expected, sizeof expected, "%d.%m.%Y %H:%M:%S", &local);
    EXPECT_EQ(lifeToken(), expected);

    // An expiry already past fails the token pass with one error line.
    Crpt.Api().SetUnitedToken(true, std::chrono::seconds(-60));
    const std::string log = renew("an expired united token");
    EXPECT_EQ(Token(id), "old");
    // The refusal names the thumbprint, and it must be logged exactly once in the pass's log.
    EXPECT_EQ(Count(log, "не получен: срок действия уже истёк"), 1) << log;
    EXPECT_NE(log.find("error root  - TCRPTKeyJob: единый токен для " + thumbprint +
                       " не получен: срок действия уже истёк: "),
              std::string::npos)
        << log;

    // The emulator that requires the flag refuses a sign-in without it.
    SetSettingProperty("CRPT_UNITED_TOKEN", "0");
    Crpt.Api().SetUnitedToken(true);
    renew("no flag");
    EXPECT_EQ(Token(id), "old");
    // The emulator records why it refused, and that reason must be the missing united-token flag.
    EXPECT_EQ(Crpt.Api().LastRefusal(), "unitedToken is required");
}

TEST_F(CrptKeyJob, AWrongContainerPinFailsTheTokenAndReachesNoLog_Server) {
    ossl::TPKey key = qortest::MakeKey(KeyKind::Gost256);
    ossl::TX509 cert = Store.Ca().Issue(
        qortest::QualifiedSpec("ООО Василёк", "7703000003", "770300000303"), key.get());
    qortest::WriteKeyContainer(Store.Folder() / "3_box.000", key.get(), cert.get(), "4242");
    // The row carries a PIN other than the container's, so the key cannot be opened; neither PIN
    // may appear in the log.
    const int64_t id = AddCert(SignerThumbprintOfCert(cert.get()), "864209", 5);
    {
        RunningJob job;
        ASSERT_TRUE(qortest::WaitUntil(
            [&] { return Log().find("TCRPTKeyJob.RefreshTokens <<") != std::string::npos; }, 30s));
    }
    const std::string log = Log();
    EXPECT_EQ(Token(id), "old");
    EXPECT_NE(log.find("ключ сертификата не открыт"), std::string::npos) << log;
    EXPECT_NE(log.find("TCRPTKeyJob: Не удалось получить новый токен ЦРПТ."), std::string::npos);
    EXPECT_EQ(log.find("864209"), std::string::npos);
    EXPECT_EQ(log.find("4242"), std::string::npos);
}

}  // namespace
