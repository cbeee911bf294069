#include <gtest/gtest.h>

#include "RefDataEnv.h"
#include "uEgaisStorage.h"
#include "uPartnerJobs.h"
#include "uSendJournal.h"
#include "uUtm.h"

namespace {

using incomingdocs::ClientV1;
using incomingdocs::ClientV1At;
using incomingdocs::ClientV2;
using incomingdocs::FullAddress;
using incomingdocs::ReplyClientV2;
using incomingdocs::ReplyPartner;
using incomingdocs::Ul;
using qortest::Exec;
using refdatatest::RefDataEnv;

// The database refuses every write of a partner whose id is listed.
const char* const kRefuseSql = R"(
CREATE TABLE T_REFUSED_REGID (CLIENTREG_ID VARCHAR(20));
CREATE EXCEPTION E_REFUSED 'refused by the test';
SET TERM ^ ;
CREATE TRIGGER T_REFUSE_COUNTERPART FOR S_EGAIS_COUNTERPART ACTIVE BEFORE INSERT OR UPDATE POSITION 10 AS
BEGIN
  IF (EXISTS(SELECT 1 FROM T_REFUSED_REGID R WHERE R.CLIENTREG_ID = NEW.CLIENTREG_ID)) THEN
    EXCEPTION E_REFUSED;
END^
SET TERM ; ^
COMMIT;
)";

class PartnerJobs : public RefDataEnv {
protected:
    std::string ExtraSql() const override { return kRefuseSql; }
    // A row waiting for the answer to its query.
    static void Waiting(int id, const char* inn, const char* kpp, const char* regId, int status,
                        const std::string& uid) {
        Exec(
            "INSERT INTO S_EGAIS_COUNTERPART (ID, INN, KPP, CLIENTREG_ID, STATUS, URL_REPLY_ID) "
            "VALUES (:ID, :INN, :KPP, :REGID, :STATUS, :UID)",
            {{"ID", id},
             {"INN", inn ? TVariant(inn) : TVariant()},
             {"KPP", kpp ? TVariant(kpp) : TVariant()},
             {"REGID", regId ? TVariant(regId) : TVariant()},
             {"STATUS", status ? TVariant(status) : TVariant()},
             {"UID", uid}});
    }
    static std::string Partners() {
        return Rows(
            "SELECT CLIENTREG_ID, INN, KPP, FULL_NAME, TYPE_PREFIX, PROTOCOL_VERSION, "
            "IS_LICENSE, STATUS, URL_REPLY_ID FROM S_EGAIS_COUNTERPART ORDER BY INN NULLS LAST");
    }
};

TEST_F(PartnerJobs, AQueryByInnAndOneByParticipantIdArePosted) {
    // A request of type 1 for an INN that is not in the table yet.
    Exec(
        "INSERT INTO S_EGAIS_REQUEST (ID, REQUEST_TYPE, REQUEST_DATA) VALUES (7, 1, '7701234567')");
    // A row known only by its participant id.
    Exec(
        "INSERT INTO S_EGAIS_COUNTERPART (ID, CLIENTREG_ID, FULL_NAME) VALUES (50, "
        "'030000000042', 'ООО Без адреса')");
    Run<TEgaisQueryPartnerJob>();
    Run<TEgaisDictionaryJobEx>();

    const std::vector<TPostedDocument> posted = Utm.Posted();
    ASSERT_EQ(2u, posted.size());
    EXPECT_EQ("QueryClients_v2", posted[0].Kind);
    EXPECT_EQ("client.xml", posted[0].FileName);
    EXPECT_EQ("ИНН", TextIn(posted[0].Body, "Name"));
    EXPECT_EQ("7701234567", TextIn(posted[0].Body, "Value"));
    EXPECT_EQ("010000000001", TextIn(posted[0].Body, "FSRAR_ID"));
    EXPECT_EQ("СИО", TextIn(posted[1].Body, "Name"));
    EXPECT_EQ("030000000042", TextIn(posted[1].Body, "Value"));

    EXPECT_EQ("-|7701234567|-|-|-|-|-|5|" + posted[0].TransportId + "\n" +
                  "030000000042|-|-|ООО Без адреса|-|-|-|-|" + posted[1].TransportId + "\n",
              Partners());
    EXPECT_EQ("1|1|1\n",
              Rows("SELECT q.COMPLETE_FLAG, r.REPLY_TYPE, r.RESULT_CODE FROM S_EGAIS_REQUEST q "
                   "JOIN S_EGAIS_REPLY r ON r.REQUEST_ID = q.ID"));
}

