#include <gtest/gtest.h>

#include "RefDataEnv.h"
#include "uEgaisXml.h"
#include "uHttpClient.h"
#include "uProductJobs.h"
#include "uSendJournal.h"

namespace {

using incomingdocs::Mark;
using incomingdocs::ProductV1;
using incomingdocs::ProductV2;
using incomingdocs::ReplyApV1;
using incomingdocs::ReplyApV2;
using incomingdocs::ReplyBarcode;
using incomingdocs::Ul;
using qortest::Exec;
using refdatatest::RefDataEnv;

// The product code 0000000000000000143 in base 36 at characters 8 to 19.
const std::string kMark68 = "22N0000" + std::string("00000000003Z") + std::string(49, 'K');
const std::string kMark150 = "101102000000010524001" + std::string(129, 'Q');

class ProductJobs : public RefDataEnv {
protected:
    static std::string Products() {
        return Rows(
            "SELECT p.ALC_CODE, p.FULL_NAME, p.CAPACITY, p.ALC_VOLUME, p.V_CODE, pr.CLIENTREG_ID, "
            "im.CLIENTREG_ID FROM S_EGAIS_PRODUCT p LEFT JOIN S_EGAIS_COUNTERPART pr ON pr.ID = "
            "p.PRODUCER LEFT JOIN S_EGAIS_COUNTERPART im ON im.ID = p.IMPORTER ORDER BY "
            "p.ALC_CODE");
    }
};

// The mark queries are built by their kinds' bodies: a mark-code query document goes out
// as QueryBarcode with its lines' marks, a mark-rest request as QueryRestBCode with its
// Form B, and both requests are closed as sent.
TEST_F(ProductJobs, MarkQueriesArePostedWithTheirMarksAndFormB) {
    Exec(
        "INSERT INTO RG_EGAIS_DOC_HEAD (ID, FSRAR_ID, DOC_NUMBER, R_DATETIME) VALUES "
        "(70, '010000000001', 'ЗМ-1', '2026-12-11 09:00:00')");
    Exec(
        "INSERT INTO RG_EGAIS_DOC_TABLE (ID, EGAIS_DOC_HEAD_ID, POSITION_ID, FSM_AM_TYPE, "
        "FSM_AM_RANK, FSM_AM_NUMBER) VALUES (701, 70, 1, '105', '100', '000000001')");
    Exec(
        "INSERT INTO S_EGAIS_REQUEST (ID, EGAIS_DOC_ID, REQUEST_TYPE, LAST_MODIFIED) VALUES "
        "(1, 70, 35, '2026-12-11 10:00:00')");
    Exec(
        "INSERT INTO S_EGAIS_REQUEST (ID, REQUEST_TYPE, REQUEST_DATA, FSRAR_ID, LAST_MODIFIED) "
        "VALUES (2, 36, 'FB-000000000000003', '010000000001', '2026-12-11 10:01:00')");
    Run<TEgaisQueryProductsJob>();

    const std::vector<TPostedDocument> posted = Utm.Posted();
    ASSERT_EQ(2u, posted.size());
    EXPECT_EQ("QueryBarcode", posted[0].Kind);
    EXPECT_EQ("000000001", TextIn(posted[0].Body, "Number"));
    EXPECT_EQ("ЗМ-1", TextIn(posted[0].Body, "QueryNumber"));
    EXPECT_EQ("QueryRestBCode", posted[1].Kind);
    EXPECT_EQ("FB-000000000000003", TextIn(posted[1].Body, "Value"));
    EXPECT_EQ("1|1\n2|1\n", Rows("SELECT r.REQUEST_ID, r.RESULT_CODE FROM S_EGAIS_REPLY r "
                                 "ORDER BY r.REQUEST_ID"));
}

TEST_F(ProductJobs, ProductQueriesArePostedInTheirFormats) {
    Exec(
        "INSERT INTO S_EGAIS_REQUEST (ID, REQUEST_TYPE, REQUEST_DATA, LAST_MODIFIED) VALUES "
        "(1, 18, '0000000000012345678', '2026-12-11 10:00:00')");
    Exec(
        "INSERT INTO S_EGAIS_REQUEST (ID, REQUEST_TYPE, REQUEST_DATA, LAST_MODIFIED) VALUES "
        "(2, 4, '7701234567', '2026-12-11 10:01:00')");
    // A mark-rest request of another organisation, and one within the interval after
    // the last one sent, stay open without a reply.
    Exec(
        "INSERT INTO S_EGAIS_REQUEST (ID, REQUEST_TYPE, REQUEST_DATA, FSRAR_ID, COMPLETE_FLAG, "
        "SEND_TIME) VALUES (3, 36, 'FB-000000000000001', '010000000001', 1, CURRENT_TIMESTAMP)");
    Exec(
        "INSERT INTO S_EGAIS_REQUEST (ID, REQUEST_TYPE, REQUEST_DATA, FSRAR_ID) VALUES "
        "(4, 36, 'FB-000000000000002', '020000000002')");
    Exec(
        "INSERT INTO S_EGAIS_REQUEST (ID, REQUEST_TYPE, REQUEST_DATA, FSRAR_ID) VALUES "
        "(5, 36, 'FB-000000000000003', '010000000001')");
    Run<TEgaisQueryProductsJob>();

    const std::vector<TPostedDocument> posted = Utm.Posted();
    ASSERT_EQ(3u, posted.size());
    const struct {
        const char* Kind;
        const char* Name;
        const char* Value;
    } expected[] = {{"QueryAP", "КОД", "0000000000012345678"},
                    {"QueryAP_v2", "КОД", "0000000000012345678"},
                    {"QueryAP", "ИНН", "7701234567"}};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(expected[i].Kind, posted[i].Kind);
        EXPECT_EQ(std::string("ns:") + expected[i].Kind,
                  LoadXmlFrom(posted[i].Body).selectSingleNode("//ns:Document/*").nodeName());
        EXPECT_EQ(expected[i].Name, TextIn(posted[i].Body, "Name"));
        EXPECT_EQ(expected[i].Value, TextIn(posted[i].Body, "Value"));
    }
    // Only the answer to the second-format query is kept.
    EXPECT_EQ("1|1|" + posted[1].TransportId + "|1|18|1\n2|1|" + posted[2].TransportId +
                  "|1|4|1\n4|0|-|0|-|-\n5|0|-|0|-|-\n",
              Rows("SELECT q.ID, COALESCE(q.COMPLETE_FLAG, 0), q.URL_REPLY_ID, CASE WHEN "
                   "q.SEND_TIME IS NULL THEN 0 ELSE 1 END, r.REPLY_TYPE, r.RESULT_CODE FROM "
                   "S_EGAIS_REQUEST q LEFT JOIN S_EGAIS_REPLY r ON r.REQUEST_ID = q.ID WHERE q.ID "
                   "<> 3 ORDER BY q.ID"));
    // Every post is in the send journal, closed: the first-format query under the key of
    // its request's query of that format.
    EXPECT_EQ(std::to_string(UnrequestedJournalKey(TUnrequestedPost::FirstFormatProductQuery, 1)) +
                  "|" + posted[0].TransportId + "|1\n1|" + posted[1].TransportId + "|1\n2|" +
                  posted[2].TransportId + "|1\n",
              Rows("SELECT REQUEST_ID, REPLY_ID, IIF(CLOSED_AT IS NULL, 0, 1) FROM "
                   "S_EGAIS_SEND_JOURNAL WHERE REQUEST_ID <= 2 ORDER BY REQUEST_ID"));
}

