#include <gtest/gtest.h>
#include <signal.h>

#include "DbQueries.h"
#include "EmulatedUtm.h"
#include "FbTestDb.h"
#include "IncomingDocuments.h"
#include "ProgramHome.h"
#include "WaybillFixture.h"
#include "uDbProvider.h"

using namespace std::chrono_literals;

namespace {

using qortest::Value;
using qortest::WaitUntil;

// The incoming road of the built program: the back office and the program meet on the
// local server, the UTM runs in the test's own process.
class IncomingRoad : public ::testing::Test {
protected:
    IncomingRoad()
        : Db(qortest::FbLocation::Server,
             std::string(qortest::kWaybillBaseSql) + qortest::kGeneratorsAfterBackOffice) {}

    qortest::ProviderDb Db;
    qortest::EmulatedUtm Utm;
};

std::string AcceptedTicket(const std::string& transportId) {
    return incomingdocs::Ticket(
        "WAYBILL_V4", incomingdocs::Operation("Confirm", "Accepted", "Накладная зарегистрирована"),
        transportId, "", "TTN-0099000001");
}

TEST_F(IncomingRoad, TicketsMoveTheSentWaybillOnAndSuppliersWaybillsArriveAndAreCleanedUp) {
    qortest::AddWaybill(1);
    qortest::AddRequest(10, 1, 6);
    const std::string incomingUrl =
        Utm.PlaceIncoming("WayBill_v4", incomingdocs::FixtureToUs("WayBill_v4.xml"));

    qortest::ProgramHome home(
        Db.Params(),
        {"RefreshJobEnabled", "OutGoingWayBillJobEnabled", "IncomingWayBillJobEnabled",
         "TicketJobEnabled", "GarbageRemoverJobEnabled"},
        Utm.Settings());
    auto svc = home.Start();

    ASSERT_TRUE(WaitUntil([&] { return !Utm.Posted().empty(); }, 30s))
        << qortest::ReadFile(home.Log());
    const std::string transportId = Utm.Posted()[0].TransportId;
    ASSERT_TRUE(WaitUntil(
        [&] {
            return Value("SELECT STATUS FROM RG_EGAIS_DOC_HEAD WHERE ID = 1") ==
                   TVariant(int64_t(1));
        },
        30s));
    Utm.PlaceIncoming("Ticket", AcceptedTicket(transportId), transportId);

    ASSERT_TRUE(WaitUntil(
        [&] {
            return !Value(
                        "SELECT RESULT_CODE FROM S_EGAIS_REPLY WHERE REQUEST_ID = 10 AND "
                        "REPLY_TYPE = 16")
                        .IsNull();
        },
        30s))
        << qortest::ReadFile(home.Log());
    EXPECT_EQ(1, Value("SELECT RESULT_CODE FROM S_EGAIS_REPLY WHERE REQUEST_ID = 10 AND "
                       "REPLY_TYPE = 16")
                     .AsInt64());
    EXPECT_EQ(2, Value("SELECT STATUS FROM RG_EGAIS_DOC_HEAD WHERE ID = 1").AsInt64());
    EXPECT_EQ("TTN-0099000001",
              Value("SELECT WB_REG_ID FROM RG_EGAIS_DOC_HEAD WHERE ID = 1").AsString());

    // The supplier's waybill is stored whole, then both documents leave the UTM.
    ASSERT_TRUE(WaitUntil(
        [&] {
            return !Value("SELECT ID FROM RG_EGAIS_DOC_HEAD WHERE UTM_LINK = :LINK",
                          {{"LINK", incomingUrl}})
                        .IsNull();
        },
        30s))
        << qortest::ReadFile(home.Log());
    EXPECT_EQ(3, Value("SELECT COUNT(*) FROM RG_EGAIS_DOC_TABLE t JOIN RG_EGAIS_DOC_HEAD h ON "
                       "h.ID = t.EGAIS_DOC_HEAD_ID WHERE h.PROTOCOL_VERSION = 4")
                     .AsInt64());
    EXPECT_EQ(6, Value("SELECT COUNT(*) FROM RG_EGAIS_DOC_MARKS").AsInt64());
    ASSERT_TRUE(WaitUntil([&] { return Utm.IncomingUrls().empty(); }, 30s))
        << qortest::ReadFile(home.Log());

    svc->Signal(SIGTERM);
    EXPECT_EQ(0, svc->Wait(20s));
}

}  // namespace
