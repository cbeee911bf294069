#include <gtest/gtest.h>
#include <signal.h>

#include "DbQueries.h"
#include "EmulatedUtm.h"
#include "FbTestDb.h"
#include "IncomingDocuments.h"
#include "ProgramHome.h"
#include "WaybillFixture.h"
#include "uDbProvider.h"
#include "uEgaisXml.h"

using namespace std::chrono_literals;

namespace {

using qortest::Value;
using qortest::WaitUntil;

// A charge-on act (1), a write-off act (2) and a transfer to the shop (3), each with one
// line of product 1 under its Form A (whose bottling data a charge-on act must carry), and
// the back office's requests to send them.
const std::string kInventory =
    std::string(qortest::kWaybillBaseSql) + qortest::kGeneratorsAfterBackOffice + R"(
INSERT INTO RG_EGAIS_DOC_HEAD (ID, FSRAR_ID, UTM_DOC_TYPE, ACT_NUMBER, ACT_DATE, BASE) VALUES
  (1, '030000123456', 2, 'ПБ-1', '2026-12-10', NULL);
INSERT INTO RG_EGAIS_DOC_HEAD (ID, FSRAR_ID, UTM_DOC_TYPE, ACT_NUMBER, ACT_DATE, BASE) VALUES
  (2, '030000123456', 3, 'АС-2', '2026-12-10', 'Порча');
INSERT INTO RG_EGAIS_DOC_HEAD (ID, FSRAR_ID, UTM_DOC_TYPE, ACT_NUMBER, ACT_DATE, BASE) VALUES
  (3, '030000123456', 8, 'ПР-3', '2026-12-10', NULL);
INSERT INTO RG_EGAIS_DOC_TABLE (ID, EGAIS_DOC_HEAD_ID, POSITION_ID, EGAIS_PRODUCT_ID, QUANTITY, PRICE, INFORM1_ID, INFORM2_ID) VALUES (11, 1, 1, 1, 12, 300, 1, 2);
INSERT INTO RG_EGAIS_DOC_TABLE (ID, EGAIS_DOC_HEAD_ID, POSITION_ID, EGAIS_PRODUCT_ID, QUANTITY, PRICE, INFORM1_ID, INFORM2_ID) VALUES (21, 2, 1, 1, 2, 300, 1, 2);
INSERT INTO RG_EGAIS_DOC_TABLE (ID, EGAIS_DOC_HEAD_ID, POSITION_ID, EGAIS_PRODUCT_ID, QUANTITY, PRICE, INFORM1_ID, INFORM2_ID) VALUES (31, 3, 1, 1, 4, 300, 1, 2);
UPDATE S_EGAIS_INFORMS SET QUANTITY = 120, BOTTLING_DATE = '2015-06-01', TTN_NUMBER = 'ТТН-15',
  TTN_DATE = '2015-07-01' WHERE ID = 1;
INSERT INTO S_EGAIS_REQUEST (ID, EGAIS_DOC_ID, REQUEST_TYPE) VALUES (10, 1, 17);
INSERT INTO S_EGAIS_REQUEST (ID, EGAIS_DOC_ID, REQUEST_TYPE) VALUES (11, 2, 19);
INSERT INTO S_EGAIS_REQUEST (ID, EGAIS_DOC_ID, REQUEST_TYPE) VALUES (12, 3, 25);
)";

// EGAIS's ticket that registers the posted document.
std::string ConfirmingTicket(const TPostedDocument& d, const std::string& sDocType,
                             const std::string& sRegId) {
    TXmlNode identity = LoadXmlFrom(d.Body).selectSingleNode("//*[local-name()='Document']/*/*[1]");
    const std::string sIdentity =
        identity && identity.localName() == "Identity" ? identity.text() : "";
    return incomingdocs::Ticket(
        sDocType, incomingdocs::Operation("Confirm", "Accepted", "Документ зарегистрирован"),
        d.TransportId, sIdentity, sRegId);
}

