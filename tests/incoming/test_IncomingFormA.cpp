#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "IncomingDocuments.h"
#include "IncomingEnv.h"
#include "uEgaisQueryFormABJob.h"
#include "uIncomingFormAJob.h"
#include "uInformAUpdateJob.h"

namespace {

using incomingtest::IncomingEnv;
using qortest::Exec;
using qortest::Value;

// What a certificate holds after an answer: its number, bottling date, fixation number
// and date, shipping document number and date, quantity, the participant ids of its
// shipper, producer and importer, and its product's code.
constexpr const char* kFormASql =
    "SELECT i.INFORM_REG_ID, CAST(i.BOTTLING_DATE AS VARCHAR(10)), i.EGAIS_FIX_NUM, "
    "CAST(i.EGAIS_FIX_DATE AS VARCHAR(10)), i.TTN_NUMBER, CAST(i.TTN_DATE AS VARCHAR(10)), "
    "i.QUANTITY, s.CLIENTREG_ID, p.CLIENTREG_ID, im.CLIENTREG_ID, e.ALC_CODE "
    "FROM S_EGAIS_INFORMS i "
    "LEFT JOIN S_EGAIS_COUNTERPART s ON s.ID = i.SHIPPER "
    "LEFT JOIN S_EGAIS_COUNTERPART p ON p.ID = i.PRODUCER "
    "LEFT JOIN S_EGAIS_COUNTERPART im ON im.ID = i.IMPORTER "
    "LEFT JOIN S_EGAIS_PRODUCT e ON e.ID = i.EGAIS_PRODUCT_ID "
    "WHERE i.INFORM_TYPE = 'A' ORDER BY i.ID";

// The fixture's answer, all of it.
const std::string kStored =
    "FA-000000041111111|2026-11-02|0000000000012345678|2026-11-21|ТТН-ВЛВЗ-2026/1187|2026-11-20|"
    "1200.5|020000000002|030000000003|-|0150320000001193421\n";

class IncomingFormA : public IncomingEnv {
protected:
    // Waybill 7 (any organisation's) whose line holds Form A 70 without bottling data,
    // and the product the answer names.
    static void AddWaybillLine() {
        Exec("INSERT INTO RG_EGAIS_DOC_HEAD (ID, UTM_DOC_TYPE) VALUES (7, 0)");
        Exec(
            "INSERT INTO S_EGAIS_INFORMS (ID, INFORM_TYPE, INFORM_REG_ID) "
            "VALUES (70, 'A', 'FA-000000041111111')");
        Exec(
            "INSERT INTO RG_EGAIS_DOC_TABLE (ID, EGAIS_DOC_HEAD_ID, POSITION_ID, INFORM1_ID) "
            "VALUES (71, 7, 1, 70)");
        Exec(
            "INSERT INTO S_EGAIS_PRODUCT (ID, ALC_CODE, FULL_NAME) "
            "VALUES (5, '0150320000001193421', 'Водка «Пшеничная слеза» 0,5 л')");
    }
    template <class TJob>
    void Run() {
        TJob job;
        job.SetLimitJobRunningTime(990000);
        job.Perform();
    }
    void RunReader() {
        RefreshList();
        Run<TIncomingFormAJob>();
    }
    static bool UrlIsRecorded(const std::string& url) {
        return Value("SELECT COUNT(*) FROM S_EGAIS_UTM_LINKS WHERE UTM_LINK = :URL", {{"URL", url}})
                   .AsInt64() == 1;
    }
};

TEST_F(IncomingFormA, AQueuedFormAQueryIsSentAndItsAnswerFillsTheCertificate) {
    AddWaybillLine();
    Utm.AnswerQuery("QueryFormF1", "FA-000000041111111", "ReplyForm1", Fixture("ReplyForm1.xml"));
    Run<TInformAUpdateJob>();
    const int64_t requestId =
        Value("SELECT ID FROM S_EGAIS_REQUEST WHERE REQUEST_TYPE = 13").AsInt64();
    ASSERT_GT(requestId, 0);

    Run<TEgaisQueryFormABJob>();
    const auto posted = Utm.Posted();
    ASSERT_EQ(1u, posted.size());
    EXPECT_EQ("QueryFormF1", posted[0].Kind);
    EXPECT_EQ(1,
              Value("SELECT COMPLETE_FLAG FROM S_EGAIS_REQUEST WHERE ID = :ID", {{"ID", requestId}})
                  .AsInt64());
    EXPECT_EQ(1, Value("SELECT RESULT_CODE FROM S_EGAIS_REPLY WHERE REQUEST_ID = :ID AND "
                       "REPLY_TYPE = 13",
                       {{"ID", requestId}})
                     .AsInt64());
    EXPECT_EQ(posted[0].TransportId,
              Value("SELECT URL_REPLY_ID FROM S_EGAIS_REQUEST WHERE ID = :ID", {{"ID", requestId}})
                  .AsString());

    RunReader();
    EXPECT_EQ(kStored, Rows(kFormASql));
    EXPECT_EQ(70, Value("SELECT MAX(ID) FROM S_EGAIS_INFORMS").AsInt64()) << "no second row";
    EXPECT_EQ("030000000003",
              Value("SELECT c.CLIENTREG_ID FROM S_EGAIS_PRODUCT e JOIN S_EGAIS_COUNTERPART c ON "
                    "c.ID = e.PRODUCER WHERE e.ID = 5")
                  .AsString());
    EXPECT_TRUE(Utm.IncomingUrls().size() == 1 && UrlIsRecorded(Utm.IncomingUrls()[0]));

    // The certificate has its data now: it is not asked for again.
    Exec("UPDATE S_EGAIS_REQUEST SET LAST_MODIFIED = 'YESTERDAY'");
    Run<TInformAUpdateJob>();
    EXPECT_EQ(1, Count("S_EGAIS_REQUEST"));
}

TEST_F(IncomingFormA, EachAnswerLandsOnItsCertificatesAsItHoldsThem) {
    struct Case {
        const char* Name;
        const char* Setup;
        std::string Answer;
        std::string Stored;
    };
    const Case cases[] = {
        {"a certificate not known yet is made", "", Fixture("ReplyForm1.xml"), kStored},
        {"a number of 25 characters keeps its first 19", "",
         incomingdocs::ReplyForm1WithNumber("0000000000012345678901234"),
         "FA-000000041111111|2026-11-02|0000000000012345678|2026-11-21|ТТН-ВЛВЗ-2026/1187|"
         "2026-11-20|1200.5|020000000002|030000000003|-|0150320000001193421\n"},
        {"a number of exactly 20 characters is kept whole", "",
         incomingdocs::ReplyForm1WithNumber("00000000000123456789"),
         "FA-000000041111111|2026-11-02|00000000000123456789|2026-11-21|ТТН-ВЛВЗ-2026/1187|"
         "2026-11-20|1200.5|020000000002|030000000003|-|0150320000001193421\n"},
        {"both stored rows of the number are updated, the stored bottling date kept",
         "INSERT INTO S_EGAIS_INFORMS (ID, INFORM_TYPE, INFORM_REG_ID, BOTTLING_DATE) VALUES "
         "(80, 'A', 'FA-000000041111111', '2025-01-31');"
         "INSERT INTO S_EGAIS_INFORMS (ID, INFORM_TYPE, INFORM_REG_ID, BOTTLING_DATE) VALUES "
         "(81, 'A', 'FA-000000041111111', NULL);"
         "INSERT INTO S_EGAIS_INFORMS (ID, INFORM_TYPE, INFORM_REG_ID) VALUES "
         "(82, 'B', 'FA-000000041111111');",
         incomingdocs::ReplyForm1WithoutBottlingDate(),
         "FA-000000041111111|2025-01-31|0000000000012345678|2026-11-21|ТТН-ВЛВЗ-2026/1187|"
         "2026-11-20|1200.5|020000000002|030000000003|-|0150320000001193421\n"
         "FA-000000041111111|-|0000000000012345678|2026-11-21|ТТН-ВЛВЗ-2026/1187|"
         "2026-11-20|1200.5|020000000002|030000000003|-|0150320000001193421\n"},
        {"absent dates and quantity are stored empty", "",
         incomingdocs::ReplyForm1WithoutDatesAndQuantityBroken(),
         "FA-000000041111111|-|0000000000012345678|-|ТТН-ВЛВЗ-2026/1187|-|-|020000000002|"
         "030000000003|-|0150320000001193421\n"},
        {"a producer without INN other than the shipper makes the shipper the importer", "",
         incomingdocs::ReplyForm1FromForeignProducer(),
         "FA-000000041111111|2026-11-02|0000000000012345678|2026-11-21|ТТН-ВЛВЗ-2026/1187|"
         "2026-11-20|1200.5|020000000002|030000000003|020000000002|0150320000001193421\n"},
        {"a producer without INN that is the shipper is no importer", "",
         incomingdocs::ReplyForm1ProducedByShipperWithoutInn(),
         "FA-000000041111111|2026-11-02|0000000000012345678|2026-11-21|ТТН-ВЛВЗ-2026/1187|"
         "2026-11-20|1200.5|020000000002|020000000002|-|0150320000001193421\n"},
        {"a registration number with quotes is stored as it is", "",
         incomingdocs::ReplyForm1WithRegId("FA-'0000041111111\""),
         "FA-'0000041111111\"|2026-11-02|0000000000012345678|2026-11-21|ТТН-ВЛВЗ-2026/1187|"
         "2026-11-20|1200.5|020000000002|030000000003|-|0150320000001193421\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Fresh();
        Exec(
            "INSERT INTO S_EGAIS_PRODUCT (ID, ALC_CODE, FULL_NAME) "
            "VALUES (5, '0150320000001193421', 'Водка «Пшеничная слеза» 0,5 л')");
        std::string setup = c.Setup;
        for (size_t at; (at = setup.find(';')) != std::string::npos; setup.erase(0, at + 1))
            Exec(setup.substr(0, at));
        const std::string url = Utm.PlaceIncoming("ReplyForm1", c.Answer);
        RunReader();
        EXPECT_EQ(c.Stored, Rows(kFormASql));
        EXPECT_TRUE(UrlIsRecorded(url)) << Log();
        // Each participant once, whatever the answer names twice.
        EXPECT_EQ(Count("S_EGAIS_COUNTERPART"),
                  Value("SELECT COUNT(DISTINCT CLIENTREG_ID) FROM S_EGAIS_COUNTERPART").AsInt64());
    }
}

TEST_F(IncomingFormA, AnAnswerThatCannotBeStoredStaysInTheUtmAndIsNamedInTheLog) {
    const std::pair<std::string, std::string> cases[] = {
        {incomingdocs::ReplyForm1WithoutRegIdBroken(),
         "Не найден тег ns:ReplyForm1/rfa:InformF1RegId. Пропускаем "},
        {incomingdocs::ReplyForm1WithEmptyRegIdBroken(), "InformARegId не заполнен. Пропускаем "},
        {incomingdocs::ReplyForm1UnderReplyForm2Broken(), "Не найден тег ns:Document. Пропускаем "},
        {incomingdocs::ReplyForm1QuantityNotANumberBroken(), "TIncomingFormAJob: документ "},
    };
    for (const auto& [xml, line] : cases) {
        SCOPED_TRACE(line);
        Fresh();
        const std::string url = Utm.PlaceIncoming("ReplyForm1", xml);
        const std::string after = Utm.PlaceIncoming("ReplyForm1", Fixture("ReplyForm1.xml"));
        RunReader();
        EXPECT_FALSE(UrlIsRecorded(url));
        EXPECT_NE(std::string::npos, Log().find(line + url)) << Log();
        EXPECT_TRUE(UrlIsRecorded(after)) << "the answers after it are read";
        EXPECT_EQ(1, Count("S_EGAIS_INFORMS"));
    }
}

}  // namespace
