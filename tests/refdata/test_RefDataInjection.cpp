// Outside text that looks like SQL or XPath reaches every statement and lookup of the
// reference-data jobs as a value: it is stored or matched literally, and no other row
// moves.
#include <gtest/gtest.h>

#include <algorithm>

#include "RefDataEnv.h"
#include "uPartnerJobs.h"
#include "uProductJobs.h"
#include "uRestsJobs.h"

namespace {

using incomingdocs::ClientV2;
using incomingdocs::Operation;
using incomingdocs::Receipt;
using incomingdocs::ReplyBarcodeWithIdentityBroken;
using incomingdocs::ReplyClientV2;
using incomingdocs::Ticket;
using incomingdocs::Ul;
using qortest::Exec;
using refdatatest::RefDataEnv;

// Each fits the narrowest column it reaches (INN, 20 characters) and none is an integer.
const struct {
    const char* Name;
    const char* Value;
} kHostile[] = {
    {"a quote that ends the literal", "77'01) or 1=1 --"},
    {"a predicate true for every row", "' or ''='"},
    {"both quote kinds", "x\"' or \"1\"=\"1"},
    {"a union", "1 union select 702"},
};

class RefDataInjection : public RefDataEnv {
protected:
    // Two requests of type 1 for the INN: one row of exactly that INN waits for the
    // second query; a partner already known keeps its row.
    void PartnerRequest(const std::string& value) {
        Exec(
            "INSERT INTO S_EGAIS_COUNTERPART (ID, INN, KPP, CLIENTREG_ID, FULL_NAME) VALUES (9001, "
            "'7701234567', '770101001', '030000000001', 'ООО Ромашка')");
        for (int id : {7, 8})
            Exec(
                "INSERT INTO S_EGAIS_REQUEST (ID, REQUEST_TYPE, REQUEST_DATA) VALUES (:ID, 1, "
                ":INN)",
                {{"ID", id}, {"INN", value}});
        Run<TEgaisQueryPartnerJob>();

        const std::vector<TPostedDocument> posted = Utm.Posted();
        ASSERT_EQ(2u, posted.size());
        for (const TPostedDocument& p : posted) EXPECT_EQ(value, TextIn(p.Body, "Value"));
        EXPECT_EQ("9001|7701234567|030000000001|ООО Ромашка|-|-\n", PartnerRows(" = 9001"));
        EXPECT_EQ("5|" + posted[1].TransportId + "\n",
                  Rows("SELECT STATUS, URL_REPLY_ID FROM S_EGAIS_COUNTERPART WHERE ID <> 9001 "
                       "AND INN = :VALUE",
                       {{"VALUE", value}}));
        EXPECT_EQ(2, Count("SELECT COUNT(*) FROM S_EGAIS_COUNTERPART"));
        EXPECT_EQ("7|1|1\n8|1|1\n",
                  Rows("SELECT r.REQUEST_ID, q.COMPLETE_FLAG, r.RESULT_CODE FROM S_EGAIS_REQUEST "
                       "q JOIN S_EGAIS_REPLY r ON r.REQUEST_ID = q.ID ORDER BY 1"));
    }

    // Rows waiting under transport ids that hold the text: a refusal found by its
    // replyId sets its row to -1, a partner reply resolves its row; the first document of
    // the list answers no row and a row waiting under an ordinary id stays as it is.
    void WaitingPartner(const std::string& value) {
        const std::string refused = "uid-" + value, resolved = "uid-v2-" + value;
        Waiting(1000, "7701234567", "770101001", refused);
        Waiting(1001, "7702222222", "770201001", "uid-2");
        Waiting(1002, "7703333333", "770301001", resolved);
        Utm.PlaceIncoming(
            "Ticket", Ticket("QueryClients_v2", Operation("Confirm", "Accepted", "ok"), "uid-9"),
            "uid-9");
        const std::string refusal = Utm.PlaceIncoming(
            "Ticket", Ticket("QueryClients_v2", Receipt("Rejected", "Неверный ИНН"), refused),
            refused);
        const std::string reply = Utm.PlaceIncoming(
            "ReplyClient_v2",
            ReplyClientV2(ClientV2(Ul("030000000003", "7703333333", "770301001", "ООО Василёк"))),
            resolved);
        Run<TEgaisDictionaryJob>();

        EXPECT_EQ(
            "1000|7701234567|-|-|-1|-\n"
            "1001|7702222222|-|-|5|uid-2\n"
            "1002|7703333333|030000000003|ООО Василёк|-|-\n",
            PartnerRows(" >= 1000"));
        std::vector<std::string> expected{refusal, reply};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(expected, RecordedLinks());
    }

