/*
 * Runs the built velmok program as a child process, with QOREGAIS_HOME pointing at a home whose
 * QorEgais.ini names the back office database on the local server, the FSRAR id and the CRPT
 * emulator's URL and CA. The test store holds one GOST signer whose thumbprint is kept for the
 * rows seeded here. Each test seeds certificate rows in S_CHESTNII_ZNAK and requests in
 * S_EGAIS_REQUEST, then runs velmok with one argument (TOKEN, EVENTS, another word or none). It
 * then checks the database rows, the emulator's challenge count, the exit code and the daily log
 * files under Log.
 */
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "DbQueries.h"
#include "EmulatedCrpt.h"
#include "FbTestDb.h"
#include "ProgramHome.h"
#include "RefusingReplies.h"
#include "TestCerts.h"
#include "uIniFile.h"

namespace {

using namespace std::chrono_literals;
using qortest::Exec;
using qortest::Value;

// Written both to the ini and to every seeded request's FSRAR_ID, so the program's id matches the
// queued rows.
constexpr const char* kFsrarId = "010000000077";

using qortest::kRefusingReplies;

// The built velmok program against the CRPT emulator, a store with one GOST signer and the
// back office's database on the local server; QorEgais.ini in its home names them.
class Velmok : public ::testing::Test {
protected:
    // Members start in declaration order (Db, Store, Crpt, Home), so Store exists before Crpt
    // takes it and Crpt's URL exists before Home writes the ini. The signer's thumbprint is set in
    // the body; it goes with the PIN "5678" that AddCert stores encoded.
    Velmok()
        : Db(qortest::FbLocation::Server, kRefusingReplies),
          Crpt(Store),
          Home(Db.Params(), {},
               {{"FSRAR_ID", kFsrarId},
                {"CrptBaseUrl", Crpt.Api().BaseUrl()},
                {"CrptCaFile", Crpt.TlsCaFile().string()}}) {
        Thumbprint =
            Store.Add("signer", qortest::KeyKind::Gost256,
                      qortest::QualifiedSpec("ООО Ромашка", "7701000001", "770100000101"), "5678");
    }

    struct Run {
        int ExitCode = -1;
        std::string Errors;
    };
    // Waits up to 120 seconds for the run and keeps whatever Wait returns as the exit code, with
    // only the standard error text beside it.
    Run Start(const std::vector<std::string>& args) const {
        qortest::Process p(VELMOK_EXE, args, {{"QOREGAIS_HOME", Home.Path().string()}});
        Run r;
        r.ExitCode = p.Wait(120s);
        r.Errors = p.Errors();
        return r;
    }
    std::filesystem::path Ini() const { return Home.Path() / "QorEgais.ini"; }
    // Joins every file in Log and expects each one to be named Velmok_YYYY_MM_DD.LOG. When there
    // is no folder, the result is an empty string, so a run that logged nothing can be told apart.
    std::string Log() const {
        const std::filesystem::path dir = Home.Path() / "Log";
        if (!std::filesystem::exists(dir)) return "";
        std::string text;
        for (const auto& f : std::filesystem::directory_iterator(dir)) {
            EXPECT_TRUE(std::regex_match(f.path().filename().string(),
                                         std::regex(R"(Velmok_\d{4}_\d{2}_\d{2}\.LOG)")))
                << f.path();
            text += qortest::ReadFile(f.path());
        }
        return text;
    }
    // Stores the PIN through SPU_STR_ENCODE and a token "old" that lives lifeMinutes from now. The
    // tests use 5 minutes for a token due for renewal. MAX(ID) is returned as the new row's id.
    int64_t AddCert(int lifeMinutes) const {
        Exec(
            "INSERT INTO S_CHESTNII_ZNAK (THUMBPRINT, CERT_PIN, WORK_VIA_QOR, KEEP_TOKEN, TOKEN, "
            "LIFE_TOKEN) VALUES (:T, (SELECT STR_RES FROM SPU_STR_ENCODE('5678')), 1, 1, 'old', "
            "DATEADD(:M MINUTE TO CURRENT_TIMESTAMP))",
            {{"T", Thumbprint}, {"M", lifeMinutes}});
        return Value("SELECT MAX(ID) FROM S_CHESTNII_ZNAK").AsInt64();
    }
    static std::string Token(int64_t id) {
        return Value("SELECT TOKEN FROM S_CHESTNII_ZNAK WHERE ID = :ID", {{"ID", id}}).AsString();
    }
    // LAST_MODIFIED is now plus id seconds, so modification times follow id order (request 1 at +1
    // s, 2 at +2 s). A null TVariant gives a NULL DEBUG_XML.
    static void AddRequest(int64_t id, int type, const std::string& data, const TVariant& blob) {
        Exec(
            "INSERT INTO S_EGAIS_REQUEST (ID, REQUEST_TYPE, REQUEST_DATA, DEBUG_XML, FSRAR_ID, "
            "LAST_MODIFIED) VALUES (:ID, :T, :D, CAST(:B AS VARCHAR(4000)), :F, DATEADD(:ID SECOND "
            "TO "
            "CURRENT_TIMESTAMP))",
            {{"ID", id}, {"T", type}, {"D", data}, {"B", blob}, {"F", kFsrarId}});
    }
    // COALESCE makes a NULL flag read as 0, meaning open.
    static bool Complete(int64_t id) {
        return Value("SELECT COALESCE(COMPLETE_FLAG, 0) FROM S_EGAIS_REQUEST WHERE ID = :ID",
                     {{"ID", id}})
                   .AsInt64() == 1;
    }
    static int ReplyCode(int64_t id) {
        return static_cast<int>(
            Value("SELECT RESULT_CODE FROM S_EGAIS_REPLY WHERE REQUEST_ID = :ID", {{"ID", id}})
                .AsInt64());
    }
    // The search restarts one character past each match, so overlapping matches count: "aaa" holds
    // "aa" twice.
    static int Count(const std::string& text, const std::string& part) {
        int n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    }