// A request for an INN the table knows queries the row of the known partner (the one
// with a participant id first) and adds none.
TEST_F(PartnerJobs, ARequestForAKnownInnQueriesItsRowAndAddsNone) {
    Exec(
        "INSERT INTO S_EGAIS_COUNTERPART (ID, INN, FULL_NAME) VALUES (10, '7701234567', "
        "'Заготовка')");
    Exec(
        "INSERT INTO S_EGAIS_COUNTERPART (ID, INN, CLIENTREG_ID, FULL_NAME) VALUES (11, "
        "'7701234567', '030000000001', 'ООО Ромашка')");
    Exec(
        "INSERT INTO S_EGAIS_REQUEST (ID, REQUEST_TYPE, REQUEST_DATA) VALUES (7, 1, '7701234567')");
    Run<TEgaisQueryPartnerJob>();
    const std::vector<TPostedDocument> posted = Utm.Posted();
    ASSERT_EQ(1u, posted.size());
    EXPECT_EQ("7701234567", TextIn(posted[0].Body, "Value"));
    EXPECT_EQ("10|-|-|Заготовка\n11|5|" + posted[0].TransportId + "|ООО Ромашка\n",
              Rows("SELECT ID, STATUS, URL_REPLY_ID, FULL_NAME FROM S_EGAIS_COUNTERPART ORDER BY "
                   "ID"));
}

TEST_F(PartnerJobs, ARequestWithoutInnIsAnsweredAsFailed) {
    Exec("INSERT INTO S_EGAIS_REQUEST (ID, REQUEST_TYPE, REQUEST_DATA) VALUES (7, 1, NULL)");
    Run<TEgaisQueryPartnerJob>();
    EXPECT_TRUE(Utm.Posted().empty());
    EXPECT_EQ("1|1|-1|Некорректный запрос данных по контрагенту: ИНН не указан.\n",
              Rows("SELECT q.COMPLETE_FLAG, r.REPLY_TYPE, r.RESULT_CODE, r.ERROR_DESCRIPTION "
                   "FROM S_EGAIS_REQUEST q JOIN S_EGAIS_REPLY r ON r.REQUEST_ID = q.ID"));
    EXPECT_EQ(0, Count("SELECT COUNT(*) FROM S_EGAIS_COUNTERPART"));
}

TEST_F(PartnerJobs, TheDictionaryJobQueriesRowsWithInnAndKppAndGivesUpOnOthers) {
    Exec(
        "INSERT INTO S_EGAIS_COUNTERPART (ID, INN, KPP, FULL_NAME) VALUES (1, '7701234567', "
        "'770101001', 'Полный')");
    Exec(
        "INSERT INTO S_EGAIS_COUNTERPART (ID, INN, FULL_NAME) VALUES (2, '7702222222', 'Без КПП')");
    Exec("INSERT INTO S_EGAIS_COUNTERPART (ID, KPP, FULL_NAME) VALUES (3, '770301001', 'Без ИНН')");
    // A SQL-shaped INN goes out as it is, bound and quoted.
    Exec(
        "INSERT INTO S_EGAIS_COUNTERPART (ID, INN, KPP) VALUES (4, '77''01) or 1=1 --', "
        "'770101001')");
    Run<TEgaisDictionaryJob>();
    const std::vector<TPostedDocument> posted = Utm.Posted();
    ASSERT_EQ(2u, posted.size());
    EXPECT_EQ("7701234567", TextIn(posted[0].Body, "Value"));
    EXPECT_EQ("77'01) or 1=1 --", TextIn(posted[1].Body, "Value"));
    EXPECT_EQ("1|" + posted[0].TransportId + "\n2|-1\n3|-1\n4|" + posted[1].TransportId + "\n",
              Rows("SELECT ID, COALESCE(URL_REPLY_ID, STATUS) FROM S_EGAIS_COUNTERPART ORDER BY "
                   "ID"));
    const std::string log = Log();
    EXPECT_NE(std::string::npos, log.find("Invalid kpp"));
    EXPECT_NE(std::string::npos, log.find("Invalid inn"));
}

