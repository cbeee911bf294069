#include <gtest/gtest.h>

#include "CardEmulator.h"
#include "DbQueries.h"
#include "FbTestDb.h"
#include "TestCerts.h"
#include "TestSupport.h"
#include "uCommon.h"
#include "uLogger.h"
#include "uSendCardMovingData.h"

namespace {

using qortest::Exec;
using qortest::Value;

constexpr const char* kPinn = "7701000001770101001";

// The card sync job against the card emulator, on a database with the back office's card
// settings, and a debug log.
class CardSync : public ::testing::Test {
protected:
    CardSync() : Db(qortest::FbLocation::Embedded) {}

    void SetUp() override {
        InitLogger();
        SetLogLevel("debug");
        ClearSettings();
        Exec("INSERT INTO S_FILIALI (ID, NAME, SKLAD1) VALUES (0, 'Главный офис', 5)");
        Exec(
            "INSERT INTO S_REKVIZITI_SKLADA (SKLAD, INN, KPP) VALUES (5, '7701000001', "
            "'770101001')");
        Exec(
            "INSERT INTO S_REKVIZITI_SKLADA (SKLAD, INN, KPP) VALUES (6, '7702000002', "
            "'770201001')");
    }
    void TearDown() override {
        ShutdownLogger();
        SetLogLevel("error");
        ClearSettings();
    }

    void Start(const TCardAccount& account = {}, bool bTls = false) {
        TCardEmulatorOptions options;
        options.Account = account;
        if (bTls) {
            qortest::WriteServerCert(TlsCa, TlsDir.Path());
            qortest::WriteCertPem(TlsDir.Path() / "ca.pem", TlsCa.Cert.get());
            options.CertFile = TlsDir.Path() / "cert.pem";
            options.KeyFile = TlsDir.Path() / "key.pem";
            SetSettingProperty("CrptCaFile", (TlsDir.Path() / "ca.pem").string());
        }
        Api = std::make_unique<TCardEmulator>(options);
        Configure(Api->Port(), account.UserName, account.Password, bTls);
    }
    static void Setting(const std::string& name, const TVariant& value) {
        Exec(
            "UPDATE OR INSERT INTO U_SETTINGS (UID, OBJECT, SUB_OBJECT, PARAMS) "
            "VALUES ('PUBLIC', 'DISCOUNTS', :S, :P) MATCHING (UID, OBJECT, SUB_OBJECT)",
            {{"S", name}, {"P", value}});
    }
    static void Configure(int port, const std::string& user, const std::string& password,
                          bool bTls) {
        Setting("OnlineCardSyncServerAddr", "127.0.0.1");
        Setting("OnlineCardSyncServerPort", std::to_string(port));
        Setting("OnlineCardSyncLogin", user);
        Setting("OnlineCardSyncPassword", password);
        Setting("OnlineCardSyncMode", "1");
        Setting("OnlineCardSyncUseSSL", bTls ? "1" : "0");
    }
    static int64_t AddRequest(const std::string& data) {
        Exec(
            "INSERT INTO S_EGAIS_REQUEST (REQUEST_TYPE, REQUEST_DATA, LAST_MODIFIED) "
            "VALUES (38, :D, CURRENT_TIMESTAMP)",
            {{"D", data}});
        return Value("SELECT MAX(ID) FROM S_EGAIS_REQUEST").AsInt64();
    }
    static bool Complete(int64_t id) {
        return Value("SELECT COALESCE(COMPLETE_FLAG, 0) FROM S_EGAIS_REQUEST WHERE ID = :ID",
                     {{"ID", id}})
                   .AsInt64() == 1;
    }
    struct Reply {
        bool bExists = false;
        int Code = 0;
        std::string Text;
    };
    static Reply ReplyTo(int64_t id) {
        Reply r;
        TQueryPtr q = qortest::Query(
            "SELECT RESULT_CODE, ERROR_DESCRIPTION FROM S_EGAIS_REPLY WHERE REQUEST_ID = :ID "
            "AND REPLY_TYPE = 20",
            {{"ID", id}});
        if (q->Eof()) return r;
        r.bExists = true;
        r.Code = static_cast<int>(q->Int64("RESULT_CODE").value_or(0));
        r.Text = q->Text("ERROR_DESCRIPTION");
        return r;
    }
    // One run of the job; the message of the error that ended it, else "".
    static std::string Run() {
        TSendCardMovingJob job;
        job.SetLimitJobRunningTime(600000);
        try {
            job.Perform();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }
    static std::string Log() { return qortest::ReadFile(LogFileName()); }

    qortest::ProgramFolders Folders;
    qortest::ProviderDb Db;
    qortest::TempDir TlsDir;
    qortest::TestCa TlsCa{qortest::KeyKind::Ec, "Card TLS CA"};
    std::unique_ptr<TCardEmulator> Api;
};

TEST_F(CardSync, DeliversTheRequestTextOfEachOpenMovementOverHttpAndHttps) {
    for (const bool bTls : {false, true}) {
        SCOPED_TRACE(bTls ? "https" : "http");
        Start({}, bTls);
        const std::string text = R"({"CardID":1207,"Sum":150.5,"Name":"Покупка \"А\", 1/2"})";
        const int64_t first = AddRequest(text);
        const int64_t second = AddRequest(R"({"Kind":2,"CardID":"88"})");

