/*
 * Drives the withdrawal, history-collection, ticket and certificate-query jobs against the
 * emulated UTM and a test database, then checks what was posted, which requests were closed, which
 * replies were written and how document headers changed. Each fixture seeds RG_EGAIS_DOC_HEAD,
 * RG_EGAIS_DOC_TABLE, S_EGAIS_INFORMS or S_EGAIS_REQUEST rows through Exec and queues requests
 * with qortest::AddRequest. A test then runs a job once or several times, so repeated runs show
 * what a job leaves for its next pass. The History fixture gives the UTM buffer a clock of its
 * own, so the job only sees a changed list after RefreshList advances that clock and refreshes the
 * buffer.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>

#include "ActJobFixture.h"
#include "ActVersionCases.h"
#include "IncomingDocuments.h"
#include "uDateTime.h"
#include "uEgaisOutGoingWayBillJob.h"
#include "uHttpClient.h"
#include "uInformAUpdateJob.h"
#include "uOutgoingTTNTicketJob.h"
#include "uQorJob.h"
#include "uWithdrawSendedWaybillJob.h"

namespace {

using qortest::ActJobTest;
using qortest::Exec;
using qortest::kOurFsrarId;
using qortest::Value;

// Fixture for TWithdrawSendedWaybillJob: tests seed waybills with AddSent and queue requests of
// type 20 against them.
class Withdrawal : public ActJobTest {
protected:
    // A waybill we sent: header (UTM_DOC_TYPE 1) with STATUS and WB_REG_ID as given and
    // one line with its Form A and B.
    static void AddSent(int64_t id, const TVariant& status, const TVariant& wbRegId,
                        const TVariant& protocolVersion = TVariant(),
                        const std::string& fsrarId = kOurFsrarId) {
        // ACT_NUMBER is built from the id and ACT_STATUS is fixed at -1. SHIPPER and CONSIGNEE
        // always point at counterparts 1 and 2, so only STATUS, WB_REG_ID, PROTOCOL_VERSION and
        // FSRAR_ID vary between tests.
        Exec(
            "INSERT INTO RG_EGAIS_DOC_HEAD (ID, FSRAR_ID, UTM_DOC_TYPE, PROTOCOL_VERSION, SHIPPER, "
            "CONSIGNEE, STATUS, WB_REG_ID, ACT_NUMBER, ACT_STATUS, ACT_DATE) VALUES (:ID, "
            ":FSRAR_ID, 1, :VERSION, 1, 2, :STATUS, :WB_REG_ID, :ACT_NUMBER, -1, '2026-12-10')",
            {{"ID", id},
             {"FSRAR_ID", fsrarId},
             {"VERSION", protocolVersion},
             {"STATUS", status},
             {"WB_REG_ID", wbRegId},
             {"ACT_NUMBER", "О-" + std::to_string(id)}});
        Exec(
            "INSERT INTO RG_EGAIS_DOC_TABLE (ID, EGAIS_DOC_HEAD_ID, POSITION_ID, EGAIS_PRODUCT_ID, "
            "QUANTITY, REAL_QUANTITY, INFORM1_ID, INFORM2_ID) "
            "VALUES (:ID, :HEAD, 1, 1, 6, 6, 1, 2)",
            {{"ID", id * 10}, {"HEAD", id}});
    }
};

// Four headers cover the cases: a NULL status, a status without WB_REG_ID, a registered waybill of
// ours and one under another FSRAR id. Request 15 names a header that does not exist.
TEST_F(Withdrawal, TheHeaderDecidesWhetherTheWithdrawalIsRefusedWaitsOrIsSent) {
    AddSent(1, TVariant(), "TTN-1");                     // never sent: refused
    AddSent(2, 1, TVariant());                           // not registered yet: waits
    AddSent(3, 1, "TTN-3");                              // sent
    AddSent(4, 1, "TTN-4", TVariant(), "030000999999");  // another organisation's
    // Each header gets one type-20 request, with the times increasing in header order.
    qortest::AddRequest(11, 1, 20, "2026-12-11 10:00:01");
    qortest::AddRequest(12, 2, 20, "2026-12-11 10:00:02");
    qortest::AddRequest(13, 3, 20, "2026-12-11 10:00:03");
    qortest::AddRequest(14, 4, 20, "2026-12-11 10:00:04");
    qortest::AddRequest(15, 99, 20, "2026-12-11 10:00:05");  // no such header
    Run<TWithdrawSendedWaybillJob>();
    Run<TWithdrawSendedWaybillJob>();  // the waiting ones are looked at again, sent once

    // Only header 3 qualifies, so exactly one act is posted across both runs. That act carries
    // header 3's WB_REG_ID and IsAccept Rejected.
    auto posted = Utm.Posted();
    ASSERT_EQ(1u, posted.size());
    EXPECT_EQ("TTN-3", TextIn(posted[0].Body, "WBRegId"));
    EXPECT_EQ("WayBillAct", posted[0].Kind);
    EXPECT_EQ("WayBillAct.xml", posted[0].FileName);
    EXPECT_EQ("Rejected", TextIn(posted[0].Body, "IsAccept"));

    // The never-sent header closes its request with one type-20 reply with RESULT_CODE 1, and its
    // STATUS stays NULL.
    EXPECT_EQ(1, Complete(11));
    EXPECT_EQ("1", Reply(11, 20, "RESULT_CODE"));
    EXPECT_EQ("Статус документа не позволяет отзывать его.", Reply(11, 20));
    EXPECT_TRUE(Header(1, "STATUS").IsNull());

    // Requests for the unregistered header, for the other organisation's header and for the
    // missing header all stay incomplete with no reply at all. Header 2 keeps STATUS 1.
    for (int64_t open : {12, 14, 15}) {
        SCOPED_TRACE(open);
        EXPECT_EQ(0, Complete(open));
        EXPECT_EQ(0, Replies(open));
    }
    EXPECT_EQ(1, Header(2, "STATUS").AsInt64());

    // A successful send is answered with a reply of type 8, not 20, whose text ends with the
    // transport id the UTM returned. The same id lands in URL_REPLY_ID, and the header moves to
    // STATUS 6 with QOR_STATE 255.
    EXPECT_EQ(1, Complete(13));
    EXPECT_EQ("1", Reply(13, 8, "RESULT_CODE"));
    EXPECT_EQ("Документ успешно отправлен на сервер ЕГАИС. UID=" + posted[0].TransportId,
              Reply(13, 8));
    EXPECT_EQ(6, Header(3, "STATUS").AsInt64());
    EXPECT_EQ(255, Header(3, "QOR_STATE").AsInt64());
    EXPECT_EQ(posted[0].TransportId, Header(3, "URL_REPLY_ID").AsString());
}

// Headers 1 to 4 carry PROTOCOL_VERSION NULL, 1, 2 and 4. With no setting, or with setting 3, the
// header's own version decides: NULL and 1 give act version 1, while 2 and 4 give 2. Setting 2
// forces version 2 on all four.
TEST_F(Withdrawal, VersionTwoComesFromTheSettingTwoOrFromTheWaybill) {
    const TVariant docVersions[] = {TVariant(), 1, 2, 4};  // headers 1 to 4
    for (int doc = 1; doc <= 4; ++doc)
        AddSent(doc, 1, "TTN-" + std::to_string(doc), docVersions[doc - 1]);
    qortest::ExpectActVersions(
        Utm, 20, {{std::nullopt, {1, 1, 2, 2}}, {"2", {2, 2, 2, 2}}, {"3", {1, 1, 2, 2}}}, 100,
        [] { Run<TWithdrawSendedWaybillJob>(); });
}

// The UTM answers the post with HTTP 500. The request is still completed, but with RESULT_CODE -1
// and a reply asking the user to send it again. The header ends at STATUS 1 with no URL_REPLY_ID.
TEST_F(Withdrawal, AFailedPostClosesTheRequestWithStatusOne) {
    AddSent(1, 6, "TTN-1");
    qortest::AddRequest(10, 1, 20);
    Utm.SetFault({fmStatus, 500, {}, 1, "POST /opt/in/WayBillAct"});
    Run<TWithdrawSendedWaybillJob>();
    EXPECT_EQ(1, Complete(10));
    EXPECT_EQ("-1", Reply(10, 20, "RESULT_CODE"));
    EXPECT_EQ(Reply(10, 20),
              "УТМ не принял документ: внутренняя ошибка УТМ (HTTP 500); отправьте запрос ещё "
              "раз. Ответ УТМ: emulated fault");
    EXPECT_EQ(1, Header(1, "STATUS").AsInt64());
    EXPECT_TRUE(Header(1, "URL_REPLY_ID").IsNull());
}

// A waybill request (type 6) and its withdrawal (type 20) are queued for one header, the waybill
// first. The waybill job refuses to send because a cancellation is queued and leaves the header at
// STATUS 7. The withdrawal job then closes its request with a single reply, and nothing reaches
// the UTM.
TEST_F(Withdrawal, AWaybillAndItsWithdrawalBothQueuedSendNothing) {
    qortest::AddWaybill(1);
    qortest::AddRequest(10, 1, 6, "2026-12-11 10:00:01");
    qortest::AddRequest(20, 1, 20, "2026-12-11 10:00:02");
    Run<TEgaisOutGoingWayBillJob>();
    Run<TWithdrawSendedWaybillJob>();
    EXPECT_TRUE(Utm.Posted().empty());
    EXPECT_EQ(7, Header(1, "STATUS").AsInt64());
    EXPECT_EQ(1, Complete(10));
    EXPECT_EQ("1", Reply(10, 6, "RESULT_CODE"));
    EXPECT_EQ("ТТН не отправлена, так, как в очереди есть запрос на ёё отмену.", Reply(10, 6));
    EXPECT_EQ(1, Complete(20));
    EXPECT_EQ("1", Reply(20, 20, "RESULT_CODE"));
    EXPECT_EQ("Отправка ТТН блокирована.", Reply(20, 20));
    EXPECT_EQ(1, Replies(20));
}

// The history collection after the queue, with the shared list on a clock of its own.
class History : public ActJobTest {
protected:
    // The buffer reads FClock through the lambda on every call, so its time only moves when
    // RefreshList advances the field. DoneUTMBuffer in the destructor pairs with this
    // InitUTMBuffer.
    History() {
        InitUTMBuffer([this] { return FClock; });
    }
    ~History() override { DoneUTMBuffer(); }
    // The emulator's list as the refresh job would fetch it, one second later.
    void RefreshList() {
        // Each refresh is stamped one second after the previous one. Starting on the hour, the few
        // refreshes of a test all fall within the same minute.
        FClock = IncSecond(FClock, 1);
        THttpClient http;
        // ASSERT_EQ in a void helper only returns from this helper, so a refresh that is not HTTP
        // 200 fails the test while the calling test body carries on.
        ASSERT_EQ(200, UTMBuffer()->Refresh(http));
    }
    // Keeps every recorded GET under /opt/out/ in request order and drops the four-character "GET
    // " prefix, so entries compare directly with Path(url).
    std::vector<std::string> Fetched() const {
        std::vector<std::string> gets;
        for (const auto& r : Utm.Requests())
            if (r.rfind("GET /opt/out/", 0) == 0) gets.push_back(r.substr(4));
        return gets;
    }
    // Keeps the URL from /opt/out/ on. A URL without that marker makes find return npos, and
    // substr then throws std::out_of_range.
    static std::string Path(const std::string& url) { return url.substr(url.find("/opt/out/")); }
    // True only when exactly one S_EGAIS_UTM_LINKS row holds the URL, so a link recorded twice
    // also counts as false.
    static bool Recorded(const std::string& url) {
        return Value("SELECT COUNT(*) FROM S_EGAIS_UTM_LINKS WHERE UTM_LINK = :LINK",
                     {{"LINK", url}})
                   .AsInt64() == 1;
    }
    // The expected archive file is Home, then a year/month/day folder taken from Now(), then the
    // name TQorJob::XmlFileName derives from the URL. The folder text is four digits, two, two and
    // two slashes, ten characters that fit the 16-byte buffer.
    std::filesystem::path Archived(const std::string& url) const {
        auto day = DecodeDateTime(Now());
        char folder[16];
        std::snprintf(folder, sizeof folder, "%04d/%02d/%02d", day.Year, day.Month, day.Day);
        return Folders.Home() / folder / TQorJob::XmlFileName(url);
    }

    // The clock starts at a fixed moment on the hour, independent of the wall clock.
    TDateTime FClock = EncodeDateTime({2026, 12, 11, 10, 0, 0, 0});
    // Tests pass this one object to every RunJob call instead of using Run<>, so whatever it keeps
    // from one run is in place for the next.
    TWithdrawSendedWaybillJob Job;  // keeps the news moment between runs
};

// Every placed history document carries this same XML body, built once for all tests.
const std::string kHistoryXml = incomingdocs::TtnHistory();

// Three links differ only in the case of the kind, one is a different kind, one has a longer kind,
// and one is already recorded. Only the first three are expected to be fetched.
TEST_F(History, OnlyHistoryAddressesInAnyCaseAreFetchedOnceAndOnlyWhenTheListHasNews) {
    const std::string upper = Utm.PlaceIncoming("TTNHISTORYF2REG", kHistoryXml);
    const std::string lower = Utm.PlaceIncoming("ttnhistoryf2reg", kHistoryXml);
    const std::string mixed = Utm.PlaceIncoming("TtnHistoryF2Reg", kHistoryXml);
    Utm.PlaceIncoming("WayBill_v4", kHistoryXml);
    Utm.PlaceIncoming("TTNHISTORYF2REGV2", kHistoryXml);  // the kind must end at the slash
    // The marked link is recorded in S_EGAIS_UTM_LINKS before any run, and under another FSRAR id,
    // yet it is still not fetched.
    const std::string marked = Utm.PlaceIncoming("TTNHISTORYF2REG", kHistoryXml);
    Exec("INSERT INTO S_EGAIS_UTM_LINKS (UTM_LINK, FSRAR_ID) VALUES (:LINK, '030000999999')",
         {{"LINK", marked}});

    RunJob(Job);  // no list read yet: nothing to look at
    EXPECT_TRUE(Fetched().empty());

    RefreshList();
    RunJob(Job);
    // The paths are expected in the order the links were placed.
    EXPECT_EQ((std::vector<std::string>{Path(upper), Path(lower), Path(mixed)}), Fetched());
    for (const auto& url : {upper, lower, mixed}) {
        SCOPED_TRACE(url);
        EXPECT_TRUE(Recorded(url));
        EXPECT_TRUE(std::filesystem::exists(Archived(url))) << Archived(url);
    }

    RunJob(Job);    // the list has not changed
    RefreshList();  // nor has its size: no news within the same minute
    RunJob(Job);
    // Neither the unchanged run nor the refresh without news adds a GET, so the count stays at the
    // first three.
    EXPECT_EQ(3u, Fetched().size());

    // A newly placed link makes the list news again. Only that link is fetched, as the fourth GET.
    const std::string later = Utm.PlaceIncoming("TTNHISTORYF2REG", kHistoryXml);
    RefreshList();
    RunJob(Job);
    auto fetched = Fetched();
    ASSERT_EQ(4u, fetched.size());
    EXPECT_EQ(Path(later), fetched[3]);
}

// Three links: the UTM answers the first with HTTP 404, the second body is not well-formed XML,
// the third is good. After the first run only the good one is recorded.
TEST_F(History, ADocumentThatCannotBeHadWaitsWhileTheOthersAreArchived) {
    const std::string refused = Utm.PlaceIncoming("TTNHISTORYF2REG", kHistoryXml);
    const std::string broken = Utm.PlaceIncoming("TTNHISTORYF2REG", "<ns:Documents");
    const std::string good = Utm.PlaceIncoming("TTNHISTORYF2REG", kHistoryXml);
    Utm.SetFault({fmStatus, 404, {}, 1, "GET " + Path(refused)});
    RefreshList();
    RunJob(Job);
    EXPECT_FALSE(Recorded(refused));
    EXPECT_FALSE(Recorded(broken));
    EXPECT_TRUE(Recorded(good));

    // Placing a document of another kind changes the list, so the job looks again. The refused
    // link now downloads and is recorded, the broken one stays unrecorded, and the good one is
    // fetched only once in all.
    Utm.PlaceIncoming("WayBill_v4", kHistoryXml);  // news
    RefreshList();
    RunJob(Job);
    EXPECT_TRUE(Recorded(refused));
    EXPECT_FALSE(Recorded(broken));
    auto fetched = Fetched();
    EXPECT_EQ(1, std::count(fetched.begin(), fetched.end(), Path(good)));
}

// Fixture for TOutgoingTTNTicketJob. Each header is seeded with STATUS 2, and its WB_REG_ID,
// ACT_NUMBER and ACT_NOTE are derived from its id.
class TTNTicket : public ActJobTest {
protected:
    // A partner's act about our waybill (UTM_DOC_TYPE 6), or a header of another kind.
    static void AddPartnersAct(int64_t id, int utmDocType = 6) {
        const std::string sId = std::to_string(id);
        Exec(
            "INSERT INTO RG_EGAIS_DOC_HEAD (ID, FSRAR_ID, UTM_DOC_TYPE, STATUS, WB_REG_ID, "
            "ACT_NUMBER, ACT_DATE, ACT_NOTE) VALUES (:ID, :FSRAR_ID, :DOC_TYPE, 2, :WB_REG_ID, "
            ":ACT_NUMBER, '2026-12-09 15:00:00', :ACT_NOTE)",
            {{"ID", id},
             {"FSRAR_ID", kOurFsrarId},
             {"DOC_TYPE", utmDocType},
             {"WB_REG_ID", "TTN-" + sId},
             {"ACT_NUMBER", "АКТ-" + sId},
             {"ACT_NOTE", "Заметка " + sId}});
    }
};

// Request type 10 yields an Accepted ticket and type 11 a Rejected one. Both go out as
// WayBillTicket with ConfirmTicket as the document element, and TicketDate is the date part of
// ACT_DATE.
TEST_F(TTNTicket, ConfirmationAndRejectionAreSentAsWayBillTicket) {
    AddPartnersAct(1);
    AddPartnersAct(2);
    qortest::AddRequest(10, 1, 10, "2026-12-11 10:00:01");
    qortest::AddRequest(11, 2, 11, "2026-12-11 10:00:02");
    Run<TOutgoingTTNTicketJob>();

    auto posted = Utm.Posted();
    ASSERT_EQ(2u, posted.size());
    // The cases are listed in posting order, which follows the requests' times.
    const struct {
        int64_t request, doc;
        int type;
        const char* isConfirm;
    } cases[] = {{10, 1, 10, "Accepted"}, {11, 2, 11, "Rejected"}};
    for (size_t i = 0; i < 2; ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.request);
        EXPECT_EQ("WayBillTicket", posted[i].Kind);
        EXPECT_EQ("TTNConfirmTicket", posted[i].FileName);
        EXPECT_EQ("ConfirmTicket", DocumentElement(posted[i].Body));
        EXPECT_EQ(c.isConfirm, TextIn(posted[i].Body, "IsConfirm"));
        EXPECT_EQ("TTN-" + std::to_string(c.doc), TextIn(posted[i].Body, "WBRegId"));
        EXPECT_EQ("2026-12-09", TextIn(posted[i].Body, "TicketDate"));
        EXPECT_EQ(1, Complete(c.request));
        EXPECT_EQ("1", Reply(c.request, c.type, "RESULT_CODE"));
        EXPECT_EQ(1, Replies(c.request));
        // Each header ends at STATUS 3 and QOR_STATE 255, with its own transport id in
        // URL_REPLY_ID.
        EXPECT_EQ(3, Header(c.doc, "STATUS").AsInt64());
        EXPECT_EQ(255, Header(c.doc, "QOR_STATE").AsInt64());
        EXPECT_EQ(posted[i].TransportId, Header(c.doc, "URL_REPLY_ID").AsString());
    }
}

// Another instance answers the request after this one selected it and before it locks
// it: the request is left alone, nothing is posted and no second reply is written.
TEST_F(TTNTicket, ARequestClosedByAnotherInstanceBeforeTheLockIsSkipped) {
    struct TLateJob : TOutgoingTTNTicketJob {
        // Setting COMPLETE_FLAG inside this override changes the request after the job has taken
        // it. The test expects no post, no reply, and the header's STATUS still at 2.
        void RequestStarted(TRequestContext& ctx) override {
            Exec("UPDATE S_EGAIS_REQUEST SET COMPLETE_FLAG = 1 WHERE ID = :ID",
                 {{"ID", ctx.RequestId}});
        }
    };
    AddPartnersAct(1);
    qortest::AddRequest(10, 1, 10, "2026-12-11 10:00:01");
    TLateJob job;
    RunJob(job);
    EXPECT_TRUE(Utm.Posted().empty());
    EXPECT_EQ(0, Replies(10));
    EXPECT_EQ(2, Value("SELECT STATUS FROM RG_EGAIS_DOC_HEAD WHERE ID = 1").AsInt64());
}

// A header of UTM_DOC_TYPE 1 instead of 6 is refused: nothing is posted, the request completes
// with a type-8 reply with RESULT_CODE -1, and the header's STATUS ends at 1.
TEST_F(TTNTicket, AHeaderThatIsNoPartnersActFailsWithReplyEight) {
    AddPartnersAct(1, 1);
    qortest::AddRequest(10, 1, 11);
    Run<TOutgoingTTNTicketJob>();
    EXPECT_TRUE(Utm.Posted().empty());
    EXPECT_EQ(1, Complete(10));
    EXPECT_EQ("-1", Reply(10, 8, "RESULT_CODE"));
    EXPECT_EQ("Не могу прочитать заголовок документа", Reply(10, 8));
    EXPECT_EQ(1, Header(1, "STATUS").AsInt64());
}

class InformAUpdate : public ActJobTest {
protected:
    // Every test starts with waybill header 7 of our FSRAR id, and AddInform hangs certificate
    // lines on it.
    InformAUpdate() {
        Exec("INSERT INTO RG_EGAIS_DOC_HEAD (ID, FSRAR_ID, UTM_DOC_TYPE) VALUES (7, :FSRAR_ID, 0)",
             {{"FSRAR_ID", kOurFsrarId}});
    }
    // A certificate; used by a line of waybill 7 unless told otherwise.
    static void AddInform(int64_t id, const std::string& type, const TVariant& regId,
                          const TVariant& bottling = TVariant(),
                          const TVariant& fixNum = TVariant(), bool used = true) {
        // A used certificate gets a line of header 7 whose id equals the certificate id, so ids
        // must be unique across both tables within a test.
        Exec(
            "INSERT INTO S_EGAIS_INFORMS (ID, INFORM_TYPE, INFORM_REG_ID, BOTTLING_DATE, "
            "EGAIS_FIX_NUM) VALUES (:ID, :TYPE, :REG_ID, :BOTTLING, :FIX_NUM)",
            {{"ID", id},
             {"TYPE", type},
             {"REG_ID", regId},
             {"BOTTLING", bottling},
             {"FIX_NUM", fixNum}});
        if (used)
            Exec(
                "INSERT INTO RG_EGAIS_DOC_TABLE (ID, EGAIS_DOC_HEAD_ID, POSITION_ID, INFORM1_ID) "
                "VALUES (:ID, 7, 1, :ID)",
                {{"ID", id}});
    }
    // Collects REQUEST_DATA of today's type-13 requests and checks that each belongs to header 7
    // and is still open. A multiset is used so that a certificate queued twice shows up twice.
    static std::multiset<std::string> Queued() {
        std::multiset<std::string> data;
        for (TQueryPtr q = qortest::Query(
                 "SELECT REQUEST_DATA, EGAIS_DOC_ID, COALESCE(COMPLETE_FLAG, 0) FROM "
                 "S_EGAIS_REQUEST WHERE REQUEST_TYPE = 13 AND LAST_MODIFIED >= 'TODAY'");
             !q->Eof(); q->Next()) {
            EXPECT_EQ(7, q->Field(1).AsInt64());
            EXPECT_EQ(0, q->Field(2).AsInt64());
            data.insert(q->Field(0).AsString());
        }
        return data;
    }
};

// Sixty used certificates: the first run queues 50 distinct ones, the second adds the remaining 10
// for 60 distinct in all, and a third adds nothing.
TEST_F(InformAUpdate, AtMostFiftyPerRunAndNoCertificateTwiceADay) {
    for (int id = 1001; id <= 1060; ++id) AddInform(id, "A", "FA-" + std::to_string(id));
    Run<TInformAUpdateJob>();
    auto queued = Queued();
    EXPECT_EQ(50u, queued.size());
    EXPECT_EQ(50u, std::set<std::string>(queued.begin(), queued.end()).size());

    Run<TInformAUpdateJob>();  // the ten left over come next, not the fifty again
    queued = Queued();
    EXPECT_EQ(60u, queued.size());
    EXPECT_EQ(60u, std::set<std::string>(queued.begin(), queued.end()).size());

    Run<TInformAUpdateJob>();
    EXPECT_EQ(60u, Queued().size());
}

// Only used Form A certificates with a non-blank registration id and no bottling date or fixation
// number qualify. A trailing-blank id is queued trimmed.
TEST_F(InformAUpdate, OnlyUsedFormACertificatesWithoutBottlingDataAreQueried) {
    AddInform(2001, "A", "FA-1  ");                               // queried, without the blanks
    AddInform(2002, "A", "FA-2", "2020-01-01");                   // has its bottling date
    AddInform(2003, "A", "FA-3", TVariant(), "FIX-3");            // has its fixation number
    AddInform(2004, "B", "FB-4");                                 // a Form B
    AddInform(2005, "A", "FA-5", TVariant(), TVariant(), false);  // on no waybill line
    AddInform(2006, "A", TVariant());                             // no registration identifier
    AddInform(2007, "A", "   ");                                  // a blank one
    AddInform(2008, "A", "FA-8");  // last asked yesterday: asked again
    AddInform(2009, "A", "FA-9");  // already asked today
    // The earlier FA-8 request is stamped at noon of the previous day, YESTERDAY plus half a day,
    // so it falls outside Queued's LAST_MODIFIED >= 'TODAY' filter.
    Exec(
        "INSERT INTO S_EGAIS_REQUEST (ID, REQUEST_TYPE, REQUEST_DATA, LAST_MODIFIED) VALUES "
        "(900001, 13, 'FA-8', CAST('YESTERDAY' AS TIMESTAMP) + 0.5)");
    // FA-9's request is stamped at midnight today with EGAIS_DOC_ID 7, so Queued counts it. A
    // second request from the job would make FA-9 appear twice in the multiset.
    Exec(
        "INSERT INTO S_EGAIS_REQUEST (ID, REQUEST_TYPE, REQUEST_DATA, EGAIS_DOC_ID, "
        "LAST_MODIFIED) VALUES (900002, 13, 'FA-9', 7, CAST('TODAY' AS TIMESTAMP))");
    Run<TInformAUpdateJob>();
    EXPECT_EQ((std::multiset<std::string>{"FA-1", "FA-8", "FA-9"}), Queued());
}

}  // namespace
