// The send journal across the outgoing jobs: a request whose document an earlier run
// posted, and could not close, is closed as a request sent now is closed, whatever the
// job; while the UTM cannot tell whether it holds the document, the request stays open.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "ActJobFixture.h"
#include "JobFactories.h"
#include "uEgaisChargeOnActJob.h"
#include "uEgaisOutGoingWayBillJob.h"
#include "uEgaisServiceQueryJob.h"
#include "uEgaisWriteOffActJob.h"
#include "uHttpClient.h"
#include "uPartnerJobs.h"
#include "uRequestRepealACOJob.h"
#include "uSendJournal.h"

namespace {

using qortest::ActJobTest;
using qortest::AddWaybill;
using qortest::Exec;
using qortest::kOurFsrarId;

const char* const kSentText = "Документ успешно отправлен на сервер ЕГАИС. UID=";

class SendJournal : public ActJobTest {
protected:
    // Form A 1 of the base as its answer from EGAIS fills it (a charge-on act needs it);
    // the partners the jobs add come after those of the base.
    SendJournal() {
        Exec("ALTER SEQUENCE GEN_S_EGAIS_COUNTERPART_ID RESTART WITH 1000");
        Exec(
            "UPDATE S_EGAIS_INFORMS SET QUANTITY = 120, BOTTLING_DATE = '2015-06-01', TTN_NUMBER "
            "= 'ТТН-15', TTN_DATE = '2015-07-01' WHERE ID = 1");
    }
    // A registered header of kind `kind` (REG-<id>, STATUS 1) with one line of product 1.
    static void AddHead(int64_t id, int kind) {
        Exec(
            "INSERT INTO RG_EGAIS_DOC_HEAD (ID, FSRAR_ID, UTM_DOC_TYPE, STATUS, WB_REG_ID, "
            "ACT_NUMBER, ACT_DATE, BASE) VALUES (:ID, :FSRAR_ID, :KIND, 1, :REG_ID, :ACT_NUMBER, "
            "'2026-12-10', 'Порча')",
            {{"ID", id},
             {"FSRAR_ID", kOurFsrarId},
             {"KIND", kind},
             {"REG_ID", "REG-" + std::to_string(id)},
             {"ACT_NUMBER", "А-" + std::to_string(id)}});
        Exec(
            "INSERT INTO RG_EGAIS_DOC_TABLE (ID, EGAIS_DOC_HEAD_ID, POSITION_ID, EGAIS_PRODUCT_ID, "
            "QUANTITY, PRICE, INFORM1_ID, INFORM2_ID) VALUES (:ID, :HEAD, 1, 1, 6, 10, 1, 2)",
            {{"ID", id * 10}, {"HEAD", id}});
    }
    // What an earlier run left of its post of the request's document: the row written
    // before the post, and the UTM's acceptance when the run lived to record it.
    static void Posted(int64_t request, const std::string& url, const std::string& body,
                       bool accepted, const TVariant& replyId = TVariant()) {
        Exec(
            "INSERT INTO S_EGAIS_SEND_JOURNAL (REQUEST_ID, DOC_KIND, URL, BODY_SHA256, "
            "POSTED_AT, ACCEPTED_AT, REPLY_ID) VALUES (:REQUEST, 'dtOutgoingWayBillV4', :URL, "
            ":HASH, CURRENT_TIMESTAMP, :ACCEPTED, :REPLY_ID)",
            {{"REQUEST", request},
             {"URL", url},
             {"HASH", Sha256Hex(body)},
             {"ACCEPTED", accepted ? TVariant(Now()) : TVariant()},
             {"REPLY_ID", replyId}});
    }
    static bool JournalClosed(int64_t request) {
        return !qortest::Value(
                    "SELECT CLOSED_AT FROM S_EGAIS_SEND_JOURNAL WHERE REQUEST_ID = :REQUEST",
                    {{"REQUEST", request}})
                    .IsNull();
    }
};

using qortest::Make;
using qortest::TFreshChargeOnJob;
using qortest::TJobFactory;

struct ResumeCase {
    const char* Name;
    TJobFactory Job;
    int Kind;  // the header's UTM_DOC_TYPE; -1: a partner query, which names no header
    int RequestType;
    // What the back office reads once the request is closed: the header's
    // STATUS|QOR_STATE|URL_REPLY_ID (a partner query: its partner row's
    // STATUS|URL_REPLY_ID), then the reply's REPLY_TYPE:RESULT_CODE; "{uid}" is the
    // transport id.
    const char* Closing;
};

// Each kind is sent once now and once resumed from the journal: the back office sees
// the same closing, and the resumed one is not posted again.
TEST_F(SendJournal, AResumedRequestIsClosedAsARequestSentNowIsClosed) {
    const ResumeCase cases[] = {
        {"write-off repeal", Make<TEgaisWriteOffActJob>(), 3, 23, "6||{uid} 23:1"},
        {"write-off", Make<TEgaisWriteOffActJob>(), 3, 19, "2||{uid} 19:1"},
        {"charge-on", Make<TFreshChargeOnJob>(), 2, 17, "2||{uid} 17:1"},
        {"charge-on repeal", Make<TRequestRepealACOJob>(), 2, 22, "6|255|{uid} 22:1"},
        {"partner query", Make<TEgaisQueryPartnerJob>(), -1, 1, "5|{uid} 1:1"},
    };
    int64_t doc = 0;
    for (const ResumeCase& c : cases) {
        for (const bool bResumed : {false, true}) {
            SCOPED_TRACE(std::string(c.Name) + (bResumed ? ", resumed" : ", sent now"));
            const int64_t request = 100 + ++doc;
            const std::string inn = "77" + std::to_string(10000000 + doc);
            if (c.Kind >= 0) {
                AddHead(doc, c.Kind);
                qortest::AddRequest(request, doc, c.RequestType);
            } else {
                Exec(
                    "INSERT INTO S_EGAIS_REQUEST (ID, REQUEST_TYPE, REQUEST_DATA) VALUES (:ID, "
                    ":TYPE, :INN)",
                    {{"ID", request}, {"TYPE", c.RequestType}, {"INN", inn}});
                // The earlier run made the partner's row before it posted the query.
                if (bResumed)
                    Exec("INSERT INTO S_EGAIS_COUNTERPART (INN) VALUES (:INN)", {{"INN", inn}});
            }
            const std::string journalUid = "J-" + std::to_string(request);
            if (bResumed)
                Posted(request, Utm.BaseUrl() + "/opt/in/Any", "<earlier/>", true, journalUid);
            Utm.Reset();
            auto job = c.Job();
            RunJob(*job);

            const auto posted = Utm.Posted();
            ASSERT_EQ(bResumed ? 0u : 1u, posted.size()) << Reply(request, c.RequestType);
            const std::string uid = bResumed ? journalUid : posted[0].TransportId;
            std::string closing = c.Kind >= 0 ? Header(doc, "STATUS").AsString() + "|" +
                                                    Header(doc, "QOR_STATE").AsString() + "|" +
                                                    Header(doc, "URL_REPLY_ID").AsString()
                                              : qortest::Value(
                                                    "SELECT STATUS || '|' || URL_REPLY_ID FROM "
                                                    "S_EGAIS_COUNTERPART WHERE INN = :INN",
                                                    {{"INN", inn}})
                                                    .AsString();
            TQueryPtr reply = qortest::Query(
                "SELECT REPLY_TYPE, RESULT_CODE, ERROR_DESCRIPTION FROM S_EGAIS_REPLY WHERE "
                "REQUEST_ID = :ID",
                {{"ID", request}});
            ASSERT_FALSE(reply->Eof());
            closing += " " + reply->Field(0).AsString() + ":" + reply->Field(1).AsString();
            for (size_t at; (at = closing.find(uid)) != std::string::npos;)
                closing.replace(at, uid.size(), "{uid}");
            EXPECT_EQ(c.Closing, closing);
            EXPECT_EQ(kSentText + uid, reply->Field(2).AsString());
            EXPECT_EQ(1, Complete(request));
            EXPECT_EQ(1, Replies(request));
            EXPECT_TRUE(JournalClosed(request));
        }
    }
}

// The job's checks decide whether a document is to be sent, not how one the UTM took is
// closed: a waybill posted before its withdrawal was queued is closed as sent, never as
// "not sent because of the withdrawal", and the withdrawal stays for its own job.
TEST_F(SendJournal, AWaybillTheUtmTookBeforeItsWithdrawalWasQueuedIsClosedAsSent) {
    AddWaybill(1);
    qortest::AddRequest(10, 1, 6, "2026-12-11 10:00:01");
    qortest::AddRequest(20, 1, 20, "2026-12-11 10:00:02");
    Posted(10, Utm.BaseUrl() + "/opt/in/Waybill_v4", "<earlier/>", true, "J-10");
    Run<TEgaisOutGoingWayBillJob>();
    EXPECT_TRUE(Utm.Posted().empty());
    EXPECT_EQ(1, Header(1, "STATUS").AsInt64());
    EXPECT_EQ("J-10", Header(1, "URL_REPLY_ID").AsString());
    EXPECT_EQ(std::string(kSentText) + "J-10", Reply(10, 6));
    EXPECT_EQ(0, Complete(20));
    EXPECT_EQ(0, Replies(20));
}

// A charge-on act closed from the journal has left the process as much as one sent now:
// the run ends with it and the pace holds the next act back.
TEST_F(SendJournal, AResumedChargeOnActCountsForThePace) {
    TChargeOnPace pace;
    AddHead(1, 2);
    AddHead(2, 2);
    qortest::AddRequest(10, 1, 17, "2026-12-11 10:00:01");
    qortest::AddRequest(11, 2, 17, "2026-12-11 10:00:02");
    Posted(10, Utm.BaseUrl() + "/opt/in/ActChargeOn_v2", "<earlier/>", true, "J-10");
    ASSERT_TRUE(pace.MaySend());
    TEgaisChargeOnActJob job(pace);
    RunJob(job);
    EXPECT_EQ(1, Complete(10));
    EXPECT_EQ(0, Complete(11));
    EXPECT_TRUE(Utm.Posted().empty());
    EXPECT_FALSE(pace.MaySend());
}

// The UTM's list, or a copy it lists, cannot be read while the run looks for the
// document an earlier run posted without learning the outcome. The document may be with
// the UTM: the request stays open without a reply and nothing is posted; the next run
// finds the copy and closes the request with its transport id.
TEST_F(SendJournal, AnUnreadableUtmLeavesARequestPostedBeforeOpenUntilItCanTell) {
    struct Case {
        const char* Name;
        bool Copy;  // the fault hits the copy's address, not the list
        int Status;
    };
    const Case cases[] = {{"list", false, 500}, {"copy", true, 500}, {"copy gone", true, 404}};
    int64_t doc = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const int64_t request = 10 + ++doc;
        AddWaybill(doc);
        qortest::AddRequest(request, doc, 6);
        Utm.Reset();
        const std::string url = Utm.BaseUrl() + "/opt/in/Waybill_v4";
        const std::string earlier =
            qortest::ExpectedDocument("waybill_v4.xml", "ТН-15/3", "ТН-" + std::to_string(doc));
        THttpClient http;
        http.PostFile(url, "xml_file", "Waybill_v4", earlier);
        const TPostedDocument copy = Utm.Posted().at(0);
        Posted(request, url, earlier, false);
        const std::string copyPath = copy.Url.substr(copy.Url.find("/opt/in/"));
        Utm.SetFault({fmStatus, c.Status, {}, 1, c.Copy ? "GET " + copyPath : "GET /opt/in"});

        Run<TEgaisOutGoingWayBillJob>();
        EXPECT_EQ(0, Complete(request));
        EXPECT_EQ(0, Replies(request));
        EXPECT_TRUE(Header(doc, "STATUS").IsNull());
        EXPECT_EQ(1u, Utm.Posted().size());
        EXPECT_FALSE(JournalClosed(request));

        Run<TEgaisOutGoingWayBillJob>();
        EXPECT_EQ(1u, Utm.Posted().size());
        EXPECT_EQ(1, Complete(request));
        EXPECT_EQ(kSentText + copy.TransportId, Reply(request, 6));
        EXPECT_EQ(copy.TransportId, Header(doc, "URL_REPLY_ID").AsString());
        EXPECT_EQ(1, Header(doc, "STATUS").AsInt64());
    }
}