        EXPECT_EQ(Run(), "");
        ASSERT_EQ(Api->Logins().size(), 1u);
        EXPECT_EQ(Api->Logins()[0].PINN, kPinn);  // the main warehouse's INN and KPP
        const std::vector<TCardMovement> got = Api->Movements();
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].CardId, "1207");
        EXPECT_EQ(got[0].Body, text);  // the request's text, unchanged
        EXPECT_EQ(got[1].CardId, "88");
        EXPECT_TRUE(Complete(first));
        EXPECT_TRUE(Complete(second));
        EXPECT_FALSE(ReplyTo(first).bExists);

        // Nothing open: the next run does not log in.
        EXPECT_EQ(Run(), "");
        EXPECT_EQ(Api->Logins().size(), 1u);
        Exec("DELETE FROM S_EGAIS_REQUEST");
    }
    EXPECT_EQ(Log().find("secret"), std::string::npos) << "the password reached the log";
}

TCardFault Fault(TCardFaultMode mode, int status = 500, const std::string& text = "",
                 const std::string& step = "") {
    TCardFault f;
    f.Mode = mode;
    f.Status = status;
    f.ErrorText = text;
    f.Step = step;
    return f;
}

struct LoginCase {
    const char* Name;
    TCardFault Fault;
    int Port = -1;  // the setting, when not the emulator's
    const char* Message;
    const char* LogLine = nullptr;  // the start of the line that gives the reason
};

class CardSyncLogin : public CardSync, public ::testing::WithParamInterface<LoginCase> {};

