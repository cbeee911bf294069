#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ActJobFixture.h"
#include "uEgaisQueryFormABJob.h"
#include "uEgaisServiceQueryJob.h"
#include "uPlatform.h"

namespace {

namespace fs = std::filesystem;
using qortest::ActJobTest;
using qortest::Exec;
using qortest::kOurFsrarId;
using qortest::Value;

class QueryJobs : public ActJobTest {
protected:
    // An open request with its parameter and organisation, queued at 10:00:<second>.
    static void AddQuery(int64_t id, int type, const TVariant& data,
                         const TVariant& fsrarId = kOurFsrarId, const TVariant& docId = TVariant(),
                         int second = 0) {
        Exec(
            "INSERT INTO S_EGAIS_REQUEST (ID, EGAIS_DOC_ID, REQUEST_TYPE, REQUEST_DATA, FSRAR_ID, "
            "LAST_MODIFIED) VALUES (:ID, :DOC, :TYPE, :DATA, :FSRAR_ID, :MODIFIED)",
            {{"ID", id},
             {"DOC", docId},
             {"TYPE", type},
             {"DATA", data},
             {"FSRAR_ID", fsrarId},
             {"MODIFIED",
              "2026-12-11 10:00:" + std::string(second < 10 ? "0" : "") + std::to_string(second)}});
    }
    static std::string RequestUid(int64_t id) {
        return Value("SELECT URL_REPLY_ID FROM S_EGAIS_REQUEST WHERE ID = :ID", {{"ID", id}})
            .AsString();
    }
    // A document header the Form queries name, ours unless told otherwise.
    static void AddHead(int64_t id, const TVariant& fsrarId = kOurFsrarId) {
        Exec(
            "INSERT INTO RG_EGAIS_DOC_HEAD (ID, FSRAR_ID, UTM_DOC_TYPE, STATUS, URL_REPLY_ID) "
            "VALUES (:ID, :FSRAR_ID, 0, 5, 'WAYBILL-UID')",
            {{"ID", id}, {"FSRAR_ID", fsrarId}});
    }
};

TEST_F(QueryJobs, EachServiceQueryIsPostedToItsResourceAndClosedWithItsReply) {
    struct Case {
        int Type;
        TVariant Data;
        const char* Kind;
        const char* Element;  // below ns:Document
        const char* Text;     // of WBTypeUsed, or of the resend's parameter value
    };
    const Case cases[] = {
        {29, "TTN-0412345671", "QueryResendDoc", "QueryResendDoc", "TTN-0412345671"},
        {30, TVariant(), "InfoVersionTTN", "InfoVersionTTN", "WayBill"},
        {31, "", "InfoVersionTTN", "InfoVersionTTN", "WayBill_v2"},
        {32, kOurFsrarId, "InfoVersionTTN", "InfoVersionTTN", "WayBill_v3"},
        {37, TVariant(), "InfoVersionTTN", "InfoVersionTTN", "WayBill_v4"},
    };
    int64_t id = 100;
    for (const Case& c : cases) {
        ++id;
        AddQuery(id, c.Type, c.Data, kOurFsrarId, TVariant(), int(id % 60));
    }
    Run<TEgaisServiceQueryJob>();

    const auto posted = Utm.Posted();
    ASSERT_EQ(std::size(cases), posted.size());
    id = 100;
    for (size_t i = 0; i < posted.size(); ++i) {
        const Case& c = cases[i];
        const auto& d = posted[i];
        SCOPED_TRACE(c.Type);
        ++id;
        EXPECT_EQ(c.Kind, d.Kind);
        EXPECT_EQ(std::string(c.Kind) + ".xml", d.FileName);
        EXPECT_EQ(c.Element, DocumentElement(d.Body));
        if (c.Type == 29) {
            EXPECT_EQ("WBREGID", TextIn(d.Body, "Name"));
            EXPECT_EQ(c.Text, TextIn(d.Body, "Value"));
        } else {
            EXPECT_EQ(kOurFsrarId, TextIn(d.Body, "ClientId"));
            EXPECT_EQ(c.Text, TextIn(d.Body, "WBTypeUsed"));
        }
        EXPECT_EQ(1, Complete(id));
        EXPECT_EQ("1", Reply(id, c.Type, "RESULT_CODE"));
        EXPECT_EQ("Документ успешно отправлен на сервер ЕГАИС. UID=" + d.TransportId,
                  Reply(id, c.Type));
        EXPECT_EQ(d.TransportId, RequestUid(id));
    }
}

TEST_F(QueryJobs, AServiceQueryOfAnotherOrganisationStaysOpen) {
    AddQuery(1, 30, "030000999999");              // a setting for another FSRAR ID
    AddQuery(2, 29, "TTN-1", TVariant());         // a resend that names no organisation
    AddQuery(3, 29, "TTN-2", "030000999999");     // another organisation's resend
    AddQuery(4, 37, TVariant(), "030000999999");  // the setting is ours whoever queued it
    Run<TEgaisServiceQueryJob>();
    Run<TEgaisServiceQueryJob>();
    ASSERT_EQ(1u, Utm.Posted().size());
    EXPECT_EQ("WayBill_v4", TextIn(Utm.Posted()[0].Body, "WBTypeUsed"));
    for (int64_t open : {1, 2, 3}) {
        SCOPED_TRACE(open);
        EXPECT_EQ(0, Complete(open));
        EXPECT_EQ(0, Replies(open));
    }
    EXPECT_EQ(1, Complete(4));
}

// A request that cannot be sent is closed with its reason and never holds up those
// behind it; one the UTM could not be reached for waits for the next run.
TEST_F(QueryJobs, AFailedServiceQueryIsClosedWithItsReasonAndTheQueueGoesOn) {
    AddQuery(1, 29, TVariant(), kOurFsrarId, TVariant(), 1);  // nothing to ask for
    AddQuery(2, 31, TVariant(), kOurFsrarId, TVariant(), 2);  // the UTM refuses it
    AddQuery(3, 37, TVariant(), kOurFsrarId, TVariant(), 3);  // sent
    Utm.SetFault({fmStatus, 500, {}, 1, "POST /opt/in/InfoVersionTTN"});
    Run<TEgaisServiceQueryJob>();
    EXPECT_EQ(1, Complete(1));
    EXPECT_EQ("-1", Reply(1, 29, "RESULT_CODE"));
    EXPECT_EQ("Параметр запроса ТТН не заполнен.", Reply(1, 29));
    EXPECT_EQ(1, Complete(2));
    EXPECT_EQ("-1", Reply(2, 31, "RESULT_CODE"));
    EXPECT_EQ(Reply(2, 31),
              "УТМ не принял документ: внутренняя ошибка УТМ (HTTP 500); отправьте запрос ещё "
              "раз. Ответ УТМ: emulated fault");
    EXPECT_EQ(1, Complete(3));
    EXPECT_EQ("1", Reply(3, 37, "RESULT_CODE"));

    AddQuery(4, 29, "TTN-4", kOurFsrarId, TVariant(), 4);
    Utm.SetFault({fmDrop, 500, {}, 1, "POST /opt/in/QueryResendDoc"});
    Run<TEgaisServiceQueryJob>();
    EXPECT_EQ(0, Complete(4));
    EXPECT_EQ(0, Replies(4));
    // Whether the UTM took the dropped post cannot be known before the post's own time
    // limit has passed: until then the query waits.
    Run<TEgaisServiceQueryJob>();
    EXPECT_EQ(0, Complete(4));
    EXPECT_EQ(1u, Utm.Posted().size());
    qortest::Exec("UPDATE S_EGAIS_SEND_JOURNAL SET POSTED_AT = DATEADD(-1 DAY TO POSTED_AT)");
    Run<TEgaisServiceQueryJob>();
    EXPECT_EQ(1, Complete(4));
    EXPECT_EQ("1", Reply(4, 29, "RESULT_CODE"));
    ASSERT_EQ(2u, Utm.Posted().size());
    EXPECT_EQ("TTN-4", TextIn(Utm.Posted()[1].Body, "Value"));

    // An answer other than 200 is a failure too, closed with the job's own text.
    AddQuery(5, 32, TVariant(), kOurFsrarId, TVariant(), 5);
    Utm.SetFault({fmStatus, 202, {}, 1, "POST /opt/in/InfoVersionTTN"});
    Run<TEgaisServiceQueryJob>();
    EXPECT_EQ(1, Complete(5));
    EXPECT_EQ("-1", Reply(5, 32, "RESULT_CODE"));
    EXPECT_EQ("Не удалось отправить сервисный запрос в УТМ.", Reply(5, 32));
}

TEST_F(QueryJobs, AServiceQuerysDebugCopyIsNamedAfterItsResource) {
    SetSettingProperty("EgaisServiceQueryDebugSave", "1");
    AddQuery(1, 31, TVariant(), kOurFsrarId, TVariant(), 1);
    AddQuery(2, 29, "TTN-2", kOurFsrarId, TVariant(), 2);
    Run<TEgaisServiceQueryJob>();
    std::vector<std::string> names;
    for (const auto& f : fs::directory_iterator(platform::ProgramFolder() / "Debug.XML")) {
        const std::string name = f.path().filename().string();
        names.push_back(name.substr(0, name.rfind('_')));  // without "_<tick>.xml"
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ((std::vector<std::string>{"InfoVersionTTN", "QueryResendDoc"}), names);
}

// Two instances serving one database: the request another holds locked is left to it,
// and one it closed before our lock is not sent again.
TEST_F(QueryJobs, AServiceQueryAnotherInstanceHoldsIsNotSentTwice) {
    AddQuery(1, 31, TVariant(), kOurFsrarId, TVariant(), 1);
    AddQuery(2, 29, "TTN-2", kOurFsrarId, TVariant(), 2);
    {
        // The other instance works on request 1 meanwhile, on its own connection.
        TDbTransaction other;
        other.Run("SELECT ID FROM S_EGAIS_REQUEST WHERE ID = 1 WITH LOCK");
        std::thread ours([] { Run<TEgaisServiceQueryJob>(); });
        ours.join();
        ASSERT_EQ(1u, Utm.Posted().size());
        EXPECT_EQ("QueryResendDoc", Utm.Posted()[0].Kind);
        WriteReply(other, {31, 1, 1, "sent by the other instance"});
        CompleteRequest(other, 1, TRequestResult::Sent);
        other.Commit();
    }
    Run<TEgaisServiceQueryJob>();
    EXPECT_EQ(1u, Utm.Posted().size());
    EXPECT_EQ("sent by the other instance", Reply(1, 31));

    struct TLateJob : TEgaisServiceQueryJob {
        void RequestStarted(TRequestContext& ctx) override {
            Exec("UPDATE S_EGAIS_REQUEST SET COMPLETE_FLAG = 1 WHERE ID = :ID",
                 {{"ID", ctx.RequestId}});
        }
    };
    AddQuery(3, 37, TVariant(), kOurFsrarId, TVariant(), 3);
    TLateJob late;
    RunJob(late);
    EXPECT_EQ(1u, Utm.Posted().size());
    EXPECT_EQ(0, Replies(3));
}

TEST_F(QueryJobs, AFormQueryIsPostedByItsRegistrationNumberAndLeavesTheHeaderAlone) {
    AddHead(7);
    AddHead(8, TVariant());      // any organisation's
    AddHead(9, "030000999999");  // another organisation's
    AddQuery(1, 13, "FA-000000041111111", TVariant(), 7, 1);
    AddQuery(2, 14, "FB-000000041111111", TVariant(), 8, 2);
    AddQuery(3, 13, "FA-3", TVariant(), 9, 3);   // stays for the other instance
    AddQuery(4, 13, "FA-4", TVariant(), 99, 4);  // names no header: waits
    AddQuery(5, 13, "FA-5", TVariant(), TVariant(), 5);
    AddQuery(6, 14, TVariant(), TVariant(), 7, 6);  // nothing to ask for
    Run<TEgaisQueryFormABJob>();
    Run<TEgaisQueryFormABJob>();

    const auto posted = Utm.Posted();
    ASSERT_EQ(2u, posted.size());
    const struct {
        int64_t Id;
        int Type;
        const char* Kind;
        const char* RegId;
    } sent[] = {{1, 13, "QueryFormF1", "FA-000000041111111"},
                {2, 14, "QueryFormF2", "FB-000000041111111"}};
    for (size_t i = 0; i < posted.size(); ++i) {
        SCOPED_TRACE(sent[i].Kind);
        EXPECT_EQ(sent[i].Kind, posted[i].Kind);
        EXPECT_EQ(sent[i].Kind, posted[i].FileName);
        EXPECT_EQ(sent[i].Kind, DocumentElement(posted[i].Body));
        EXPECT_EQ(sent[i].RegId, TextIn(posted[i].Body, "FormRegId"));
        EXPECT_EQ(1, Complete(sent[i].Id));
        EXPECT_EQ("1", Reply(sent[i].Id, sent[i].Type, "RESULT_CODE"));
        EXPECT_EQ(posted[i].TransportId, RequestUid(sent[i].Id));
    }
    for (int64_t head : {7, 8}) {
        EXPECT_EQ(5, Header(head, "STATUS").AsInt64());
        EXPECT_EQ("WAYBILL-UID", Header(head, "URL_REPLY_ID").AsString());
    }
    for (int64_t open : {3, 4, 5}) {
        SCOPED_TRACE(open);
        EXPECT_EQ(0, Complete(open));
        EXPECT_EQ(0, Replies(open));
    }
    EXPECT_EQ(1, Complete(6));
    EXPECT_EQ("-1", Reply(6, 14, "RESULT_CODE"));
    EXPECT_EQ("Параметр запроса справки не заполнен.", Reply(6, 14));
}

// The answer to the query is cut after its status: the query is closed as sent, with
// the transport id its copy in the UTM's list carries; while that list cannot be read,
// without it, until a later run finds it there. The query's answer names that id.
TEST_F(QueryJobs, AFormQueryWhoseAnswerWasCutIsClosedWithTheTransportIdOfItsCopy) {
    AddHead(7);
    AddQuery(1, 13, "FA-1", TVariant(), 7);
    Utm.SetFault({fmCutShort, 500, {}, 1, "POST /opt/in/QueryFormF1"});
    Run<TEgaisQueryFormABJob>();
    ASSERT_EQ(1u, Utm.Posted().size());
    EXPECT_EQ(1, Complete(1));
    EXPECT_EQ(Utm.Posted()[0].TransportId, RequestUid(1));
    EXPECT_EQ("Документ успешно отправлен на сервер ЕГАИС. UID=" + Utm.Posted()[0].TransportId,
              Reply(1, 13));

    AddQuery(2, 13, "FA-2", TVariant(), 7);
    // The post's answer and then the list the id is looked for in are cut.
    Utm.SetFault({fmCutShort, 500, {}, 2, ""});
    Run<TEgaisQueryFormABJob>();
    ASSERT_EQ(2u, Utm.Posted().size());
    EXPECT_EQ(1, Complete(2));
    EXPECT_EQ("UID_IS_EMPTY", RequestUid(2));
    EXPECT_EQ("Документ отправлен, но UID отправки не получен.", Reply(2, 13));
    Run<TEgaisQueryFormABJob>();
    EXPECT_EQ(2u, Utm.Posted().size());
    EXPECT_EQ(Utm.Posted()[1].TransportId, RequestUid(2));
    EXPECT_EQ("Документ успешно отправлен на сервер ЕГАИС. UID=" + Utm.Posted()[1].TransportId,
              Reply(2, 13));
}

}  // namespace
