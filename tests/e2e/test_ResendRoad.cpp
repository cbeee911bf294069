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

// The supplier's waybill never reached us; the operator asks EGAIS to send it again by
// its registration number, and it arrives with its registration information.
TEST(ResendRoad, AWaybillLostAtTheSupplierIsAskedForAgainAndStored) {
    qortest::ProviderDb db(qortest::FbLocation::Server, std::string(qortest::kWaybillBaseSql) +
                                                            qortest::kGeneratorsAfterBackOffice);
    qortest::EmulatedUtm utm;
    const std::string regId = "TTN-0412345671";
    utm.AnswerQuery("QueryResendDoc", regId, "WayBill_v4",
                    incomingdocs::FixtureToUs("WayBill_v4.xml"));
    utm.AnswerQuery("QueryResendDoc", regId, "FORM2REGINFO",
                    incomingdocs::FixtureToUs("Form2RegInfo_v4.xml"));
    qortest::ProgramHome home(
        db.Params(),
        {"RefreshJobEnabled", "EgaisServiceQueryJobEnabled", "IncomingWayBillJobEnabled",
         "IncomingRegInfoJobEnabled", "GarbageRemoverJobEnabled"},
        utm.Settings());
    auto svc = home.Start();

    qortest::Exec(
        "INSERT INTO S_EGAIS_REQUEST (ID, REQUEST_TYPE, REQUEST_DATA, FSRAR_ID) "
        "VALUES (29, 29, :REG_ID, :FSRAR_ID)",
        {{"REG_ID", regId}, {"FSRAR_ID", qortest::kOurFsrarId}});
    ASSERT_TRUE(WaitUntil(
        [] {
            return Value("SELECT COALESCE(COMPLETE_FLAG, 0) FROM S_EGAIS_REQUEST WHERE ID = 29")
                       .AsInt64() == 1;
        },
        30s))
        << qortest::ReadFile(home.Log());
    const auto posted = utm.Posted();
    ASSERT_EQ(1u, posted.size());
    EXPECT_EQ("QueryResendDoc", posted[0].Kind);
    TXmlNode value = LoadXmlFrom(posted[0].Body).selectSingleNode("//qp:Parameter/qp:Value");
    EXPECT_EQ(regId, value ? value.text() : "<none>");
    EXPECT_EQ(1, Value("SELECT RESULT_CODE FROM S_EGAIS_REPLY WHERE REQUEST_ID = 29 AND "
                       "REPLY_TYPE = 29")
                     .AsInt64());
    EXPECT_EQ(posted[0].TransportId,
              Value("SELECT URL_REPLY_ID FROM S_EGAIS_REQUEST WHERE ID = 29").AsString());

    // The waybill is stored as received, under the number it was asked for by.
    int64_t headId = 0;
    ASSERT_TRUE(WaitUntil(
        [&] {
            headId = Value(
                         "SELECT ID FROM RG_EGAIS_DOC_HEAD WHERE WB_REG_ID = :REG_ID AND "
                         "UTM_DOC_TYPE = 0",
                         {{"REG_ID", regId}})
                         .AsInt64();
            return headId > 0;
        },
        30s))
        << qortest::ReadFile(home.Log());
    EXPECT_EQ(3, Value("SELECT COUNT(*) FROM RG_EGAIS_DOC_TABLE WHERE EGAIS_DOC_HEAD_ID = :ID",
                       {{"ID", headId}})
                     .AsInt64());
    EXPECT_EQ("РН-000123/4",
              Value("SELECT DOC_NUMBER FROM RG_EGAIS_DOC_HEAD WHERE ID = :ID", {{"ID", headId}})
                  .AsString());

    // Nothing of it stays in the UTM, and the query was sent once.
    ASSERT_TRUE(WaitUntil([&] { return utm.IncomingUrls().empty(); }, 30s))
        << qortest::ReadFile(home.Log());
    EXPECT_EQ(1u, utm.Posted().size());

    svc->Signal(SIGTERM);
    EXPECT_EQ(0, svc->Wait(20s));
}

}  // namespace