class InventoryRoad : public ::testing::Test {
protected:
    InventoryRoad() : Db(qortest::FbLocation::Server, kInventory) {}

    static TVariant TicketResult(int64_t requestId) {
        return Value(
            "SELECT RESULT_CODE FROM S_EGAIS_REPLY WHERE REQUEST_ID = :ID AND "
            "REPLY_TYPE = 16",
            {{"ID", requestId}});
    }

    qortest::ProviderDb Db;
    qortest::EmulatedUtm Utm;
};

TEST_F(InventoryRoad, ChargeOnWriteOffAndTransferAreSentAndTheirTicketsApplied) {
    qortest::ProgramHome home(Db.Params(),
                              {"RefreshJobEnabled", "ChargeOnActJobEnabled",
                               "WriteOffActJobEnabled", "MovingR1R2JobEnabled", "TicketJobEnabled"},
                              Utm.Settings());
    auto svc = home.Start();

    ASSERT_TRUE(WaitUntil(
        [] {
            return Value("SELECT COUNT(*) FROM S_EGAIS_REQUEST WHERE COMPLETE_FLAG = 1")
                       .AsInt64() == 3;
        },
        60s))
        << qortest::ReadFile(home.Log());
    auto posted = Utm.Posted();
    ASSERT_EQ(3u, posted.size());
    struct Sent {
        const char* Resource;
        const char* DocType;
        const char* RegId;
        int64_t DocId, RequestId, ReplyType;
        std::string UrlPrefix;
    };
    const Sent sent[] = {
        {"ActChargeOn_v2", "ActChargeOn_v2", "INV-0000000001", 1, 10, 17, ""},
        {"ActWriteOff_v3", "ActWriteOff_v3", "AWO-0000000002", 2, 11, 19, ""},
        {"TransferToShop", "TransferToShop", "TRS-0000000003", 3, 12, 17, "_"},
    };
    for (const Sent& s : sent) {
        SCOPED_TRACE(s.Resource);
        auto it = std::find_if(posted.begin(), posted.end(),
                               [&](const TPostedDocument& d) { return d.Kind == s.Resource; });
        ASSERT_NE(posted.end(), it);
        EXPECT_EQ(2, Value("SELECT STATUS FROM RG_EGAIS_DOC_HEAD WHERE ID = :ID", {{"ID", s.DocId}})
                         .AsInt64());
        EXPECT_EQ(
            s.UrlPrefix + it->TransportId,
            Value("SELECT URL_REPLY_ID FROM RG_EGAIS_DOC_HEAD WHERE ID = :ID", {{"ID", s.DocId}})
                .AsString());
        EXPECT_EQ(1, Value("SELECT RESULT_CODE FROM S_EGAIS_REPLY WHERE REQUEST_ID = :ID AND "
                           "REPLY_TYPE = :TYPE",
                           {{"ID", s.RequestId}, {"TYPE", s.ReplyType}})
                         .AsInt64());
        Utm.PlaceIncoming("Ticket", ConfirmingTicket(*it, s.DocType, s.RegId), it->TransportId);
    }

    ASSERT_TRUE(WaitUntil(
        [&] {
            return !TicketResult(10).IsNull() && !TicketResult(11).IsNull() &&
                   !TicketResult(12).IsNull();
        },
        60s))
        << qortest::ReadFile(home.Log());
    for (const Sent& s : sent) {
        SCOPED_TRACE(s.Resource);
        EXPECT_EQ(1, TicketResult(s.RequestId).AsInt64());
        EXPECT_EQ(3, Value("SELECT STATUS FROM RG_EGAIS_DOC_HEAD WHERE ID = :ID", {{"ID", s.DocId}})
                         .AsInt64());
        EXPECT_EQ(s.RegId,
                  Value("SELECT WB_REG_ID FROM RG_EGAIS_DOC_HEAD WHERE ID = :ID", {{"ID", s.DocId}})
                      .AsString());
    }

    svc->Signal(SIGTERM);
    EXPECT_EQ(0, svc->Wait(20s));
}

}  // namespace
