#include <gtest/gtest.h>

#include <set>

#include "ActJobFixture.h"
#include "uEgaisOutGoingWayBillJob.h"
#include "uEgaisXml.h"
#include "uHttpClient.h"
#include "uSendJournal.h"

using qortest::AddRequest;
using qortest::AddWaybill;

namespace {

// The waybill job against the emulator, on an embedded database, run on the test's
// own thread as a worker would run it.
class WaybillJob : public qortest::ActJobTest {
protected:
    void Run() { ActJobTest::Run<TEgaisOutGoingWayBillJob>(); }
    // The UTM_DOC_ID (the waybill's NUMBER is unique per header) of a posted document.
    static std::string PostedNumber(const TPostedDocument& d) {
        // The version-4 namespace has no fixed prefix: the element is found by its name.
        return LoadXmlFrom(d.Body).selectSingleNode("//*[local-name()='NUMBER']").text();
    }
};

TEST_F(WaybillJob, SendsOldestFirstAndClosesEachRequestWithItsTransportId) {
    for (int doc = 1; doc <= 3; ++doc) AddWaybill(doc);
    AddRequest(10, 1, 6, "2026-12-11 10:00:02");
    AddRequest(12, 3, 6, "2026-12-11 10:00:01");
    AddRequest(11, 2, 6, "2026-12-11 10:00:01");  // same moment: the lower ID first
    Run();

    auto posted = Utm.Posted();
    ASSERT_EQ(3u, posted.size());
    EXPECT_EQ("ТН-2", PostedNumber(posted[0]));
    EXPECT_EQ("ТН-3", PostedNumber(posted[1]));
    EXPECT_EQ("ТН-1", PostedNumber(posted[2]));
    for (const auto& d : posted) {
        EXPECT_EQ("Waybill_v4", d.Kind);
        EXPECT_EQ("Waybill_v4", d.FileName);
    }
    const std::pair<int64_t, size_t> requests[] = {{11, 0}, {12, 1}, {10, 2}};
    for (auto [request, at] : requests) {
        int64_t doc = request == 10 ? 1 : request == 11 ? 2 : 3;
        SCOPED_TRACE(request);
        EXPECT_EQ(1, Complete(request));
        EXPECT_EQ("1", Reply(request, 6, "RESULT_CODE"));
        EXPECT_EQ("Документ успешно отправлен на сервер ЕГАИС. UID=" + posted[at].TransportId,
                  Reply(request, 6));
        EXPECT_EQ(1, Header(doc, "STATUS").AsInt64());
        EXPECT_EQ(posted[at].TransportId, Header(doc, "URL_REPLY_ID").AsString());
    }
    // The sent documents are archived under opt/in of the day folder.
    auto day = Now();
    auto parts = DecodeDateTime(day);
    char folder[32];
    std::snprintf(folder, sizeof folder, "%04d/%02d/%02d/opt/in", parts.Year, parts.Month,
                  parts.Day);
    // Each holds the very bytes that were posted.
    std::multiset<std::string> archived, sent;
    for (auto& f : std::filesystem::directory_iterator(Folders.Home() / folder)) {
        EXPECT_EQ(".xml", f.path().extension());
        archived.insert(qortest::ReadFile(f.path()));
    }
    for (const auto& d : posted) sent.insert(d.Body);
    EXPECT_EQ(sent, archived);

    Run();  // nothing is sent twice
    EXPECT_EQ(3u, Utm.Posted().size());
}

TEST_F(WaybillJob, AnotherOrganisationsWaybillStaysOpenAndANullOwnerIsOurs) {
    AddWaybill(1, "030000999999");
    AddWaybill(2, "");
    AddRequest(10, 1, 6);
    AddRequest(11, 2, 6);
    Run();
    ASSERT_EQ(1u, Utm.Posted().size());
    EXPECT_EQ("ТН-2", PostedNumber(Utm.Posted()[0]));
    EXPECT_EQ(0, Complete(10));
    EXPECT_EQ("", Reply(10, 6));
    EXPECT_TRUE(Header(1, "STATUS").IsNull());
    EXPECT_EQ(1, Complete(11));
}

TEST_F(WaybillJob, AWaybillWithAQueuedWithdrawalIsNotSent) {
    AddWaybill(1);
    AddRequest(10, 1, 6);
    AddRequest(20, 1, 20);
    Run();
    EXPECT_TRUE(Utm.Posted().empty());
    EXPECT_EQ(7, Header(1, "STATUS").AsInt64());
    EXPECT_EQ("ТТН не отправлена, так, как в очереди есть запрос на ёё отмену.", Reply(10, 6));
    EXPECT_EQ("Отправка ТТН блокирована.", Reply(20, 20));
    EXPECT_EQ(1, Complete(10));
    EXPECT_EQ(1, Complete(20));
}

// Data the UTM would refuse closes the request as failed without a post, and the shop
// learns why at once rather than from a ticket hours later.
TEST_F(WaybillJob, DataTheUtmWouldRefuseClosesTheRequestAsFailedWithoutPosting) {
    const struct {
        const char* Name;
        const char* Sql;
        const char* Reason;
    } cases[] = {
        {"no UTM_DOC_ID", "UPDATE RG_EGAIS_DOC_HEAD SET UTM_DOC_ID = NULL WHERE ID = 1",
         "Поле UTM_DOC_ID заголовка не заполнено."},
        {"the consignee's card lost its region",
         "UPDATE S_EGAIS_COUNTERPART SET REGION_CODE = ' ' WHERE ID = 2",
         "В карточке контрагента \"АО «Лютик»\" (030000654321) не указан код региона: УТМ не "
         "примет документ."},
    };
    int64_t request = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        qortest::Exec("DELETE FROM RG_EGAIS_DOC_TABLE");
        qortest::Exec("DELETE FROM RG_EGAIS_DOC_HEAD");
        qortest::Exec("UPDATE S_EGAIS_COUNTERPART SET REGION_CODE = '50' WHERE ID = 2");
        AddWaybill(1);
        qortest::Exec(c.Sql);
        AddRequest(++request, 1, 6);
        Run();
        EXPECT_TRUE(Utm.Posted().empty());
        EXPECT_EQ("-1", Reply(request, 6, "RESULT_CODE"));
        EXPECT_EQ(c.Reason, Reply(request, 6));
        EXPECT_EQ(0, Header(1, "STATUS").AsInt64());
        EXPECT_EQ(1, Complete(request));
    }
}