TEST_P(CardSyncLogin, EndsTheRunWithTheReasonAndLeavesTheRequestsOpen) {
    const LoginCase& c = GetParam();
    Start();
    Api->SetFault(c.Fault);
    if (c.Port >= 0) Setting("OnlineCardSyncServerPort", std::to_string(c.Port));
    const int64_t id = AddRequest(R"({"CardID":5})");

    EXPECT_EQ(Run(), c.Message);
    if (c.LogLine) {
        // The reason names the log-in URL without its query and so without the password.
        const std::string log = Log();
        const size_t at = log.find(c.LogLine);
        ASSERT_NE(at, std::string::npos) << log;
        const std::string line = log.substr(at, log.find('\n', at) - at);
        EXPECT_NE(
            line.find(" (http://127.0.0.1:" + std::to_string(Api->Port()) + "/webapi/v1/auth)"),
            std::string::npos)
            << line;
        EXPECT_EQ(log.find("secret"), std::string::npos);
    }
    EXPECT_FALSE(Complete(id));
    EXPECT_FALSE(ReplyTo(id).bExists);
    EXPECT_TRUE(Api->Movements().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CardSyncLogin,
    ::testing::Values(
        LoginCase{"PortZero", {}, 0, "Не указан порт сервера синхронизации."},
        LoginCase{"NoAnswer", Fault(kfDrop), -1, "Нет связи с сервером.",
                  "TSendCardMovingJob: Нет связи с сервером: "},
        LoginCase{"HttpError", Fault(kfStatus, 503), -1,
                  "Ошибка отправки запроса серверу. Код ошибки: 503."},
        LoginCase{"NotJson", Fault(kfGarbage), -1, "Некорректный ответ на запрос авторизации."},
        LoginCase{"ErrorCodeWithText", Fault(kfErrorCode, 500, "Учётная запись заблокирована"), -1,
                  "Учётная запись заблокирована"},
        LoginCase{"ErrorCodeWithoutText", Fault(kfErrorCode), -1,
                  "Неправильный запрос авторизации."}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(CardSync, RefusesToStartWithoutCompleteSettings) {
    Start();
    Exec("DELETE FROM U_SETTINGS WHERE SUB_OBJECT = 'OnlineCardSyncPassword'");
    const int64_t id = AddRequest(R"({"CardID":5})");
    EXPECT_EQ(Run(), "Не установлены настройки синхронизации данных по картам.");
    EXPECT_FALSE(Complete(id));
    EXPECT_TRUE(Api->Logins().empty());
}

TEST_F(CardSync, ARunWithoutWorkNeitherReadsTheSettingsNorLogsIn) {
    Start();
    Setting("OnlineCardSyncServerPort", "0");
    AddRequest(R"({"CardID":5})");
    Exec("UPDATE S_EGAIS_REQUEST SET COMPLETE_FLAG = 1");
    AddRequest(R"({"CardID":6})");
    Exec("UPDATE S_EGAIS_REQUEST SET REQUEST_TYPE = 52 WHERE COMPLETE_FLAG IS NULL");
    EXPECT_EQ(Run(), "");
    EXPECT_TRUE(Api->Logins().empty());
}

// Each request is settled on its own: one without a card stays open, a refused one is
// closed as failed with the service's answer, one that got no answer stays open, and the
// others are delivered.
TEST_F(CardSync, SettlesEachRequestByWhatTheServiceAnswered) {
    Start();
    const int64_t noCard = AddRequest(R"({"Card":5})");
    const int64_t notJson = AddRequest("CardID=5");
    const int64_t refused = AddRequest(R"({"CardID":11})");
    const int64_t lost = AddRequest(R"({"CardID":12})");
    const int64_t delivered = AddRequest(R"({"CardID":13})");

    // The service refuses the first post and does not answer the second.
    Api->SetFault(Fault(kfStatus, 500, "", "sync"));
    EXPECT_EQ(Run(), "");
    EXPECT_FALSE(Complete(noCard));
    EXPECT_FALSE(Complete(notJson));
    EXPECT_TRUE(Complete(refused));
    const Reply r = ReplyTo(refused);
    EXPECT_TRUE(r.bExists);
    EXPECT_EQ(r.Code, -1);
    EXPECT_NE(r.Text.find("500"), std::string::npos) << r.Text;
    EXPECT_NE(r.Text.find("emulated failure"), std::string::npos) << r.Text;
    // The second post was served (the fault hit only one).
    EXPECT_TRUE(Complete(lost));
    EXPECT_TRUE(Complete(delivered));
    EXPECT_FALSE(ReplyTo(delivered).bExists);
    const std::string log = Log();
    EXPECT_NE(log.find("Некорректный запрос: не найден идентификатор карты."), std::string::npos);
    EXPECT_NE(log.find("TSendCardMovingJob: запрос ID=" + std::to_string(refused) +
                       " закрыт с ошибкой: "),
              std::string::npos);

    // A post without an answer leaves its request open for the next run.
    const int64_t dropped = AddRequest(R"({"CardID":14})");
    Api->SetFault(Fault(kfDrop, 500, "", "sync"));
    EXPECT_EQ(Run(), "");
    EXPECT_FALSE(Complete(dropped));
    EXPECT_FALSE(ReplyTo(dropped).bExists);
    // The reason names the movement's URL without the session key of its query.
    const std::string dropLog = Log();
    const size_t at = dropLog.find("Нет связи с сервером: ");
    ASSERT_NE(at, std::string::npos);
    const std::string line = dropLog.substr(at, dropLog.find('\n', at) - at);
    EXPECT_NE(line.find(" (http://127.0.0.1:" + std::to_string(Api->Port()) +
                        "/webapi/v1/Sync/Discounts/14)"),
              std::string::npos)
        << line;
    EXPECT_EQ(dropLog.find("session_signature"), std::string::npos);
    EXPECT_FALSE(Complete(noCard));
    EXPECT_EQ(Run(), "");
    EXPECT_TRUE(Complete(dropped));
    EXPECT_FALSE(Complete(noCard));  // logged again on every run
    std::vector<std::string> cards;
    for (const TCardMovement& m : Api->Movements()) cards.push_back(m.CardId);
    EXPECT_EQ(cards, (std::vector<std::string>{"12", "13", "14"}));
}

TEST_F(CardSync, LogsInWithAnAmpersandInTheUserNameAndPassword) {
    TCardAccount account;
    account.UserName = "shop&co";
    account.Password = "p&w=1 %+?#";
    Start(account);
    const int64_t id = AddRequest(R"({"CardID":21})");
    EXPECT_EQ(Run(), "");
    ASSERT_EQ(Api->Logins().size(), 1u);
    EXPECT_EQ(Api->Logins()[0].UserName, "shop&co");
    EXPECT_EQ(Api->Logins()[0].Password, "p&w=1 %+?#");
    EXPECT_TRUE(Api->Logins()[0].bAccepted);
    EXPECT_TRUE(Complete(id));
    const std::string log = Log();
    EXPECT_NE(log.find("Password=***"), std::string::npos);
    EXPECT_EQ(log.find("p%26w"), std::string::npos) << "the password reached the log";
}

TEST(CardSyncUnit, ReadsTheCardIdOfARequestText) {
    EXPECT_EQ(TSendCardMovingJob::QueryToCardID(R"({"cardid":"42","CardID":7})"), 42);
    EXPECT_EQ(TSendCardMovingJob::QueryToCardID(R"({"CardID":null})"), 0);
    EXPECT_EQ(TSendCardMovingJob::QueryToCardID(R"({"CardID":"x"})"), 0);
    EXPECT_EQ(TSendCardMovingJob::QueryToCardID(R"([1,2])"), 0);
    EXPECT_EQ(UrlEncodeValue("a&b=c d/ё"), "a%26b%3Dc%20d%2F%D1%91");
}

}  // namespace
