#include <gtest/gtest.h>

#include <vector>

#include "DbQueries.h"
#include "FbTestDb.h"
#include "RefusingReplies.h"
#include "TestCerts.h"
#include "uCommon.h"
#include "uCrptTasks.h"
#include "uJson.h"
#include "uQorAbstractJob.h"

namespace {

using namespace std::string_literals;
using qortest::Exec;
using qortest::Value;

using qortest::kRefusingReplies;

// The task operations with the log and the failed-reply policy their caller gives:
// the service raises and ends its pass, the companion program logs and goes on.
TEST(CrptTasks, AFailedReplyFollowsTheCallersPolicy) {
    struct Case {
        bool bRaise;
        bool bSecondAnswered;
    } cases[] = {{false, true}, {true, false}};
    for (const auto& c : cases) {
        qortest::ProviderDb db(qortest::FbLocation::Embedded, kRefusingReplies);
        ClearSettings();
        SetSettingProperty("FSRAR_ID", "010000000001");
        Exec(
            "INSERT INTO S_EGAIS_REQUEST (ID, REQUEST_TYPE, REQUEST_DATA, LAST_MODIFIED) "
            "VALUES (1, 53, 'fail-reply', '2026-01-01 10:00:00')");
        Exec(
            "INSERT INTO S_EGAIS_REQUEST (ID, REQUEST_TYPE, LAST_MODIFIED) "
            "VALUES (2, 50, '2026-01-01 10:00:01')");
        std::vector<std::string> debug, errors;
        TCrptTaskOptions options;
        options.Debug = [&](const std::string& line) { debug.push_back(line); };
        options.Error = [&](const std::string& line) { errors.push_back(line); };
        options.bRaiseOnAnswerError = c.bRaise;
        options.bNumberRows = !c.bRaise;
        TCrptTasks tasks(options);
        if (c.bRaise)
            EXPECT_THROW(tasks.ProcessEvents(), EQorJobException);
        else
            EXPECT_NO_THROW(tasks.ProcessEvents());

        EXPECT_TRUE(Value("SELECT COMPLETE_FLAG FROM S_EGAIS_REQUEST WHERE ID = 1").IsNull());
        EXPECT_EQ(!Value("SELECT COMPLETE_FLAG FROM S_EGAIS_REQUEST WHERE ID = 2").IsNull(),
                  c.bSecondAnswered);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_TRUE(errors[0].starts_with("TCRPTKeyJob.SetAnswer: Ошибка сохранения ответа в БД: "))
            << errors[0];
        const bool bNumbered =
            std::find(debug.begin(), debug.end(), "TCRPTKeyJob.ProcessEvents R2") != debug.end();
        EXPECT_EQ(bNumbered, c.bSecondAnswered);
        if (c.bSecondAnswered) {
            // Answered before any list refresh: the list is empty.
            TJson json;
            json.Parse(
                Value(
                    "SELECT DEBUG_XML FROM S_EGAIS_REPLY WHERE REQUEST_ID = 2 AND REPLY_TYPE = 50")
                    .AsString());
            EXPECT_EQ(json.Values("Count").AsInteger(), 0);
            EXPECT_EQ(json.Values("CertList").Stringify(), "[]");
        }
    }
    ClearSettings();
}

// The bytes signed are the bytes stored, whatever the column's character set says of
// them: 0x98 has no character in WIN1251, and NUL, CR and LF stay where they are.
// A request the tasks refuse is answered -1 and leaves one error line with its reason.
TEST(CrptTasks, ARefusedRequestLeavesOneErrorLineWithItsReason) {
    qortest::ProviderDb db(qortest::FbLocation::Embedded);
    ClearSettings();
    SetSettingProperty("FSRAR_ID", "010000000001");
    Exec(
        "INSERT INTO S_EGAIS_REQUEST (ID, REQUEST_TYPE, LAST_MODIFIED) "
        "VALUES (1, 53, '2026-01-01 10:00:00')");
    Exec(
        "INSERT INTO S_EGAIS_REQUEST (ID, REQUEST_TYPE, LAST_MODIFIED) "
        "VALUES (2, 52, '2026-01-01 10:00:01')");
    std::vector<std::string> errors;
    TCrptTaskOptions options;
    options.Error = [&](const std::string& line) { errors.push_back(line); };
    TCrptTasks tasks(options);
    tasks.ProcessEvents();
    EXPECT_EQ((std::vector<std::string>{
                  "TCRPTKeyJob: запрос №1 отклонён: Неизвестный тип запроса.",
                  "TCRPTKeyJob: запрос №2 отклонён: Отсутствуют параметры запроса."}),
              errors);
    EXPECT_EQ(-1, Value("SELECT RESULT_CODE FROM S_EGAIS_REPLY WHERE REQUEST_ID = 2").AsInt64());
}

TEST(CrptTasks, SignsTheStoredBytesOfTheRequestAsTheyAre) {
    qortest::TestStore store;
    const std::string gost =
        store.Add("1_gost", qortest::KeyKind::Gost256,
                  qortest::QualifiedSpec("ООО Ромашка", "7701000001", "770100000101"), "1111");
    store.StorePin("1_gost", "1111");
    qortest::ProviderDb db(qortest::FbLocation::Embedded);
    ClearSettings();
    SetSettingProperty("FSRAR_ID", "010000000001");
    const std::string stored = "\x98<doc>\r\n\0\xCF\xF0\xE8\r\x00\n</doc>\xFF\n"s;
    // Written as a client with another character set would write it.
    Exec(
        "INSERT INTO S_EGAIS_REQUEST (ID, REQUEST_TYPE, REQUEST_DATA, DEBUG_XML) "
        "VALUES (1, 52, :D, CAST(:B AS BLOB SUB_TYPE BINARY))",
        {{"D", R"({"Thumbprint":")" + gost + R"("})"}, {"B", stored}});
    // Stored unchanged (read back as a binary copy, which the server does not convert).
    ASSERT_EQ(Value("SELECT SUBSTRING(CAST(DEBUG_XML AS BLOB SUB_TYPE BINARY) FROM 1) "
                    "FROM S_EGAIS_REQUEST")
                  .AsString(),
              stored);

    TCrptTaskOptions options;
    options.bRaiseOnAnswerError = true;
    TCrptTasks tasks(options);
    tasks.UpdateCertList();
    ASSERT_NO_THROW(tasks.ProcessEvents());

    TQueryPtr q = qortest::Query(
        "SELECT RESULT_CODE, ERROR_DESCRIPTION, DEBUG_XML FROM S_EGAIS_REPLY "
        "WHERE REQUEST_ID = 1 AND REPLY_TYPE = 52");
    ASSERT_FALSE(q->Eof());
    EXPECT_EQ(q->Int64("RESULT_CODE").value_or(0), 3) << q->Text("ERROR_DESCRIPTION");
    const auto v = qortest::VerifyCms(q->Text("DEBUG_XML"), store.CaFile());
    EXPECT_EQ(v.ExitCode, 0) << v.Output;
    EXPECT_EQ(v.Content, stored);
    ClearSettings();
}

}  // namespace

TEST(CrptBaseUrl, DefaultsToTheProductionAddress) {
    ClearSettings();
    EXPECT_EQ(CrptBaseUrl(), "https://markirovka.crpt.ru");
    SetSettingProperty("CrptBaseUrl", "https://127.0.0.1:8443/");
    EXPECT_EQ(CrptBaseUrl(), "https://127.0.0.1:8443");
    ClearSettings();
}