// Rows known only by their participant id: three queries go out in a run, the others
// wait for the next one.
TEST_F(PartnerJobs, TheIdentifierJobPostsAtMostThreeQueriesARun) {
    for (int i = 1; i <= 5; ++i)
        Exec("INSERT INTO S_EGAIS_COUNTERPART (ID, CLIENTREG_ID) VALUES (:ID, :REGID)",
             {{"ID", i}, {"REGID", "03000000000" + std::to_string(i)}});
    const char* const kQueried =
        "SELECT COUNT(*) FROM S_EGAIS_COUNTERPART WHERE URL_REPLY_ID IS NOT NULL";
    Run<TEgaisDictionaryJobEx>();
    EXPECT_EQ(3u, Utm.Posted().size());
    EXPECT_EQ(3, Count(kQueried));
    Run<TEgaisDictionaryJobEx>();
    EXPECT_EQ(5u, Utm.Posted().size());
    EXPECT_EQ(5, Count(kQueried));
}

// A row's query goes through the send journal under the row's own key, whose entry is
// closed with the transport id the row waits for; a query an earlier run posted and could
// not record (the UTM took it and gave its id) is not posted again.
TEST_F(PartnerJobs, ARowsQueryIsJournaledAndOneTakenEarlierIsNotPostedAgain) {
    Exec("DELETE FROM S_EGAIS_SEND_JOURNAL");
    for (int id : {1, 2})
        Exec("INSERT INTO S_EGAIS_COUNTERPART (ID, INN, KPP) VALUES (:ID, :INN, '770101001')",
             {{"ID", id}, {"INN", "770" + std::to_string(id) + "234567"}});
    const int64_t first = UnrequestedJournalKey(TUnrequestedPost::PartnerQuery, 1);
    const int64_t second = UnrequestedJournalKey(TUnrequestedPost::PartnerQuery, 2);
    Exec(
        "INSERT INTO S_EGAIS_SEND_JOURNAL (REQUEST_ID, DOC_KIND, URL, BODY_SHA256, POSTED_AT, "
        "ACCEPTED_AT, REPLY_ID) VALUES (:KEY, 'dtDictionary', :URL, :SHA, CURRENT_TIMESTAMP, "
        "CURRENT_TIMESTAMP, 'uid-earlier')",
        {{"KEY", second}, {"URL", OutgoingPartnerUrl()}, {"SHA", std::string(64, '0')}});
    Run<TEgaisDictionaryJob>();

    const std::vector<TPostedDocument> posted = Utm.Posted();
    ASSERT_EQ(1u, posted.size());
    EXPECT_EQ("7701234567", TextIn(posted[0].Body, "Value"));
    EXPECT_EQ("1|" + posted[0].TransportId + "\n2|uid-earlier\n",
              Rows("SELECT ID, URL_REPLY_ID FROM S_EGAIS_COUNTERPART ORDER BY ID"));
    EXPECT_EQ(std::to_string(second) + "|uid-earlier|1\n" + std::to_string(first) + "|" +
                  posted[0].TransportId + "|1\n",
              Rows("SELECT REQUEST_ID, REPLY_ID, IIF(CLOSED_AT IS NULL, 0, 1) FROM "
                   "S_EGAIS_SEND_JOURNAL ORDER BY REQUEST_ID"));
}