// A post whose answer never came may still be on its way to the UTM, which lists the
// document only once it has taken it. Until the post's own time limit has passed, its
// request waits, first in line whatever its age, and nothing else is posted to its
// address: a later copy there would push it out of the copies compared. Other addresses
// go on. Past that time, a UTM that lists no copy never got it, and it is posted again.
TEST_F(SendJournal, APostThatMayStillLandHoldsItsAddressUntilItsTimeHasPassed) {
    AddWaybill(1);
    AddWaybill(2);
    qortest::AddRequest(10, 1, 6, "2026-12-11 10:00:02");
    qortest::AddRequest(20, 2, 6, "2026-12-11 10:00:01");
    const std::string url = Utm.BaseUrl() + "/opt/in/Waybill_v4";
    Posted(10, url, "<lost/>", false);
    Exec(
        "INSERT INTO S_EGAIS_REQUEST (ID, REQUEST_TYPE, REQUEST_DATA, FSRAR_ID) VALUES (30, 29, "
        "'TTN-30', :FSRAR_ID)",
        {{"FSRAR_ID", kOurFsrarId}});
    Exec("INSERT INTO S_EGAIS_REQUEST (ID, REQUEST_TYPE, FSRAR_ID) VALUES (31, 37, :FSRAR_ID)",
         {{"FSRAR_ID", kOurFsrarId}});
    Posted(30, Utm.BaseUrl() + "/opt/in/QueryResendDoc", "<lost/>", false);
    SetSettingProperty("UtmPostTimeout", "600");

    for (int run = 0; run < 2; ++run) {
        Run<TEgaisOutGoingWayBillJob>();
        Run<TEgaisServiceQueryJob>();
    }
    ASSERT_EQ(1u, Utm.Posted().size()) << "only the query to another address";
    EXPECT_EQ("InfoVersionTTN", Utm.Posted()[0].Kind);
    EXPECT_EQ(1, Complete(31));
    for (int64_t open : {10, 20, 30}) {
        SCOPED_TRACE(open);
        EXPECT_EQ(0, Complete(open));
        EXPECT_EQ(0, Replies(open));
    }

    Exec("UPDATE S_EGAIS_SEND_JOURNAL SET POSTED_AT = DATEADD(-601 SECOND TO POSTED_AT)");
    Run<TEgaisOutGoingWayBillJob>();
    Run<TEgaisServiceQueryJob>();
    const auto posted = Utm.Posted();
    ASSERT_EQ(4u, posted.size());
    // The waiting waybill goes first, then the one queued before it.
    EXPECT_EQ("ТН-1", TextIn(posted[1].Body, "NUMBER"));
    EXPECT_EQ("ТН-2", TextIn(posted[2].Body, "NUMBER"));
    EXPECT_EQ("QueryResendDoc", posted[3].Kind);
    for (int64_t closed : {10, 20, 30}) EXPECT_EQ(1, Complete(closed)) << closed;
}

