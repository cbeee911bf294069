#include <gtest/gtest.h>
#include <signal.h>

#include <regex>

#include "DbQueries.h"
#include "FbTestDb.h"
#include "ProgramHome.h"
#include "uVexSsl.h"

namespace {

using namespace std::chrono_literals;
using qortest::Exec;
using qortest::Value;
using qortest::WaitUntil;

// The built program, with only the card sync job switched on, passes the back office's
// card movements to the built card emulator; a refused one is closed as failed.
TEST(CardSyncRoad, TheServicePostsQueuedCardMovementsToTheCardService) {
    qortest::ProgramFolders folders;
    qortest::ProviderDb db(qortest::FbLocation::Server);
    qortest::Process api(CARD_EMULATOR_EXE, {"--user", "shop&co", "--password", "p&w"}, {});
    const std::string port = api.WaitForPort(10s);
    ASSERT_FALSE(port.empty()) << api.Errors();

    Exec("INSERT INTO S_FILIALI (ID, SKLAD1) VALUES (0, 1)");
    Exec(
        "INSERT INTO S_REKVIZITI_SKLADA (SKLAD, INN, KPP) VALUES (1, '7701000001', "
        "'770101001')");
    const std::pair<const char*, std::string> settings[] = {
        {"OnlineCardSyncServerAddr", "127.0.0.1"},
        {"OnlineCardSyncServerPort", port},
        {"OnlineCardSyncLogin", "shop&co"},
        {"OnlineCardSyncPassword", "p&w"},
        {"OnlineCardSyncMode", "1"},
        {"OnlineCardSyncUseSSL", "0"}};
    for (const auto& [name, value] : settings)
        Exec(
            "INSERT INTO U_SETTINGS (UID, OBJECT, SUB_OBJECT, PARAMS) VALUES ('PUBLIC', "
            "'DISCOUNTS', :S, :P)",
            {{"S", name}, {"P", value}});
    Exec(
        "INSERT INTO S_EGAIS_REQUEST (ID, REQUEST_TYPE, REQUEST_DATA, LAST_MODIFIED) VALUES "
        "(1, 38, '{\"CardID\":501,\"Bonus\":10}', CURRENT_TIMESTAMP)");

    qortest::ProgramHome home(db.Params(), {"CardSyncJobEnabled"});
    auto svc = home.Start();
    auto complete = [](int id) {
        return Value("SELECT COALESCE(COMPLETE_FLAG, 0) FROM S_EGAIS_REQUEST WHERE ID = :ID",
                     {{"ID", id}})
                   .AsInt64() == 1;
    };
    EXPECT_TRUE(WaitUntil([&] { return complete(1); }, 60s)) << qortest::ReadFile(home.Log());
    EXPECT_FALSE(Value("SELECT COUNT(*) FROM S_EGAIS_REPLY WHERE REQUEST_ID = 1").AsInt64() > 0);

    // The service refuses the next movement: closed as failed, with the service's answer.
    const std::string none;
    ASSERT_EQ(
        HttpsRequest("http://127.0.0.1:" + port + "/control/fault?mode=status&status=422&step=sync",
                     &none)
            .Status,
        200);
    Exec(
        "INSERT INTO S_EGAIS_REQUEST (ID, REQUEST_TYPE, REQUEST_DATA, LAST_MODIFIED) VALUES "
        "(2, 38, '{\"CardID\":502}', CURRENT_TIMESTAMP)");
    EXPECT_TRUE(WaitUntil([&] { return complete(2); }, 60s)) << qortest::ReadFile(home.Log());
    EXPECT_EQ(Value("SELECT RESULT_CODE FROM S_EGAIS_REPLY WHERE REQUEST_ID = 2 AND "
                    "REPLY_TYPE = 20")
                  .AsInt64(),
              -1);
    EXPECT_TRUE(home.LogShows("TSendCardMovingJob: запрос ID=2 закрыт с ошибкой: "));

    svc->Signal(SIGTERM);
    EXPECT_EQ(0, svc->Wait(20s)) << svc->Errors();
    EXPECT_EQ(qortest::ReadFile(home.Log()).find("p&w"), std::string::npos);
    EXPECT_EQ(qortest::ReadFile(home.Log()).find("p%26w"), std::string::npos);
    api.Signal(SIGTERM);
    api.Wait(10s);
}

}  // namespace
