// The jobs that send the inventory documents, each on the emulated UTM: what they post
// and how they close the request, the header and the reply.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

#include "ActJobFixture.h"
#include "JobFactories.h"
#include "uEgaisChargeOnActJob.h"
#include "uEgaisMarkCodesActJob.h"
#include "uEgaisR1R2MoveJob.h"
#include "uEgaisWriteOffActJob.h"
#include "uRequestRepealACOJob.h"

using namespace std::chrono_literals;

namespace {

using qortest::ActJobTest;
using qortest::Exec;
using qortest::kOurFsrarId;

// A clock the test moves by hand.
struct TManualClock {
    // Now starts 1000 hours after steady_clock's epoch; the tests move it only by adding durations
    // to it.
    std::chrono::steady_clock::time_point Now = std::chrono::steady_clock::time_point(1000h);
    // The returned callable reads Now through this on every call. The clock therefore has to
    // outlive the pace that holds it, and any change to Now is seen by the pace at once.
    TChargeOnPace::TClock Source() {
        return [this] { return Now; };
    }
};

// Every test builds its own headers with AddHead and its own requests with qortest::AddRequest on
// top of the base data; the UTM emulator records the posts in Utm.
class InventoryJobs : public ActJobTest {
protected:
    // Form A 1 of the base as its answer from EGAIS fills it, and Form A 3 whose answer
    // held no shipping document's date.
    InventoryJobs() {
        // Gives Form A 1 all four fields a warehouse charge-on act needs. Form A 3 is inserted
        // without TTN_DATE, so that a line pointing at it is refused by the builder.
        Exec(
            "UPDATE S_EGAIS_INFORMS SET QUANTITY = 120, BOTTLING_DATE = '2015-06-01', TTN_NUMBER "
            "= 'ТТН-15', TTN_DATE = '2015-07-01' WHERE ID = 1");
        Exec(
            "INSERT INTO S_EGAIS_INFORMS (ID, INFORM_TYPE, INFORM_REG_ID, QUANTITY, BOTTLING_DATE, "
            "TTN_NUMBER) VALUES (3, 'A', 'FA-000000000000003', 60, '2015-05-01', 'ТТН-9')");
    }
    // A header of kind `kind` with one line of product 1 (6 bottles at 10, Form A 1 and
    // Form B 2 of the base, one excise mark), registered as REG-<id>, in state STATUS 1.
    static void AddHead(int64_t id, int kind, const TVariant& urlReplyId = TVariant(),
                        const TVariant& quantity = 6) {
        // The line's id and the mark's id are both id * 10, so each header id may be used only
        // once per test. A non-NULL urlReplyId marks the act as already sent, and quantity 0 gives
        // a line the shop builder refuses. ACT_NUMBER "А-<id>" lets a test tell from a posted body
        // which act left.
        Exec(
            "INSERT INTO RG_EGAIS_DOC_HEAD (ID, FSRAR_ID, UTM_DOC_TYPE, STATUS, WB_REG_ID, "
            "URL_REPLY_ID, ACT_NUMBER, ACT_DATE, BASE) VALUES (:ID, :FSRAR_ID, :KIND, 1, :REG_ID, "
            ":URL_REPLY_ID, :ACT_NUMBER, '2026-12-10', 'Порча')",
            {{"ID", id},
             {"FSRAR_ID", kOurFsrarId},
             {"KIND", kind},
             {"REG_ID", "REG-" + std::to_string(id)},
             {"URL_REPLY_ID", urlReplyId},
             {"ACT_NUMBER", "А-" + std::to_string(id)}});
        Exec(
            "INSERT INTO RG_EGAIS_DOC_TABLE (ID, EGAIS_DOC_HEAD_ID, POSITION_ID, EGAIS_PRODUCT_ID, "
            "QUANTITY, PRICE, INFORM1_ID, INFORM2_ID) VALUES (:ID, :HEAD, 1, 1, :QUANTITY, 10, 1, "
            "2)",
            {{"ID", id * 10}, {"HEAD", id}, {"QUANTITY", quantity}});
        // One excise mark, which the mark-code acts must carry.
        Exec(
            "INSERT INTO RG_EGAIS_DOC_MARKS (ID, EGAIS_DOC_HEAD_ID, EGAIS_DOC_TABLE_ID, MARK_CODE) "
            "VALUES (:ID, :HEAD, :LINE, RPAD('101102000000010524001', 150, 'A0Z9'))",
            {{"ID", id * 10}, {"HEAD", id}, {"LINE", id * 10}});
    }
    // The reply's type and code: "17:1", or "" without a reply.
    static std::string ReplyOf(int64_t requestId) {
        // Only the first row is read, so one reply per request is assumed. For example, a reply of
        // type 17 with code 1 gives "17:1".
        TQueryPtr q = qortest::Query(
            "SELECT REPLY_TYPE, RESULT_CODE FROM S_EGAIS_REPLY WHERE REQUEST_ID = :ID",
            {{"ID", requestId}});
        return q->Eof() ? "" : q->Field(0).AsString() + ":" + q->Field(1).AsString();
    }
    // STATUS, QOR_STATE and URL_REPLY_ID joined with "|". For example, "2||uid" is a sent act with
    // an empty QOR_STATE.
    static std::string HeadState(int64_t docId) {
        return Header(docId, "STATUS").AsString() + "|" + Header(docId, "QOR_STATE").AsString() +
               "|" + Header(docId, "URL_REPLY_ID").AsString();
    }
};

using qortest::Make;
using qortest::TFreshChargeOnJob;
using qortest::TJobFactory;

// The factory for the table cases. The pacing tests below build TEgaisChargeOnActJob directly
// around their own TChargeOnPace instead.
TJobFactory ChargeOn() {
    return Make<TFreshChargeOnJob>();
}

struct SentCase {
    const char* Name;
    TJobFactory Job;
    int Kind;  // of the header
    int RequestType;
    const char* Resource;
    const char* FileName;
    const char* Element;  // below ns:Document
    // The "{uid}" is replaced by the transport id the UTM returned. A leading "_" in the expected
    // value means the id is stored with that prefix, as the transfers expect.
    const char* State;    // STATUS|QOR_STATE|URL_REPLY_ID, "{uid}" for the transport id
    // std::stoi reads only the digits before the colon, so "17:1" also gives 17, the reply type
    // passed to Reply.
    const char* Reply;    // REPLY_TYPE:RESULT_CODE
};

TEST_F(InventoryJobs, EachJobPostsItsDocumentAndClosesTheRequestAsItsRowSays) {
    // The two transfers expect reply type 17 although their requests are 25 and 26. The repeal job
    // leaves STATUS 6 and QOR_STATE 255, whereas the write-off job's repeal leaves STATUS 6 with
    // an empty QOR_STATE.
    const SentCase cases[] = {
        {"charge-on", ChargeOn(), 2, 17, "ActChargeOn_v2", "ActChargeOn_v2", "ActChargeOn_v2",
         "2||{uid}", "17:1"},
        {"charge-on shop", ChargeOn(), 2, 27, "ActChargeOnShop_v2", "ActChargeOnShop_v2",
         "ActChargeOnShop_v2", "2||{uid}", "27:1"},
        {"write-off", Make<TEgaisWriteOffActJob>(), 3, 19, "ActWriteOff_v3", "ActWriteOff_v3",
         "ActWriteOff_v3", "2||{uid}", "19:1"},
        {"write-off shop", Make<TEgaisWriteOffActJob>(), 3, 28, "ActWriteOffShop_v2",
         "ActWriteOffShop_v2", "ActWriteOffShop_v2", "2||{uid}", "28:1"},
        {"write-off repeal", Make<TEgaisWriteOffActJob>(), 3, 23, "RequestRepealAWO",
         "RequestRepealAWO", "RequestRepealAWO", "6||{uid}", "23:1"},
        {"transfer to shop", Make<TEgaisR1R2MoveJob>(), 8, 25, "TransferToShop", "TransferToShop",
         "TransferToShop", "2||_{uid}", "17:1"},
        {"transfer from shop", Make<TEgaisR1R2MoveJob>(), 9, 26, "TransferFromShop",
         "TransferFromShop", "TransferFromShop", "2||_{uid}", "17:1"},
        {"waybill repeal", Make<TRequestRepealACOJob>(), 0, 22, "RequestRepealWB",
         "RequestRepealWB.xml", "RequestRepealWB", "6|255|{uid}", "22:1"},
        {"charge-on repeal", Make<TRequestRepealACOJob>(), 2, 22, "RequestRepealACO",
         "RequestRepealACO.xml", "RequestRepealACO", "6|255|{uid}", "22:1"},
        {"mark fix", Make<TEgaisMarkCodesActJob>(), 2, 33, "ActFixBarCode", "ActFixBarCode",
         "ActFixBarCode", "2||{uid}", "33:1"},
        {"mark unfix", Make<TEgaisMarkCodesActJob>(), 2, 34, "ActUnFixBarCode", "ActUnFixBarCode",
         "ActUnFixBarCode", "2||{uid}", "34:1"},
    };
    // One header per case, numbered from 1, with request 100 + doc. The ids therefore never
    // collide with AddHead's line and mark ids, which are doc * 10.
    int64_t doc = 0;
    for (const SentCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ++doc;
        const int64_t request = 100 + doc;
        AddHead(doc, c.Kind);
        qortest::AddRequest(request, doc, c.RequestType);
        // Clears the record of posts, so that posted holds only this case's document.
        Utm.Reset();
        auto job = c.Job();
        RunJob(*job);

        auto posted = Utm.Posted();
        ASSERT_EQ(1u, posted.size());
        EXPECT_EQ(c.Resource, posted[0].Kind);
        EXPECT_EQ(c.FileName, posted[0].FileName);
        EXPECT_EQ(c.Element, DocumentElement(posted[0].Body));
        std::string state = c.State;
        // Every State string contains "{uid}"; without it, find would return npos and replace
        // would throw.
        state.replace(state.find("{uid}"), 5, posted[0].TransportId);
        EXPECT_EQ(state, HeadState(doc));
        EXPECT_EQ(c.Reply, ReplyOf(request));
        EXPECT_EQ(1, Complete(request));
        EXPECT_EQ("Документ успешно отправлен на сервер ЕГАИС. UID=" + posted[0].TransportId,
                  Reply(request, std::stoi(c.Reply)));
        // Only the repeal requests (types 22 and 23) carry the id of the request they serve, in
        // RequestNumber.
        if (c.RequestType == 22 || c.RequestType == 23) {
            EXPECT_EQ(std::to_string(request), TextIn(posted[0].Body, "RequestNumber"));
        }
    }
}

TEST_F(InventoryJobs, AFailureIsRecordedAsTheJobsRowSays) {
    // The UTM refuses every post with an error status. A failed repeal leaves the
    // registered act's state alone (STATUS 3 stays), a failed transfer its whole header.
    const SentCase cases[] = {
        {"charge-on shop", ChargeOn(), 2, 27, "", "", "", "0||", "17:-1"},
        {"write-off", Make<TEgaisWriteOffActJob>(), 3, 19, "", "", "", "0||", "19:-1"},
        {"write-off repeal", Make<TEgaisWriteOffActJob>(), 3, 23, "", "", "", "3||", "23:-1"},
        {"transfer to shop", Make<TEgaisR1R2MoveJob>(), 8, 25, "", "", "", "3||", "25:-1"},
        {"charge-on repeal", Make<TRequestRepealACOJob>(), 2, 22, "", "", "", "3||", "22:-1"},
        {"mark unfix", Make<TEgaisMarkCodesActJob>(), 2, 34, "", "", "", "0||", "34:-1"},
    };
    // Set once before the loop, so every case meets the error status.
    Utm.SetFault({.Mode = fmStatus, .Status = 500, .Count = -1, .Request = ""});
    int64_t doc = 0;
    for (const SentCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ++doc;
        const int64_t request = 100 + doc;
        AddHead(doc, c.Kind);
        // STATUS 3 is set first, so that the expected state shows which jobs reset it to 0 and
        // which leave the header as it was.
        Exec("UPDATE RG_EGAIS_DOC_HEAD SET STATUS = 3 WHERE ID = :ID", {{"ID", doc}});
        qortest::AddRequest(request, doc, c.RequestType);
        auto job = c.Job();
        RunJob(*job);

        EXPECT_EQ(c.State, HeadState(doc));
        EXPECT_EQ(c.Reply, ReplyOf(request));
        EXPECT_EQ(1, Complete(request));
    }
    // No case is recorded as posted, although every job tried to post.
    EXPECT_TRUE(Utm.Posted().empty());
}

TEST_F(InventoryJobs, RequestsTheJobsCannotServeYetStayOpenWithoutAReply) {
    struct Case {
        const char* Name;
        TJobFactory Job;
        int Kind;  // of the header; -1: no header
        TVariant RegId;
        int RequestType;
    };
    const Case cases[] = {
        {"charge-on without header", ChargeOn(), -1, "REG", 17},
        {"transfer without header", Make<TEgaisR1R2MoveJob>(), -1, "REG", 25},
        {"repeal without header", Make<TRequestRepealACOJob>(), -1, "REG", 22},
        {"repeal of an unregistered act", Make<TRequestRepealACOJob>(), 2, TVariant(), 22},
        {"repeal of an outgoing waybill", Make<TRequestRepealACOJob>(), 1, "REG", 22},
        {"repeal of a write-off act", Make<TRequestRepealACOJob>(), 3, "REG", 22},
    };
    int64_t doc = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ++doc;
        const int64_t request = 100 + doc;
        // Kind -1 adds no header, so the request points at a document that does not exist.
        // Otherwise WB_REG_ID is overwritten, and TVariant() stores NULL, giving an unregistered
        // act.
        if (c.Kind >= 0) {
            AddHead(doc, c.Kind);
            Exec("UPDATE RG_EGAIS_DOC_HEAD SET WB_REG_ID = :REG WHERE ID = :ID",
                 {{"REG", c.RegId}, {"ID", doc}});
        }
        qortest::AddRequest(request, doc, c.RequestType);
        auto job = c.Job();
        // The job runs twice, so the request must survive a second pass still open, with no reply.
        RunJob(*job);
        RunJob(*job);
        EXPECT_EQ(0, Complete(request));
        EXPECT_EQ("", ReplyOf(request));
    }
    EXPECT_TRUE(Utm.Posted().empty());
}