// The UTM took a document but its answer, and then its list, were lost: the request is
// closed as sent without the transport id, and nothing more goes to that address in the
// run. The next run finds the id in the UTM's list before it posts anything and writes it
// where the lost one's mark stands (header, reply), so that the ticket finds its waybill.
TEST_F(SendJournal, ATransportIdLostWithTheAnswerIsFoundInTheUtmListByTheNextRun) {
    AddWaybill(1);
    AddWaybill(2);
    qortest::AddRequest(10, 1, 6, "2026-12-11 10:00:01");
    qortest::AddRequest(20, 2, 6, "2026-12-11 10:00:02");
    Utm.SetFault({fmCutShort, 200, {}, 2, ""});  // the post's answer, then the list
    Run<TEgaisOutGoingWayBillJob>();
    ASSERT_EQ(1u, Utm.Posted().size());
    EXPECT_EQ(1, Complete(10));
    EXPECT_EQ(0, Complete(20)) << "the address stays quiet while the id is unknown";
    EXPECT_EQ("UID_IS_EMPTY", Header(1, "URL_REPLY_ID").AsString());
    EXPECT_EQ("Документ отправлен, но UID отправки не получен.", Reply(10, 6));

    Run<TEgaisOutGoingWayBillJob>();
    const auto posted = Utm.Posted();
    ASSERT_EQ(2u, posted.size());
    EXPECT_EQ(posted[0].TransportId, Header(1, "URL_REPLY_ID").AsString());
    EXPECT_EQ(kSentText + posted[0].TransportId, Reply(10, 6));
    EXPECT_EQ(1, Header(1, "STATUS").AsInt64());
    EXPECT_EQ(1, Complete(20));
    EXPECT_EQ(posted[1].TransportId, Header(2, "URL_REPLY_ID").AsString());

    // A copy the UTM no longer lists is looked for once: the mark stays, and later runs
    // do not ask again.
    AddWaybill(3);
    qortest::AddRequest(30, 3, 6);
    Utm.SetFault({fmCutShort, 200, {}, 2, ""});
    Run<TEgaisOutGoingWayBillJob>();
    Utm.Reset();
    Run<TEgaisOutGoingWayBillJob>();
    EXPECT_EQ("UID_IS_EMPTY", Header(3, "URL_REPLY_ID").AsString());
    EXPECT_EQ("", qortest::Value("SELECT REPLY_ID FROM S_EGAIS_SEND_JOURNAL WHERE REQUEST_ID = 30")
                      .AsString());
    EXPECT_FALSE(
        qortest::Value("SELECT REPLY_ID FROM S_EGAIS_SEND_JOURNAL WHERE REQUEST_ID = 30").IsNull());
    const size_t asked = Utm.Requests().size();
    Run<TEgaisOutGoingWayBillJob>();
    EXPECT_EQ(asked, Utm.Requests().size());
}