TEST_F(ProductJobs, ProductRepliesStoreProductsWithTheirProducers) {
    // Stored before: the reply's values replace its own.
    Exec(
        "INSERT INTO S_EGAIS_PRODUCT (ID, ALC_CODE, FULL_NAME, IMPORTER) VALUES (900, "
        "'0000000000012345678', 'Старое имя', NULL)");
    Exec(
        "INSERT INTO S_EGAIS_COUNTERPART (ID, CLIENTREG_ID, FULL_NAME) VALUES (901, "
        "'030000000006', 'ООО Импортёр')");
    Exec(
        "INSERT INTO S_EGAIS_PRODUCT (ID, ALC_CODE, FULL_NAME, IMPORTER) VALUES (902, "
        "'0000000000000000777', 'Пиво', 901)");
    const std::string v2 = Utm.PlaceIncoming(
        "ReplyAP_v2",
        ReplyApV2(ProductV2("0000000000012345678", "Водка «Столичная»",
                            Ul("030000000004", "7801234567", "780101001", "ЗАО Ликёрка")) +
                  ProductV2("0000000000000000777", "Пиво светлое",
                            Ul("030000000004", "7801234567", "780101001", "ЗАО Ликёрка"))));
    const std::string v1 =
        Utm.PlaceIncoming("ReplyAP", ReplyApV1(ProductV1("0150000000000000003", "Вино белое")));
    // While the list holds a first-format reply, the second-format one waits.
    Run<TEgaisIncomingProductsInfoJob>();
    EXPECT_EQ(
        "0000000000000000777|Пиво|-|-|-|-|030000000006\n"
        "0000000000012345678|Старое имя|-|-|-|-|-\n"
        "0150000000000000003|Вино белое|0.7|12.5|400|040000000007|030000000006\n",
        Products());
    EXPECT_EQ(std::vector<std::string>{v1}, RecordedLinks());

    // Once the first-format reply has left the list, the second-format one is read.
    THttpClient http;
    http.Delete(v1);
    ASSERT_EQ(std::vector<std::string>{v2}, Utm.IncomingUrls());
    Run<TEgaisIncomingProductsInfoJob>();
    // The second format leaves the stored importer alone; the first one names it.
    EXPECT_EQ(
        "0000000000000000777|Пиво светлое|0.5|40|200|030000000004|030000000006\n"
        "0000000000012345678|Водка «Столичная»|0.5|40|200|030000000004|-\n"
        "0150000000000000003|Вино белое|0.7|12.5|400|040000000007|030000000006\n",
        Products());
    EXPECT_EQ(1, Count("SELECT COUNT(*) FROM S_EGAIS_COUNTERPART WHERE CLIENTREG_ID = "
                       "'030000000004'"));
    EXPECT_EQ((std::vector<std::string>{v1, v2}), RecordedLinks());
}