TEST_F(InventoryJobs, ChargeOnActsLeaveOneARunAndNotWithin200Seconds) {
    TManualClock clock;
    TChargeOnPace pace(clock.Source());
    // Both headers are charge-on acts, but request 10 (type 17, earlier time) should be served
    // before request 11 (type 27).
    AddHead(1, 2);
    AddHead(2, 2);
    qortest::AddRequest(10, 1, 17, "2026-12-11 10:00:01");
    qortest::AddRequest(11, 2, 27, "2026-12-11 10:00:02");
    TEgaisChargeOnActJob job(pace);

    RunJob(job);
    ASSERT_EQ(1u, Utm.Posted().size());
    EXPECT_EQ("ActChargeOn_v2", Utm.Posted()[0].Kind);
    EXPECT_EQ(1, Complete(10));
    EXPECT_EQ(0, Complete(11));

    // 199.999 s after the first post the pace still holds the second act back; one more
    // millisecond reaches 200 s, and the act is let through.
    clock.Now += 199s + 999ms;  // 199 whole seconds
    RunJob(job);
    EXPECT_EQ(1u, Utm.Posted().size());
    EXPECT_EQ(0, Complete(11));

    clock.Now += 1ms;
    RunJob(job);
    ASSERT_EQ(2u, Utm.Posted().size());
    EXPECT_EQ("ActChargeOnShop_v2", Utm.Posted()[1].Kind);
    EXPECT_EQ(1, Complete(11));
    EXPECT_EQ("27:1", ReplyOf(11));

    // Another job object of the same process keeps the same pace.
    AddHead(3, 2);
    qortest::AddRequest(12, 3, 17);
    TEgaisChargeOnActJob second(pace);
    RunJob(second);
    EXPECT_EQ(2u, Utm.Posted().size());
}