    // A mark whose Identity is no line number (a reply the schemas refuse, read all the
    // same) lands on the newest line with its stamp; no other line, mark or header changes.
    void MarkIdentity(const std::string& value) {
        Exec("INSERT INTO RG_EGAIS_DOC_HEAD (ID, UTM_DOC_TYPE, STATUS) VALUES (70, 14, 1)");
        Exec("INSERT INTO RG_EGAIS_DOC_HEAD (ID, UTM_DOC_TYPE, STATUS) VALUES (71, 14, 1)");
        Exec("INSERT INTO RG_EGAIS_DOC_HEAD (ID, UTM_DOC_TYPE, STATUS) VALUES (72, 14, 1)");
        const struct {
            int Id, Head;
            const char* Type;
        } lines[] = {
            {1, 70, "101"}, {701, 70, "101"}, {702, 71, "102"}, {703, 72, "102"}, {704, 70, "103"}};
        for (const auto& l : lines)
            Exec(
                "INSERT INTO RG_EGAIS_DOC_TABLE (ID, EGAIS_DOC_HEAD_ID, FSM_AM_TYPE, FSM_AM_RANK, "
                "FSM_AM_NUMBER) VALUES (:ID, :HEAD, :TYPE, '200', '000000002')",
                {{"ID", l.Id}, {"HEAD", l.Head}, {"TYPE", l.Type}});
        const std::string code = "101102000000010524001" + std::string(129, 'Q');
        const std::string url =
            Utm.PlaceIncoming("ReplyBarcode", ReplyBarcodeWithIdentityBroken(value, code));
        Run<TEgaisIncomingProductsInfoJob>();

        EXPECT_EQ("703|" + code + "\n",
                  Rows("SELECT EGAIS_DOC_TABLE_ID, MARK_CODE FROM RG_EGAIS_DOC_PDF417"));
        EXPECT_EQ("70|1\n71|1\n72|3\n",
                  Rows("SELECT ID, STATUS FROM RG_EGAIS_DOC_HEAD ORDER BY ID"));
        EXPECT_EQ(0, Count("SELECT COUNT(*) FROM RG_EGAIS_DOC_TABLE WHERE EGAIS_PRODUCT_ID IS NOT "
                           "NULL"));
        EXPECT_EQ(std::vector<std::string>{url}, RecordedLinks());
    }

    // The organisation's id as the setting gives it is queued as the rests queries' data;
    // the requests already queued stay as they were.
    void RestsAutoQueue(const std::string& value) {
        for (const char* queued : {"21, 1", "24, 0"})
            Exec(std::string("INSERT INTO S_EGAIS_REQUEST (REQUEST_TYPE, COMPLETE_FLAG, "
                             "REQUEST_DATA, LAST_MODIFIED) VALUES (") +
                 queued + ", '010000000001', '2026-12-10 20:00:00')");
        SetSettingProperty("AUTO_QUERY_REST_HOUR", "20");
        SetSettingProperty("FSRAR_ID", value);
        TEgaisQueryRestsJob job([] { return EncodeDateTime({2026, 12, 11, 20, 30}); });
        job.AutoQueryRests();
        Utm.ResetSettings();

        const char* const kQueued =
            "SELECT REQUEST_TYPE, COMPLETE_FLAG, LAST_MODIFIED FROM S_EGAIS_REQUEST WHERE "
            "REQUEST_DATA = :DATA ORDER BY REQUEST_TYPE";
        EXPECT_EQ("21|1|10.12.2026 20:00:00\n24|0|10.12.2026 20:00:00\n",
                  Rows(kQueued, {{"DATA", "010000000001"}}));
        EXPECT_EQ("21|0|11.12.2026 20:30:00\n24|0|11.12.2026 20:30:00\n",
                  Rows(kQueued, {{"DATA", value}}));
        EXPECT_EQ(4, Count("SELECT COUNT(*) FROM S_EGAIS_REQUEST"));
    }

private:
    static constexpr const char* kPartnerRows =
        "SELECT ID, INN, CLIENTREG_ID, FULL_NAME, STATUS, URL_REPLY_ID FROM S_EGAIS_COUNTERPART "
        "WHERE ID";

    static void Waiting(int id, const char* inn, const char* kpp, const std::string& uid) {
        Exec(
            "INSERT INTO S_EGAIS_COUNTERPART (ID, INN, KPP, STATUS, URL_REPLY_ID) VALUES (:ID, "
            ":INN, :KPP, 5, :UID)",
            {{"ID", id}, {"INN", inn}, {"KPP", kpp}, {"UID", uid}});
    }
    static std::string PartnerRows(const char* where) {
        return Rows(std::string(kPartnerRows) + where + " ORDER BY ID");
    }
};

TEST_F(RefDataInjection, HostileTextIsStoredAndMatchedLiterally) {
    for (const auto& h : kHostile) {
        SCOPED_TRACE(h.Name);
        {
            SCOPED_TRACE("a type-1 request's INN");
            Fresh();
            PartnerRequest(h.Value);
        }
        {
            SCOPED_TRACE("a waiting row's transport id");
            Fresh();
            WaitingPartner(h.Value);
        }
        {
            SCOPED_TRACE("a mark's Identity");
            Fresh();
            MarkIdentity(h.Value);
        }
        {
            SCOPED_TRACE("the organisation's id in the rests auto-queue");
            Fresh();
            RestsAutoQueue(h.Value);
        }
    }
}

}  // namespace