TEST_F(ProductJobs, MarkRepliesLandOnTheirLinesAndAMarkWithoutLineKeepsItsReply) {
    Exec(
        "INSERT INTO S_EGAIS_PRODUCT (ID, ALC_CODE, FULL_NAME) VALUES (5, "
        "'0000000000000000143', 'Коньяк')");
    Exec("INSERT INTO RG_EGAIS_DOC_HEAD (ID, UTM_DOC_TYPE, STATUS) VALUES (70, 14, 1)");
    Exec("INSERT INTO RG_EGAIS_DOC_HEAD (ID, UTM_DOC_TYPE, STATUS) VALUES (71, 14, 1)");
    // Line 701 is the one queried; a newer line 702 carries the same stamp.
    Exec(
        "INSERT INTO RG_EGAIS_DOC_TABLE (ID, EGAIS_DOC_HEAD_ID, FSM_AM_TYPE, FSM_AM_RANK, "
        "FSM_AM_NUMBER) VALUES (701, 70, '101', '100', '000000001')");
    Exec(
        "INSERT INTO RG_EGAIS_DOC_TABLE (ID, EGAIS_DOC_HEAD_ID, FSM_AM_TYPE, FSM_AM_RANK, "
        "FSM_AM_NUMBER) VALUES (702, 71, '101', '100', '000000001')");
    Exec(
        "INSERT INTO RG_EGAIS_DOC_TABLE (ID, EGAIS_DOC_HEAD_ID, FSM_AM_TYPE, FSM_AM_RANK, "
        "FSM_AM_NUMBER) VALUES (703, 70, '102', '200', '000000002')");
    Exec(
        "INSERT INTO RG_EGAIS_DOC_TABLE (ID, EGAIS_DOC_HEAD_ID, FSM_AM_TYPE, FSM_AM_RANK, "
        "FSM_AM_NUMBER) VALUES (704, 70, '102', '200', '000000002')");
    const std::string good = Utm.PlaceIncoming(
        "ReplyBarcode", ReplyBarcode(Mark("701", "101", "100", "000000001", kMark150) +
                                     // a line gone: the newest line with the stamp
                                     Mark("999", "102", "200", "000000002", kMark68)));
    const std::string orphan = Utm.PlaceIncoming(
        "ReplyBarcode", ReplyBarcode(Mark("998", "103", "300", "000000003", kMark150)));
    const std::string products =
        Utm.PlaceIncoming("ReplyAP", ReplyApV1(ProductV1("0150000000000000003", "Вино белое")));
    Run<TEgaisIncomingProductsInfoJob>();

    EXPECT_EQ("701|" + kMark150 + "\n704|" + kMark68 + "\n",
              Rows("SELECT EGAIS_DOC_TABLE_ID, MARK_CODE FROM RG_EGAIS_DOC_PDF417 ORDER BY 1"));
    EXPECT_EQ("701|-\n702|-\n703|-\n704|5\n",
              Rows("SELECT ID, EGAIS_PRODUCT_ID FROM RG_EGAIS_DOC_TABLE ORDER BY ID"));
    EXPECT_EQ("70|3\n71|1\n", Rows("SELECT ID, STATUS FROM RG_EGAIS_DOC_HEAD ORDER BY ID"));
    // The mark without a line leaves its reply in the UTM and the run goes on.
    EXPECT_EQ((std::vector<std::string>{products, good}), RecordedLinks());
    EXPECT_EQ(1, Count("SELECT COUNT(*) FROM S_EGAIS_PRODUCT WHERE ALC_CODE = "
                       "'0150000000000000003'"));
    EXPECT_NE(std::string::npos, Log().find("документ " + orphan + " не принят"));
}