TEST_F(InventoryJobs, AChargeOnActTheUtmTookCountsAlsoWhenItsClosingFails) {
    // A transport id longer than the header's column makes the closing fail after the
    // post: the act has left all the same, so the run ends and the pace holds.
    TManualClock clock;
    TChargeOnPace pace(clock.Source());
    AddHead(1, 2);
    AddHead(2, 2);
    qortest::AddRequest(10, 1, 17, "2026-12-11 10:00:01");
    qortest::AddRequest(11, 2, 17, "2026-12-11 10:00:02");
    // 150 characters, longer than the header's column, so writing the transport id back fails
    // after the post has already been made.
    Utm.ForceNextTransportId(std::string(150, 'f'));
    TEgaisChargeOnActJob job(pace);
    RunJob(job);
    EXPECT_EQ(1u, Utm.Posted().size());
    // The second run posts nothing: the failed closing still counted as a send for the pace, and
    // request 11 stays open.
    RunJob(job);
    EXPECT_EQ(1u, Utm.Posted().size());
    EXPECT_EQ(0, Complete(11));
}

TEST_F(InventoryJobs, RefusedAndFailedChargeOnActsDoNotHoldTheNextOneBack) {
    TManualClock clock;
    TChargeOnPace pace(clock.Source());
    // Header 1 already holds a transport id, header 2's line has quantity 0, and header 3 is
    // complete. All three requests are served in one run, because a refusal does not use up the
    // run's single send.
    AddHead(1, 2, "uid-old");      // sent already, its ticket not in yet
    AddHead(2, 2, TVariant(), 0);  // a shop act line without quantity
    AddHead(3, 2);
    qortest::AddRequest(10, 1, 17, "2026-12-11 10:00:01");
    qortest::AddRequest(11, 2, 27, "2026-12-11 10:00:02");
    qortest::AddRequest(12, 3, 17, "2026-12-11 10:00:03");
    TEgaisChargeOnActJob job(pace);
    RunJob(job);

    // The sent-already act gets a success reply with its own message, and its state keeps STATUS 1
    // and the old transport id.
    EXPECT_EQ("17:1", ReplyOf(10));
    EXPECT_EQ("Документ уже отправлен. Ожидаем квитанцию от сервера ЕГАИС", Reply(10, 17));
    EXPECT_EQ("1||uid-old", HeadState(1));
    // The refused shop act is answered with type 17 and code -1 although its request is type 27,
    // and its STATUS becomes 0.
    EXPECT_EQ("17:-1", ReplyOf(11));
    EXPECT_EQ("0||", HeadState(2));
    ASSERT_EQ(1u, Utm.Posted().size());
    EXPECT_EQ("2||" + Utm.Posted()[0].TransportId, HeadState(3));
    for (int64_t request : {10, 11, 12}) EXPECT_EQ(1, Complete(request));
}