    qortest::ProviderDb Db;
    qortest::TestStore Store;  // the program inherits QOREGAIS_CERT_STORE
    qortest::EmulatedCrpt Crpt;
    qortest::ProgramHome Home;
    std::string Thumbprint;
};

TEST_F(Velmok, TokenRenewsADueTokenAndPacksThePlainPasswordOnce) {
    const int64_t due = AddCert(5);
    const std::string plainIni = qortest::ReadFile(Ini());

    const Run run = Start({"TOKEN"});
    EXPECT_EQ(run.ExitCode, 0) << run.Errors;
    EXPECT_TRUE(Token(due).starts_with("emulated.")) << Log();
    // After renewal, the token should live about 590 more minutes, with 2 minutes of slack for
    // clock and run time.
    EXPECT_NEAR(Value("SELECT DATEDIFF(MINUTE FROM CURRENT_TIMESTAMP TO LIFE_TOKEN) FROM "
                      "S_CHESTNII_ZNAK WHERE ID = :ID",
                      {{"ID", due}})
                    .AsInt64(),
                590, 2);
    const std::string log = Log();
    EXPECT_TRUE(std::regex_search(
        log,
        std::regex(R"(\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d => TCRPTKeyJob: Обновляем токены\.\r\n)")))
        << log;
    EXPECT_NE(log.find(" => TCRPTKeyJob.RefreshTokens T1\r\n"), std::string::npos);
    EXPECT_NE(log.find("TCRPTKeyJob: токен для " + Thumbprint + " теперь актуален до "),
              std::string::npos);
    // Neither the access code, the PIN nor the new token may appear anywhere in the log.
    EXPECT_EQ(log.find("код доступа"), std::string::npos);
    EXPECT_EQ(log.find("5678"), std::string::npos) << "the PIN reached the log";
    EXPECT_EQ(log.find(Token(due)), std::string::npos) << "the token reached the log";

    // The plain password was packed; the packed one works on the next run, and a run that
    // finds it packed leaves the file as it is.
    TIniFile ini(Ini());
    const std::string packed = ini.ReadString("DATABASE", "Password", "");
    EXPECT_TRUE(packed.starts_with("CRPSTR")) << packed;
    // After the 6-character "CRPSTR" prefix, UNPACK_STR must give back the database password the
    // ini held in plain text.
    EXPECT_EQ(UNPACK_STR(packed.substr(6)), Db.Params().Password);
    const std::string packedIni = qortest::ReadFile(Ini());
    EXPECT_NE(packedIni, plainIni);
    const auto modified = std::filesystem::last_write_time(Ini());
    // Expiring every token makes the second run renew again, so the log holds two renewal lines
    // across both runs.
    Exec("UPDATE S_CHESTNII_ZNAK SET LIFE_TOKEN = CURRENT_TIMESTAMP");
    EXPECT_EQ(Start({"TOKEN"}).ExitCode, 0);
    EXPECT_EQ(Count(Log(), "теперь актуален до"), 2) << Log();
    // Equal content and an unchanged modification time show the already-packed ini was not
    // rewritten at all.
    EXPECT_EQ(qortest::ReadFile(Ini()), packedIni);
    EXPECT_EQ(std::filesystem::last_write_time(Ini()), modified);
}

TEST_F(Velmok, EventsAnswersACertificateListAndASigningRequest) {
    AddCert(600);
    AddRequest(1, 50, "", TVariant());
    AddRequest(2, 52, R"({"Thumbprint":")" + Thumbprint + R"("})", "<doc>подписать</doc>");
    // The argument is padded with spaces yet handled as EVENTS, while the lowercase "token" in the
    // next test is not taken as TOKEN.
    const Run run = Start({"  EVENTS "});
    EXPECT_EQ(run.ExitCode, 0) << run.Errors;
    EXPECT_TRUE(Complete(1));
    EXPECT_TRUE(Complete(2));
    EXPECT_EQ(ReplyCode(1), 3);
    EXPECT_EQ(ReplyCode(2), 3);
    const std::string list =
        Value("SELECT DEBUG_XML FROM S_EGAIS_REPLY WHERE REQUEST_ID = 1").AsString();
    EXPECT_NE(list.find(R"("Count":1)"), std::string::npos) << list;
    EXPECT_NE(list.find(Thumbprint), std::string::npos);
    const std::string signature =
        Value("SELECT DEBUG_XML FROM S_EGAIS_REPLY WHERE REQUEST_ID = 2").AsString();
    // The reply to request 2 must be a CMS signature that verifies against the store's CA.
    const qortest::CmsVerification v = qortest::VerifyCms(signature, Store.CaFile());
    EXPECT_EQ(v.ExitCode, 0) << v.Output;
    const std::string log = Log();
    EXPECT_NE(log.find(" => TCRPTKeyJob: Обработка заданий.\r\n"), std::string::npos);
    EXPECT_NE(log.find(" => TCRPTKeyJob.ProcessEvents R1\r\n"), std::string::npos);
    EXPECT_NE(log.find(" => TCRPTKeyJob.ProcessEvents R2\r\n"), std::string::npos);
}

// The argument is compared exactly: another word refreshes the certificate list only, and
// no argument does nothing at all.
TEST_F(Velmok, AnotherWordOnlyRefreshesTheListAndNoArgumentDoesNothing) {
    const int64_t due = AddCert(5);
    AddRequest(1, 50, "", TVariant());
    const std::string iniText = qortest::ReadFile(Ini());

    // With no argument, the run neither touches the ini nor creates a Log folder.
    EXPECT_EQ(Start({}).ExitCode, 0);
    EXPECT_EQ(qortest::ReadFile(Ini()), iniText);
    EXPECT_FALSE(std::filesystem::exists(Home.Path() / "Log"));

    EXPECT_EQ(Start({"token"}).ExitCode, 0);
    EXPECT_EQ(Token(due), "old");
    EXPECT_FALSE(Complete(1));
    const std::string log = Log();
    EXPECT_NE(log.find("TCRPTKeyJob.UpdateCertList <<"), std::string::npos) << log;
    EXPECT_EQ(log.find("Обновляем токены"), std::string::npos);
    EXPECT_EQ(log.find("Обработка заданий"), std::string::npos);
    // No challenge ever reaches the emulator, so no token was requested.
    EXPECT_EQ(Crpt.Api().ChallengeCount(), 0);
}

TEST_F(Velmok, AFailedReplyWriteLeavesThatRequestOpenAndTheNextAnswered) {
    // The test expects the reply write for request 1, carrying "fail-reply", to fail and leave
    // that request open. Requests 2 and 3 are still answered, so one failure does not stop the
    // loop. The type-53 reply gets code -1 and the type-50 one gets 3.
    AddRequest(1, 53, "fail-reply", TVariant());
    AddRequest(2, 53, "", TVariant());
    AddRequest(3, 50, "", TVariant());
    const Run run = Start({"EVENTS"});
    EXPECT_EQ(run.ExitCode, 0) << run.Errors;
    EXPECT_FALSE(Complete(1));
    EXPECT_TRUE(Complete(2));
    EXPECT_TRUE(Complete(3));
    EXPECT_EQ(ReplyCode(2), -1);
    EXPECT_EQ(ReplyCode(3), 3);
    EXPECT_EQ(Count(Log(), "TCRPTKeyJob.SetAnswer: Ошибка сохранения ответа в БД: "), 1) << Log();
}

// What the task cannot do without is told by one log line and the exit code, for a timer
// or cron to show.
TEST_F(Velmok, ExitsNonZeroWithOneLineWhenItsIniDatabaseOrLogFail) {
    {
        TIniFile ini(Ini());
        // An unreachable database path must give exit code 2 and a log of exactly one line.
        ini.WriteString("DATABASE", "DbName", "127.0.0.1/3050:/nonexistent/velmok.fdb");
    }
    Run run = Start({"EVENTS"});
    EXPECT_EQ(run.ExitCode, 2);
    std::string log = Log();
    EXPECT_EQ(Count(log, "\r\n"), 1) << log;
    EXPECT_EQ(Count(log, " => Не удалось подключиться к базе данных: "), 1) << log;

    std::filesystem::remove_all(Home.Path() / "Log");
    // A file standing where the Log folder belongs stops logging: exit code 3, with the reason on
    // standard error only.
    qortest::WriteFile(Home.Path() / "Log", "a file where the folder belongs");
    run = Start({"EVENTS"});
    EXPECT_EQ(run.ExitCode, 3);
    EXPECT_NE(run.Errors.find("velmok: "), std::string::npos) << run.Errors;

    std::filesystem::remove(Home.Path() / "Log");
    // With no ini, the run gives exit code 1 and one log line, so each failure has its own code (1
    // ini, 2 database, 3 log).
    std::filesystem::remove(Ini());
    run = Start({"TOKEN"});
    EXPECT_EQ(run.ExitCode, 1);
    log = Log();
    EXPECT_EQ(Count(log, "\r\n"), 1) << log;
    EXPECT_NE(log.find(" => Не удалось прочитать файл настроек "), std::string::npos) << log;
}

// Two runs at once: both finish, both log, and the .ini is whole, its password packed.
TEST_F(Velmok, TwoRunsAtOnceBothFinishAndTheIniStaysWhole) {
    AddCert(5);
    // Odd ids are type 50 and even ids type 53, so all six must be closed by the EVENTS run.
    for (int i = 1; i <= 6; ++i) AddRequest(i, i % 2 ? 50 : 53, "", TVariant());
    const std::string before = qortest::ReadFile(Ini());
    // Both processes start before either is waited on, so they run at the same time against one
    // home, one log and one ini.
    qortest::Process a(VELMOK_EXE, {"EVENTS"}, {{"QOREGAIS_HOME", Home.Path().string()}});
    qortest::Process b(VELMOK_EXE, {"TOKEN"}, {{"QOREGAIS_HOME", Home.Path().string()}});
    EXPECT_EQ(a.Wait(120s), 0) << a.Errors();
    EXPECT_EQ(b.Wait(120s), 0) << b.Errors();

    for (int i = 1; i <= 6; ++i) EXPECT_TRUE(Complete(i)) << i;
    const std::string log = Log();
    EXPECT_NE(log.find("TCRPTKeyJob: Обновляем токены."), std::string::npos) << log;
    EXPECT_NE(log.find("TCRPTKeyJob.ProcessEvents <<"), std::string::npos) << log;
    // Every line whole: a moment, the arrow and the text.
    std::istringstream lines(log);
    // getline splits on "\n" and leaves the "\r" at the end of each line, which the pattern
    // requires. Lines from the two runs that interleaved mid-line would fail the match.
    const std::regex whole(R"(^\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d => [^\r]*\r$)");
    for (std::string line; std::getline(lines, line);)
        EXPECT_TRUE(std::regex_match(line, whole)) << line;

    // The file is the one written before, its password line aside.
    const std::string after = qortest::ReadFile(Ini());
    // The password line is masked because packing may rewrite it. Everything else must match byte
    // for byte.
    const std::regex password(R"(Password=[^\r\n]*)");
    EXPECT_EQ(std::regex_replace(after, password, "Password=*"),
              std::regex_replace(before, password, "Password=*"));
    TIniFile ini(Ini());
    EXPECT_TRUE(ini.ReadString("DATABASE", "Password", "").starts_with("CRPSTR"));
    // No leftover temporary file from rewriting the ini may remain in the home.
    for (const auto& f : std::filesystem::directory_iterator(Home.Path()))
        EXPECT_EQ(f.path().filename().string().find(".tmp"), std::string::npos) << f.path();
}

}  // namespace