// A mark query that cannot be built is closed as failed with the builder's reason, and
// the request queued behind it is still sent in the same run.
TEST_F(ProductJobs, AMarkQueryThatCannotBeBuiltIsClosedAsFailed) {
    struct Case {
        const char* Name;
        int Type;
        const char* Error;
    };
    const Case cases[] = {
        {"a mark-code query whose document has no lines", 35,
         "Документ для отправки запроса не найден.70"},
        {"a mark-rest query without its Form B", 36, "Параметр запроса справочника не заполнен."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Fresh();
        Exec(
            "INSERT INTO RG_EGAIS_DOC_HEAD (ID, FSRAR_ID, DOC_NUMBER, R_DATETIME) VALUES "
            "(70, '010000000001', 'ЗМ-1', '2026-12-11 09:00:00')");
        // Ours, and the first mark-rest query ever: nothing holds it back but its data.
        Exec(
            "INSERT INTO S_EGAIS_REQUEST (ID, EGAIS_DOC_ID, REQUEST_TYPE, REQUEST_DATA, FSRAR_ID, "
            "LAST_MODIFIED) VALUES (1, :DOC, :TYPE, NULL, '010000000001', '2026-12-11 10:00:00')",
            {{"DOC", c.Type == 35 ? TVariant(70) : TVariant()}, {"TYPE", c.Type}});
        Exec(
            "INSERT INTO S_EGAIS_REQUEST (ID, REQUEST_TYPE, REQUEST_DATA, LAST_MODIFIED) VALUES "
            "(2, 4, '7701234567', '2026-12-11 10:01:00')");
        Run<TEgaisQueryProductsJob>();

        EXPECT_EQ("1|" + std::to_string(c.Type) + "|-1\n2|4|1\n",
                  Rows("SELECT REQUEST_ID, REPLY_TYPE, RESULT_CODE FROM S_EGAIS_REPLY ORDER BY "
                       "REQUEST_ID"));
        EXPECT_EQ(c.Error,
                  qortest::Value("SELECT ERROR_DESCRIPTION FROM S_EGAIS_REPLY WHERE REQUEST_ID = 1")
                      .AsString());
        EXPECT_EQ("1|1\n2|1\n", Rows("SELECT ID, COMPLETE_FLAG FROM S_EGAIS_REQUEST ORDER BY ID"));
        const std::vector<TPostedDocument> posted = Utm.Posted();
        ASSERT_EQ(1u, posted.size());
        EXPECT_EQ("QueryAP", posted[0].Kind);
    }
}

}  // namespace