// A warehouse act EGAIS would refuse for a position's Form A is closed as failed with
// the builder's reason at once, unsent, and the act behind it still leaves in the run.
TEST_F(InventoryJobs, AWarehouseChargeOnActLackingItsFormAIsClosedAsFailedUnsent) {
    struct Case {
        const char* Name;
        TVariant FormA;  // of the refused act's line
        std::string Error;
    };
    // A NULL TVariant empties the line's INFORM1_ID; 3 points it at Form A 3, which lacks its
    // shipping document's date.
    const Case cases[] = {
        {"a line without Form A", TVariant(), "У позиции №1 нет справки А"},
        {"a Form A without its shipping document's date", 3,
         "В справке А FA-000000000000003 позиции №1 не заполнено поле «дата ТТН» (TTN_DATE)"},
    };
    int64_t doc = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Utm.Reset();
        // Two new headers per case (1 and 2, then 3 and 4); the refused one gets the earlier
        // request time.
        const int64_t refused = ++doc, sent = ++doc;
        AddHead(refused, 2);
        AddHead(sent, 2);
        Exec("UPDATE RG_EGAIS_DOC_TABLE SET INFORM1_ID = :FORM WHERE ID = :LINE",
             {{"FORM", c.FormA}, {"LINE", refused * 10}});
        qortest::AddRequest(100 + refused, refused, 17, "2026-12-11 10:00:01");
        qortest::AddRequest(100 + sent, sent, 17, "2026-12-11 10:00:02");
        TFreshChargeOnJob job;
        RunJob(job);

        EXPECT_EQ("17:-1", ReplyOf(100 + refused));
        EXPECT_EQ(c.Error, Reply(100 + refused, 17));
        EXPECT_EQ(1, Complete(100 + refused));
        EXPECT_EQ("0||", HeadState(refused));
        ASSERT_EQ(1u, Utm.Posted().size());
        // Number carries the act's ACT_NUMBER, which proves the posted body belongs to the second
        // act and not the refused one.
        EXPECT_EQ("А-" + std::to_string(sent), TextIn(Utm.Posted()[0].Body, "Number"));
        EXPECT_EQ("17:1", ReplyOf(100 + sent));
    }
}