// The one writer of a participant's row: a document's record keeps what the row holds
// where it says nothing, EGAIS's answer replaces the row, its missing values and the
// query's state included; a first-format answer writes the row of its id, INN and KPP.
TEST_F(PartnerJobs, TheWriterKeepsOrReplacesTheStoredValuesAsAsked) {
    TCounterpartRecord r;
    r.ClientRegId = "030000000001";
    r.Kpp = "770202002";
    r.FullName = "ООО Ромашка";
    r.TypePrefix = "UL";
    const struct {
        const char* Name;
        TCounterpartUpsert How;
        std::string Rows;  // KPP|FULL_NAME|COUNTRY|TYPE_PREFIX|STATUS|URL_REPLY_ID
    } cases[] = {
        {"kept", TCounterpartUpsert::KeepStored, "770202002|ООО Ромашка|643|-|5|uid-1\n"},
        {"overwritten", TCounterpartUpsert::Overwrite, "770202002|ООО Ромашка|-|UL|-|-\n"},
        {"first format", TCounterpartUpsert::OverwriteFirstFormat,
         "770101001|Старое имя|643|-|5|uid-1\n770202002|ООО Ромашка|-|-|-|-\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Fresh();
        Exec(
            "INSERT INTO S_EGAIS_COUNTERPART (CLIENTREG_ID, INN, KPP, FULL_NAME, COUNTRY, STATUS, "
            "URL_REPLY_ID) VALUES ('030000000001', '7701234567', '770101001', 'Старое имя', "
            "'643', 5, 'uid-1')");
        TDbTransaction tx;
        UpsertCounterpart(tx.Statement(CounterpartUpsertSql(c.How)), r, c.How);
        tx.Commit();
        EXPECT_EQ(c.Rows, Rows("SELECT KPP, FULL_NAME, COUNTRY, TYPE_PREFIX, STATUS, URL_REPLY_ID "
                               "FROM S_EGAIS_COUNTERPART ORDER BY KPP"));
    }
}

struct ReplyCase {
    const char* Name;
    int Status;         // of the waiting row with INN 7701234567, KPP 770101001
    const char* RegId;  // its participant id, when queried by id
    const char* Kind;   // of the answer
    std::string Answer;
    std::string Expected;  // the rows afterwards
};

TEST_F(PartnerJobs, AnswersFillTheWaitingRowAndStoreEveryPartner) {
    const std::string ours = Ul("030000000001", "7701234567", "770101001", "ООО Ромашка");
    const std::string other = Ul("030000000002", "7702222222", "770201001", "ООО Лютик");
    const ReplyCase cases[] = {
        {"version 2 by INN: the stub becomes the partner, no copy", 5, nullptr, "ReplyClient_v2",
         ReplyClientV2(ClientV2(other, "Deleted", "WayBill_v2") + ClientV2(ours)),
         "030000000001|7701234567|770101001|ООО Ромашка|UL|3|1|-|-\n"
         "030000000002|7702222222|770201001|ООО Лютик|UL|2|0|-|-\n"},
        {"version 2 by participant id resolves with status 2", 0, "030000000001", "ReplyClient_v2",
         ReplyClientV2(ClientV2(ours)),
         "030000000001|7701234567|770101001|ООО Ромашка|UL|3|1|2|-\n"},
        {"version 1 by INN", 0, nullptr, "ReplyPartner",
         ReplyPartner(ClientV1("030000000002", "7702222222", "770201001", "ООО Лютик") +
                      ClientV1("030000000001", "7701234567", "770101001", "ООО Ромашка")),
         "030000000001|7701234567|770101001|ООО Ромашка|-|-|-|-|-\n"
         "030000000002|7702222222|770201001|ООО Лютик|-|-|-|-|-\n"},
        {"version 1 by participant id resolves with status 2", 0, "030000000001", "ReplyPartner",
         ReplyPartner(ClientV1("030000000001", "7701234567", "770101001", "ООО Ромашка")),
         "030000000001|7701234567|770101001|ООО Ромашка|-|-|-|2|-\n"},
        {"an answer without the partner", 5, nullptr, "ReplyClient_v2",
         ReplyClientV2(ClientV2(other)),
         "-|7701234567|770101001|-|-|-|-|-1|-\n"
         "030000000002|7702222222|770201001|ООО Лютик|UL|3|1|-|-\n"},
        {"a refusal ticket", 5, nullptr, "Ticket", incomingdocs::PartnerRefusal("uid-1"),
         "-|7701234567|770101001|-|-|-|-|-1|-\n"},
    };
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Fresh();
        Waiting(1000, "7701234567", "770101001", c.RegId, c.Status, "uid-1");
        const std::string url = Utm.PlaceIncoming(c.Kind, c.Answer, "uid-1");
        const TDateTime before = Now();
        Run<TEgaisDictionaryJob>();
        EXPECT_EQ(c.Expected, Partners());
        EXPECT_EQ(std::vector<std::string>{url}, RecordedLinks());
        // A version-2 answer stamps every partner it stores; version 1 stamps none.
        EXPECT_EQ(Rows("SELECT ID FROM S_EGAIS_COUNTERPART WHERE TYPE_PREFIX IS NOT NULL ORDER BY "
                       "ID"),
                  Rows("SELECT ID FROM S_EGAIS_COUNTERPART WHERE UPDATE_TIME >= :BEFORE ORDER BY "
                       "ID",
                       {{"BEFORE", before}}));
        EXPECT_EQ(0, Count("SELECT COUNT(*) FROM S_EGAIS_COUNTERPART WHERE TYPE_PREFIX IS NULL "
                           "AND UPDATE_TIME IS NOT NULL"));
    }
}

