/*
 * Tests the outgoing act job end to end against the fixture's fresh database and emulated UTM.
 * Each test seeds an incoming waybill header with one line through AddIncoming, queues request 10
 * of type 8 for header 1, runs TEgaisOutgoingActJob once on the test thread, and then reads back
 * two things: what the UTM received, and what the job wrote to S_EGAIS_REQUEST, S_EGAIS_REPLY and
 * RG_EGAIS_DOC_HEAD. A sent act leaves one type-8 reply with result code 1 and stores the
 * transport id on the header. A refused act posts nothing, leaves one type-16 reply with result
 * code -1, and sets header STATUS to 1. A request on another organisation's header is left open.
 */
#include <gtest/gtest.h>

#include <optional>

#include "ActJobFixture.h"
#include "ActVersionCases.h"
#include "uEgaisOutgoingActJob.h"

namespace {

using qortest::ActJobTest;
using qortest::Exec;

// Adds only AddIncoming. The database, the UTM and the read-back helpers come from ActJobTest, so
// every test starts from the same base data.
class ActJob : public ActJobTest {
protected:
    // An incoming waybill from partner 2 with one line (Form B 2 of the base, or none),
    // which the back office answers with ACT_STATUS.
    static void AddIncoming(int64_t id, const TVariant& protocolVersion,
                            const TVariant& actStatus = 1, bool withFormB = true) {
        // The id goes into the text columns, so each header gets its own values: id 3 gives
        // WB_REG_ID "TTN-3" and an ACT_NUMBER ending in "-3".
        const std::string sId = std::to_string(id);
        // Shipper 2, consignee 1 and STATUS 5 are fixed, while the caller supplies the protocol
        // version and ACT_STATUS, either of which may be a null TVariant. FSRAR_ID is our own id,
        // and AnotherOrganisationsWaybillStaysOpen shows the job skips a header that carries
        // another one.
        Exec(
            "INSERT INTO RG_EGAIS_DOC_HEAD (ID, FSRAR_ID, UTM_DOC_TYPE, PROTOCOL_VERSION, "
            "SHIPPER, CONSIGNEE, STATUS, WB_REG_ID, ACT_NUMBER, ACT_STATUS, ACT_DATE) VALUES (:ID, "
            ":FSRAR_ID, 0, :VERSION, 2, 1, 5, :WB_REG_ID, :ACT_NUMBER, :ACT_STATUS, '2026-12-10')",
            {{"ID", id},
             {"FSRAR_ID", qortest::kOurFsrarId},
             {"VERSION", protocolVersion},
             {"WB_REG_ID", "TTN-" + sId},
             {"ACT_NUMBER", "А-" + sId},
             {"ACT_STATUS", actStatus}});
        Exec(
            "INSERT INTO RG_EGAIS_DOC_TABLE (ID, EGAIS_DOC_HEAD_ID, POSITION_ID, "
            "EGAIS_PRODUCT_ID, QUANTITY, REAL_QUANTITY, INFORM1_ID, INFORM2_ID) VALUES (:ID, "
            ":HEAD, 1, 1, 6, 5, 1, :FORM_B)",
            {{"ID", id * 10}, {"HEAD", id}, {"FORM_B", withFormB ? TVariant(2) : TVariant()}});
    }
};

TEST_F(ActJob, VersionIsTheLargerOfTheDefaultAndTheWaybillsOwn) {
    // Entry doc - 1 belongs to header doc, so header 1 has no version of its own and headers 2 to
    // 5 carry versions 1 to 4.
    const TVariant docVersions[] = {TVariant(), 1, 2, 3, 4};  // headers 1 to 5
    for (int doc = 1; doc <= 5; ++doc) AddIncoming(doc, docVersions[doc - 1]);
    // Each row maps a setting value (nullopt meaning unset) to the versions expected for headers 1
    // to 5. Under setting "2", header 2 (own 1) gets 2 and header 4 (own 3) gets 3. The values "4"
    // and "x" expect the same as no setting.
    qortest::ExpectActVersions(Utm, 8,
                               {{std::nullopt, {1, 1, 2, 3, 4}},
                                {"1", {1, 1, 2, 3, 4}},
                                {"2", {2, 2, 2, 3, 4}},
                                {"3", {3, 3, 3, 3, 4}},
                                {"4", {1, 1, 2, 3, 4}},
                                {"x", {1, 1, 2, 3, 4}}},
                               100, [] { Run<TEgaisOutgoingActJob>(); });
}

TEST_F(ActJob, ASentActRecordsItsTransportIdAndLeavesTheStatus) {
    // ACT_STATUS 0 together with REAL_QUANTITY 5 of 6 makes the act report "Differences" with
    // RealQuantity 5.
    AddIncoming(1, 4, 0);
    qortest::AddRequest(10, 1, 8);
    Run<TEgaisOutgoingActJob>();

    auto posted = Utm.Posted();
    ASSERT_EQ(1u, posted.size());
    EXPECT_EQ("Differences", TextIn(posted[0].Body, "IsAccept"));
    EXPECT_EQ("5", TextIn(posted[0].Body, "RealQuantity"));
    EXPECT_EQ(1, Complete(10));
    EXPECT_EQ("1", Reply(10, 8, "RESULT_CODE"));
    // The success text ends with the transport id the UTM returned, and the next checks expect the
    // same id in URL_REPLY_ID.
    EXPECT_EQ("Документ успешно отправлен на сервер ЕГАИС. UID=" + posted[0].TransportId,
              Reply(10, 8));
    EXPECT_EQ(1, Replies(10));
    EXPECT_EQ(posted[0].TransportId, Header(1, "URL_REPLY_ID").AsString());
    // QOR_STATE reaches 255 here, and it also does in every refusal case below.
    EXPECT_EQ(255, Header(1, "QOR_STATE").AsInt64());
    EXPECT_EQ(5, Header(1, "STATUS").AsInt64());  // not touched by a sent act

    // Request 10 is already complete, so a second run must post nothing more.
    Run<TEgaisOutgoingActJob>();
    EXPECT_EQ(1u, Utm.Posted().size());
}

// One way the job refuses an act. Cases that inject no fault pass an empty Fault, and the test
// calls SetFault only when Mode differs from fmNone.
struct FailureCase {
    const char* Name;
    TVariant ProtocolVersion;
    TVariant ActStatus;  // null: none
    bool WithFormB;
    TUtmFault Fault;
    // The text is matched as a prefix, because a UTM failure appends the UTM's own answer after
    // it.
    const char* Text;  // the reply's text, or its beginning
};

class ActJobFailures : public ActJob, public ::testing::WithParamInterface<FailureCase> {};

// A refusal answers with reply type 16, not the 8 a sent act gets, and still closes the request.
TEST_P(ActJobFailures, AreAnsweredAsATicketWithStatusOne) {
    const FailureCase& c = GetParam();
    AddIncoming(1, c.ProtocolVersion, c.ActStatus, c.WithFormB);
    qortest::AddRequest(10, 1, 8);
    if (c.Fault.Mode != fmNone) Utm.SetFault(c.Fault);
    Run<TEgaisOutgoingActJob>();

    EXPECT_TRUE(Utm.Posted().empty());
    EXPECT_EQ(1, Complete(10));
    EXPECT_EQ("-1", Reply(10, 16, "RESULT_CODE"));
    // find() == 0 accepts only a prefix match, and streaming the whole reply shows the actual text
    // when it differs.
    EXPECT_EQ(0u, Reply(10, 16).find(c.Text)) << Reply(10, 16);
    EXPECT_EQ(1, Replies(10));
    EXPECT_EQ(1, Header(1, "STATUS").AsInt64());
    EXPECT_EQ(255, Header(1, "QOR_STATE").AsInt64());
    // A refusal leaves URL_REPLY_ID as an empty string, not null, whereas a sent act stores the
    // transport id there.
    TVariant uid = Header(1, "URL_REPLY_ID");
    EXPECT_FALSE(uid.IsNull());
    EXPECT_EQ("", uid.AsString());
}

// The four cases are: a differences act whose line lacks Form B; a null ACT_STATUS; protocol
// version 5; and the UTM answering 503 to the WayBillAct_v3 post. The last lambda names each test
// after its case.
INSTANTIATE_TEST_SUITE_P(
    Cases, ActJobFailures,
    ::testing::Values(
        FailureCase{"DifferencesWithoutFormB",
                    4,
                    0,
                    false,
                    {},
                    "Для некоторых позиций накладной нет справок Б. Нет возможности отправить "
                    "акт расхождений."},
        FailureCase{"UnsendableActStatus", 2, TVariant(), true, {}, "invalid document status"},
        FailureCase{
            "NoSuchFormatVersion", 5, 1, true, {}, "Неизвестная версия протокола документа: 5"},
        FailureCase{"HttpErrorStatus",
                    3,
                    1,
                    true,
                    {fmStatus, 503, {}, 1, "POST /opt/in/WayBillAct_v3"},
                    "УТМ не принял документ: сервис недоступен (HTTP 503); отправьте запрос ещё "
                    "раз. Ответ УТМ: emulated fault"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(ActJob, AnotherOrganisationsWaybillStaysOpen) {
    AddIncoming(1, 4);
    // The FSRAR_ID is changed after AddIncoming, so the header is otherwise identical to a
    // sendable one.
    Exec("UPDATE RG_EGAIS_DOC_HEAD SET FSRAR_ID = '030000999999' WHERE ID = 1");
    qortest::AddRequest(10, 1, 8);
    Run<TEgaisOutgoingActJob>();
    EXPECT_TRUE(Utm.Posted().empty());
    EXPECT_EQ(0, Complete(10));
    EXPECT_EQ(0, Replies(10));
}

}  // namespace