// Two open repeals of one document: the newer one, served while another instance holds
// the older, carries its own number, and so does the older one served later.
TEST_F(InventoryJobs, EachRepealCarriesTheNumberOfTheRequestServed) {
    const struct {
        const char* Name;
        TJobFactory Job;
        int Kind;
        int RequestType;
    } cases[] = {
        {"charge-on repeal", Make<TRequestRepealACOJob>(), 2, 22},
        {"write-off repeal", Make<TEgaisWriteOffActJob>(), 3, 23},
    };
    int64_t doc = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Utm.Reset();
        ++doc;
        // Two requests per document: 11 and 12 for document 1, then 21 and 22 for document 2; the
        // newer has the later time.
        const int64_t older = doc * 10 + 1, newer = doc * 10 + 2;
        AddHead(doc, c.Kind);
        qortest::AddRequest(older, doc, c.RequestType, "2026-12-11 10:00:01");
        qortest::AddRequest(newer, doc, c.RequestType, "2026-12-11 10:00:02");
        {
            TDbTransaction other;
            // This transaction holds a lock on the older request's row while the job runs on
            // another thread. The join inside the block keeps the lock held for the whole run, and
            // leaving the block ends the transaction.
            other.Run("SELECT ID FROM S_EGAIS_REQUEST WHERE ID = :ID WITH LOCK", {{"ID", older}});
            std::thread ours([&c] {
                auto job = c.Job();
                RunJob(*job);
            });
            ours.join();
        }
        ASSERT_EQ(1u, Utm.Posted().size());
        EXPECT_EQ(std::to_string(newer), TextIn(Utm.Posted()[0].Body, "RequestNumber"));
        EXPECT_EQ(1, Complete(newer));
        EXPECT_EQ(0, Complete(older));

        // With the lock gone, a fresh job serves the older request and posts its own number.
        auto job = c.Job();
        RunJob(*job);
        ASSERT_EQ(2u, Utm.Posted().size());
        EXPECT_EQ(std::to_string(older), TextIn(Utm.Posted()[1].Body, "RequestNumber"));
        EXPECT_EQ(1, Complete(older));
    }
}