// What the UTM answers and how the request ends.
struct AnswerCase {
    const char* Name;
    TUtmFault Fault;
    const char* ForcedId;    // the transport id of the answer, nullptr: a fresh one
    int Complete;            // COMPLETE_FLAG afterwards
    const char* ResultCode;  // "" when no reply is written
    const char* Text;        // the reply's text, or its beginning
    const char* HeaderUid;   // URL_REPLY_ID of the header, nullptr: the transport id
};

class WaybillJobAnswers : public WaybillJob, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(WaybillJobAnswers, CloseTheRequestAsThePostEnded) {
    const AnswerCase& c = GetParam();
    AddWaybill(1);
    AddRequest(10, 1, 6);
    if (c.ForcedId) Utm.ForceNextTransportId(c.ForcedId);
    if (c.Fault.Mode != fmNone) Utm.SetFault(c.Fault);
    Run();
    EXPECT_EQ(c.Complete, Complete(10));
    EXPECT_EQ(c.ResultCode, Reply(10, 6, "RESULT_CODE"));
    EXPECT_EQ(0u, Reply(10, 6).find(c.Text)) << Reply(10, 6);
    if (c.Complete && std::string(c.ResultCode) == "1") {
        std::string uid = c.HeaderUid ? c.HeaderUid : Utm.Posted().at(0).TransportId;
        EXPECT_EQ(uid, Header(1, "URL_REPLY_ID").AsString());
        EXPECT_EQ(1, Header(1, "STATUS").AsInt64());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WaybillJobAnswers,
    ::testing::Values(AnswerCase{"NoTransportId",
                                 {},
                                 "",
                                 1,
                                 "1",
                                 "Документ отправлен, но UID отправки не получен.",
                                 "UID_IS_EMPTY"},
                      AnswerCase{"QuoteInTransportId",
                                 {},
                                 "id'with\"quotes",
                                 1,
                                 "1",
                                 "Документ успешно отправлен на сервер ЕГАИС. UID=id'with\"quotes",
                                 nullptr},
                      AnswerCase{
                          "OptInUnreadable",
                          {fmStatus, 500, {}, 1, "GET /opt/in"},
                          nullptr,
                          1,
                          "1",
                          "Документ отправлен, ссылка исходящего документиа не получена. UID=",
                          nullptr},
                      AnswerCase{"HttpErrorStatus",
                                 {fmStatus, 503, {}, 1, "POST /opt/in/Waybill_v4"},
                                 nullptr,
                                 1,
                                 "-1",
                                 "УТМ не принял документ: сервис недоступен (HTTP 503); "
                                 "отправьте запрос ещё раз. Ответ УТМ: emulated fault",
                                 nullptr},
                      // The transport id lost with the answer is read from the copy the
                      // UTM lists.
                      AnswerCase{"AnswerCutShortAfterItsStatus",
                                 {fmCutShort, 200, {}, 1, "POST /opt/in/Waybill_v4"},
                                 nullptr,
                                 1,
                                 "1",
                                 "Документ успешно отправлен на сервер ЕГАИС. UID=",
                                 nullptr},
                      AnswerCase{"DroppedConnection",
                                 {fmDrop, 500, {}, 1, "POST /opt/in/Waybill_v4"},
                                 nullptr,
                                 0,
                                 "",
                                 "",
                                 nullptr}),
    [](const auto& info) { return std::string(info.param.Name); });

// The UTM took the document and said 200; the rest of its answer was lost. The request
// is closed as sent, so the next run does not register the waybill a second time.
TEST_F(WaybillJob, AWaybillWhoseAnswerWasCutShortIsNeverPostedAgain) {
    AddWaybill(1);
    AddRequest(10, 1, 6);
    Utm.SetFault({fmCutShort, 200, {}, 1, "POST /opt/in/Waybill_v4"});
    Run();
    Run();
    EXPECT_EQ(1u, Utm.Posted().size());
    EXPECT_EQ(1, Complete(10));
}

// A UTM that takes the connection and answers late: the post is given up after
// UtmPostTimeout instead of holding the job for its whole run, and the request stays
// open. The UTM then takes the document after all: the next run finds it in the UTM's
// list and closes the request with its transport id, without posting it again.
TEST_F(WaybillJob, APostTheUtmAnswersLateEndsAfterThePostTimeOutAndIsNotPostedAgain) {
    AddWaybill(1);
    AddRequest(10, 1, 6);
    SetSettingProperty("UtmPostTimeout", "1");
    Utm.SetFault({fmDelay, 200, std::chrono::seconds(3), 1, "POST /opt/in/Waybill_v4"});
    const auto start = std::chrono::steady_clock::now();
    Run();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_EQ(0, Complete(10));
    EXPECT_EQ("", Reply(10, 6));

    ASSERT_TRUE(
        qortest::WaitUntil([&] { return Utm.Posted().size() == 1; }, std::chrono::seconds(30)));
    Run();
    ASSERT_EQ(1u, Utm.Posted().size());
    EXPECT_EQ(1, Complete(10));
    EXPECT_EQ("Документ успешно отправлен на сервер ЕГАИС. UID=" + Utm.Posted()[0].TransportId,
              Reply(10, 6));
    EXPECT_EQ(Utm.Posted()[0].TransportId, Header(1, "URL_REPLY_ID").AsString());
}

// A run that posted a document and ended before closing its request (killed, its
// database connection lost) left the request's row in the send journal. The next run
// closes the request from the journal, or from the copy the UTM lists, and posts only
// when the UTM holds no such document or the back office opened the request again.
enum class TCopy { None, Same, Other };
struct JournalCase {
    const char* Name;
    bool Accepted;        // the journal holds the UTM's acceptance
    const char* ReplyId;  // and this transport id
    bool Closed;          // the request was closed after that post (then opened again)
    TCopy Copy;           // what the UTM lists at the document's address
    bool Posts;           // the run posts the document
    const char* Uid;      // the transport id the request closes with; "": the copy's
    // The post was made just now, not an hour ago: a post without an answer may still
    // reach the UTM, and its request waits (Posts false, nothing closed).
    bool Young = false;
};

class WaybillJournal : public WaybillJob, public ::testing::WithParamInterface<JournalCase> {};

TEST_P(WaybillJournal, ARequestPostedBeforeIsClosedWithoutPostingAgain) {
    const JournalCase& c = GetParam();
    AddWaybill(1);
    AddRequest(10, 1, 6);
    const std::string url = Utm.BaseUrl() + "/opt/in/Waybill_v4";
    // What an earlier run posted, and another waybill: documents the UTM takes.
    const std::string earlier = qortest::ExpectedDocument("waybill_v4.xml");
    const std::string other = qortest::ExpectedDocument("waybill_v4.xml", "ТН-15/3", "ТН-16");
    if (c.Copy != TCopy::None) {
        THttpClient http;
        http.PostFile(url, "xml_file", "Waybill_v4", c.Copy == TCopy::Same ? earlier : other);
    }
    qortest::Exec(
        "INSERT INTO S_EGAIS_SEND_JOURNAL (REQUEST_ID, DOC_KIND, URL, BODY_SHA256, POSTED_AT, "
        "ACCEPTED_AT, REPLY_ID, CLOSED_AT) VALUES (10, 'dtOutgoingWayBillV4', :URL, :HASH, "
        "DATEADD(SECOND, -CAST(:AGE AS INTEGER), CURRENT_TIMESTAMP), :ACCEPTED, :REPLY_ID, "
        ":CLOSED)",
        {{"AGE", c.Young ? 0 : 3600},
         {"URL", url},
         {"HASH", Sha256Hex(earlier)},
         {"ACCEPTED", c.Accepted ? TVariant(Now()) : TVariant()},
         {"REPLY_ID", c.ReplyId ? TVariant(std::string(c.ReplyId)) : TVariant()},
         {"CLOSED", c.Closed ? TVariant(Now()) : TVariant()}});
    const size_t before = Utm.Posted().size();

    Run();
    const auto posted = Utm.Posted();
    ASSERT_EQ(before + (c.Posts ? 1 : 0), posted.size());
    if (c.Young && !c.Posts && !c.Uid) {
        EXPECT_EQ(0, Complete(10));
        EXPECT_EQ("", Reply(10, 6));
        return;
    }
    EXPECT_EQ(1, Complete(10));
    std::string uid = c.Posts  ? posted.back().TransportId
                      : *c.Uid ? c.Uid
                               : posted.front().TransportId;
    EXPECT_EQ(uid, Header(1, "URL_REPLY_ID").AsString());
    EXPECT_EQ(uid == "UID_IS_EMPTY" ? "Документ отправлен, но UID отправки не получен."
                                    : "Документ успешно отправлен на сервер ЕГАИС. UID=" + uid,
              Reply(10, 6));
    // The journal's row now describes the request's last post, closed with it.
    auto row = qortest::Query(
        "SELECT BODY_SHA256, REPLY_ID, CLOSED_AT FROM S_EGAIS_SEND_JOURNAL WHERE REQUEST_ID = 10");
    ASSERT_FALSE(row->Eof());
    EXPECT_EQ(Sha256Hex(c.Posts ? posted.back().Body : earlier), row->Text("BODY_SHA256"));
    EXPECT_EQ(uid == "UID_IS_EMPTY" ? "" : uid, row->Text("REPLY_ID"));
    EXPECT_FALSE(row->FieldByName("CLOSED_AT").IsNull());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WaybillJournal,
    ::testing::Values(
        JournalCase{"AcceptedWithId", true, "J-1", false, TCopy::None, false, "J-1"},
        JournalCase{"AcceptedWithoutId", true, nullptr, false, TCopy::None, false, "UID_IS_EMPTY"},
        JournalCase{"OutcomeUnknownTheUtmHoldsIt", false, nullptr, false, TCopy::Same, false, ""},
        JournalCase{"OutcomeUnknownTheUtmHoldsAnother", false, nullptr, false, TCopy::Other, true,
                    ""},
        JournalCase{"OutcomeUnknownNothingListed", false, nullptr, false, TCopy::None, true, ""},
        JournalCase{"OutcomeUnknownTheUtmHoldsItAlready", false, nullptr, false, TCopy::Same, false,
                    "", true},
        JournalCase{"OutcomeUnknownNothingListedYet", false, nullptr, false, TCopy::Other, false,
                    nullptr, true},
        JournalCase{"ClosedThenOpenedAgain", true, "J-1", true, TCopy::None, true, ""}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(WaybillJob, AnUnreachableUtmLeavesTheRequestOpen) {
    AddWaybill(1);
    AddRequest(10, 1, 6);
    Utm.Stop();
    Run();
    EXPECT_EQ(0, Complete(10));
    EXPECT_EQ("", Reply(10, 6));
    EXPECT_TRUE(Header(1, "STATUS").IsNull());
}

}  // namespace