// The UTM keeps what was posted for long: only the newest copies at the document's
// address are fetched and compared, newest first.
TEST_F(SendJournal, OnlyTheNewestCopiesAtTheAddressAreCompared) {
    const std::string url = Utm.BaseUrl() + "/opt/in/Waybill_v4";
    const std::string earlier = qortest::ExpectedDocument("waybill_v4.xml");
    TSendJournalEntry entry;
    entry.Url = url;
    entry.BodySha256 = Sha256Hex(earlier);
    struct Case {
        int After;  // copies posted at the address after the one looked for
        bool Found;
    };
    for (const Case& c : {Case{0, true}, Case{kPostedCopiesCompared - 1, true},
                          Case{kPostedCopiesCompared, false}}) {
        SCOPED_TRACE(c.After);
        Utm.Reset();
        THttpClient http;
        http.PostFile(url, "xml_file", "Waybill_v4", earlier);
        for (int i = 0; i < c.After; ++i) {
            http.PostFile(
                url, "xml_file", "Waybill_v4",
                qortest::ExpectedDocument("waybill_v4.xml", "ТН-15/3", "ТН-" + std::to_string(i)));
            // Copies at other addresses are neither fetched nor counted.
            http.PostFile(Utm.BaseUrl() + "/opt/in/ActWriteOff_v3", "xml_file", "ActWriteOff_v3",
                          qortest::ExpectedDocument("writeoff.xml"));
        }
        const auto before = Utm.Requests().size();
        const std::optional<TPostedCopy> found = FindPostedCopy(http, entry);
        EXPECT_EQ(c.Found, found.has_value());
        if (found) {
            EXPECT_EQ(Utm.Posted().at(0).TransportId, found->ReplyId);
            EXPECT_EQ(Utm.Posted().at(0).Url, found->Url);
            EXPECT_EQ(earlier, found->Body);
        }
        // The list, then one request per copy compared.
        const auto requests = Utm.Requests();
        EXPECT_EQ(size_t(std::min(c.After + 1, kPostedCopiesCompared) + 1),
                  requests.size() - before);
        for (size_t i = before + 1; i < requests.size(); ++i)
            EXPECT_EQ(0u, requests[i].find("GET /opt/in/Waybill_v4/")) << requests[i];
    }
}

}  // namespace