TEST_F(InventoryJobs, AMarkFixActIsSentByTheMarkCodeJobEvenWhenItsHeaderHoldsATransportId) {
    // The charge-on job once selected type 33 too and refused it as sent already.
    TManualClock clock;
    TChargeOnPace pace(clock.Source());
    // The header already holds a charge-on transport id, and the request is type 33.
    AddHead(1, 2, "uid-of-the-charge-on");
    qortest::AddRequest(10, 1, 33);
    TEgaisChargeOnActJob chargeOn(pace);
    // The charge-on job leaves the type-33 request alone: it stays open, with no reply.
    RunJob(chargeOn);
    EXPECT_EQ(0, Complete(10));
    EXPECT_EQ("", ReplyOf(10));

    // The mark-code job sends it and replaces URL_REPLY_ID with the new transport id.
    Run<TEgaisMarkCodesActJob>();
    ASSERT_EQ(1u, Utm.Posted().size());
    EXPECT_EQ("ActFixBarCode", Utm.Posted()[0].Kind);
    EXPECT_EQ("33:1", ReplyOf(10));
    EXPECT_EQ("2||" + Utm.Posted()[0].TransportId, HeadState(1));
}

TEST_F(InventoryJobs, ATransferWithARequestIdBeyond32BitsIsClosedOnce) {
    // 5,000,000,000 is above 2^32 = 4,294,967,296, so the id does not fit in 32 bits.
    const int64_t request = 5000000000;
    AddHead(1, 8);
    qortest::AddRequest(request, 1, 25);
    Run<TEgaisR1R2MoveJob>();
    // The second run must find the request closed: exactly one post and one completion.
    Run<TEgaisR1R2MoveJob>();
    ASSERT_EQ(1u, Utm.Posted().size());
    EXPECT_EQ(1, Complete(request));
    EXPECT_EQ("17:1", ReplyOf(request));
}

}  // namespace