// Real replies of both versions: the version-1 client carries its full address, the
// version-2 client the short one in its record and the full one in its list of addresses.
// Both the queried row and the partners stored alongside it keep the postcode, city,
// street and house.
TEST_F(PartnerJobs, BothVersionsStoreTheAddressOfEveryClient) {
    const std::string khimki = FullAddress("141400", "Химки", "Ленина", "5");
    const std::string moscow = FullAddress("125009", "Москва", "Тверская", "7");
    const struct {
        const char* Kind;
        std::string Answer;
    } cases[] = {
        {"ReplyPartner",
         ReplyPartner(ClientV1At("030000000001", "7701234567", "770101001", "ООО Ромашка", khimki) +
                      ClientV1At("030000000002", "7702222222", "770201001", "ООО Лютик", moscow))},
        {"ReplyClient_v2",
         ReplyClientV2(ClientV2(Ul("030000000001", "7701234567", "770101001", "ООО Ромашка"),
                                "Active", "WayBill_v4", khimki) +
                       ClientV2(Ul("030000000002", "7702222222", "770201001", "ООО Лютик"),
                                "Active", "WayBill_v4", moscow))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Kind);
        Fresh();
        Waiting(1000, "7701234567", "770101001", nullptr, 5, "uid-1");
        Utm.PlaceIncoming(c.Kind, c.Answer, "uid-1");
        Run<TEgaisDictionaryJob>();
        EXPECT_EQ(
            "030000000001|141400|Химки|Ленина|5\n"
            "030000000002|125009|Москва|Тверская|7\n",
            Rows("SELECT CLIENTREG_ID, POSTCODE, CITY, STREET, HOUSE FROM S_EGAIS_COUNTERPART "
                 "ORDER BY CLIENTREG_ID"));
    }
}

TEST_F(PartnerJobs, AFailedStoreLeavesTheRowAndTheReplyForTheNextRun) {
    Waiting(1000, "7701234567", "770101001", nullptr, 5, "uid-1");
    Waiting(1001, "7702222222", "770201001", nullptr, 5, "uid-2");
    const std::string first = Utm.PlaceIncoming(
        "ReplyClient_v2",
        ReplyClientV2(ClientV2(Ul("030000000001", "7701234567", "770101001", "ООО Ромашка"))),
        "uid-1");
    Utm.PlaceIncoming(
        "ReplyClient_v2",
        ReplyClientV2(ClientV2(Ul("030000000002", "7702222222", "770201001", "ООО Лютик"))),
        "uid-2");
    // The database refuses every write of the second partner for one run.
    Exec("INSERT INTO T_REFUSED_REGID (CLIENTREG_ID) VALUES ('030000000002')");
    Run<TEgaisDictionaryJob>();
    EXPECT_EQ(
        "030000000001|7701234567|770101001|ООО Ромашка|UL|3|1|-|-\n"
        "-|7702222222|770201001|-|-|-|-|5|uid-2\n",
        Partners());
    EXPECT_EQ(std::vector<std::string>{first}, RecordedLinks());

    Exec("DELETE FROM T_REFUSED_REGID");
    Run<TEgaisDictionaryJob>();
    EXPECT_EQ(
        "030000000001|7701234567|770101001|ООО Ромашка|UL|3|1|-|-\n"
        "030000000002|7702222222|770201001|ООО Лютик|UL|3|1|-|-\n",
        Partners());
    EXPECT_EQ(2u, RecordedLinks().size());
    // Each answer was fetched once per run that read it.
    int fetches = 0;
    for (const std::string& r : Utm.Requests())
        if (r.find("GET") == 0 && r.find("ReplyClient_v2") != std::string::npos) ++fetches;
    EXPECT_EQ(3, fetches);
}

}  // namespace
