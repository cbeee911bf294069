#include <gtest/gtest.h>

#include "RefDataEnv.h"
#include "uEgaisXml.h"
#include "uRestsJobs.h"

namespace {

using incomingdocs::ReplyRestBCode;
using incomingdocs::ReplyRests;
using qortest::Exec;
using refdatatest::RefDataEnv;

class RestsJobs : public RefDataEnv {};

// The warehouse's positions carry their Forms A and B, the shop floor's none.
TEST_F(RestsJobs, AReportIsStoredWholeOrNotAtAll) {
    struct {
        const char* Name;
        const char* Kind;
        int Bad;
        int Place;
        const char* Forms;  // distinct Forms A and B stored
    } cases[] = {
        {"warehouse, complete", "ReplyRests_v2", 0, 1, "3000|3000"},
        {"shop floor, complete", "ReplyRestsShop_v2", 0, 2, "0|0"},
        {"warehouse, its last position without quantity", "ReplyRests_v2", 3000, 1, ""},
        {"shop floor, a middle position without quantity", "ReplyRestsShop_v2", 1500, 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Fresh();
        const std::string url = Utm.PlaceIncoming(c.Kind, ReplyRests(c.Kind, 3000, c.Bad));
        Run<TIncomingRestsJob>();
        if (c.Bad) {
            EXPECT_EQ(0, Count("SELECT COUNT(*) FROM RG_EGAIS_RESTS"));
            EXPECT_EQ(0, Count("SELECT COUNT(*) FROM S_EGAIS_PRODUCT"));
            EXPECT_TRUE(RecordedLinks().empty());
            EXPECT_NE(std::string::npos,
                      Log().find("Для некоторых позиций не указано количество."));
            continue;
        }
        EXPECT_EQ("3000|3000|" + std::string(c.Forms) + "|3000|37500\n",
                  Rows("SELECT COUNT(*), COUNT(DISTINCT EGAIS_PRODUCT_ID), COUNT(DISTINCT "
                       "INFORM1_ID), COUNT(DISTINCT INFORM2_ID), COUNT(PRODUCER), SUM(QUANTITY) "
                       "FROM RG_EGAIS_RESTS WHERE R_DATETIME = '2026-12-11 20:05:13' AND "
                       "REST_PLACE = " +
                       std::to_string(c.Place) + " AND FSRAR_ID = '010000000001'"));
        EXPECT_EQ(10, Count("SELECT COUNT(*) FROM S_EGAIS_COUNTERPART"));
        // Each line's Forms are those of its product.
        EXPECT_EQ(0, Count("SELECT COUNT(*) FROM RG_EGAIS_RESTS r JOIN S_EGAIS_PRODUCT p ON p.ID "
                           "= r.EGAIS_PRODUCT_ID JOIN S_EGAIS_INFORMS a ON a.ID = r.INFORM1_ID "
                           "JOIN S_EGAIS_INFORMS b ON b.ID = r.INFORM2_ID WHERE a.INFORM_TYPE <> "
                           "'A' OR b.INFORM_TYPE <> 'B' OR a.ALC_CODE <> p.ALC_CODE OR "
                           "SUBSTRING(a.INFORM_REG_ID FROM 4) <> SUBSTRING(p.ALC_CODE FROM 5)"));
        EXPECT_EQ(std::vector<std::string>{url}, RecordedLinks());
    }
}

TEST_F(RestsJobs, AReportWithoutPositionsStoresOneZeroRow) {
    Exec(
        "INSERT INTO S_EGAIS_PRODUCT (ID, ALC_CODE, PROD_ID) VALUES (5, '0000000000000000005', 1)");
    Utm.PlaceIncoming("ReplyRestsShop_v2", ReplyRests("ReplyRestsShop_v2", 0));
    Run<TIncomingRestsJob>();
    EXPECT_EQ("11.12.2026 20:05:13|5|0|2|-|-\n",
              Rows("SELECT R_DATETIME, EGAIS_PRODUCT_ID, QUANTITY, REST_PLACE, INFORM1_ID, "
                   "PRODUCER FROM RG_EGAIS_RESTS"));
}

TEST_F(RestsJobs, MarkRestsAreRegisteredUnderTheirFormB) {
    Exec(
        "INSERT INTO S_EGAIS_INFORMS (ID, INFORM_TYPE, INFORM_REG_ID, EGAIS_PRODUCT_ID) VALUES "
        "(40, 'B', 'FB-000000000000040', 6)");
    const std::string onBalance = "101102000000010524001" + std::string(129, 'A');
    const std::string fresh = "101102000000020524001" + std::string(129, 'B');
    const std::string short68 =
        "22N00001XPEK1VN7QI911AA01121600223030ST5YOFLKF82YPIHDN5AHVAMOKD7CVJQ";
    Exec(
        "INSERT INTO RG_EGAIS_DOC_MARKS (EGAIS_DOC_TABLE_ID, MARK_CODE, SIGN) VALUES (1, :CODE, 1)",
        {{"CODE", onBalance}});
    const std::string url = Utm.PlaceIncoming(
        "ReplyRestBCode", ReplyRestBCode("FB-000000000000040", {onBalance, fresh, short68}));
    Run<TIncomingRestsJob>();
    EXPECT_EQ("13|3|" + url + "|010000000001\n",
              Rows("SELECT UTM_DOC_TYPE, STATUS, UTM_LINK, FSRAR_ID FROM RG_EGAIS_DOC_HEAD"));
    EXPECT_EQ("13|6|1|40\n",
              Rows("SELECT UTM_DOC_TYPE, EGAIS_PRODUCT_ID, QUANTITY, INFORM2_ID FROM "
                   "RG_EGAIS_DOC_TABLE"));
    EXPECT_EQ(onBalance + "|0|40\n" + fresh + "|1|40\n",
              Rows("SELECT MARK_CODE, SIGN, INFORM2_ID FROM RG_EGAIS_DOC_MARKS WHERE "
                   "EGAIS_DOC_HEAD_ID IS NOT NULL ORDER BY MARK_CODE"));
    EXPECT_EQ(std::vector<std::string>{url}, RecordedLinks());
}

class AutoQuery : public RefDataEnv {
protected:
    static TDateTime At(int day, int hour, int minute) {
        return EncodeDateTime({2026, 12, day, hour, minute});
    }
    // The queued requests as "type|data|complete" lines.
    static std::string Queued() {
        return Rows(
            "SELECT REQUEST_TYPE, REQUEST_DATA, COMPLETE_FLAG FROM S_EGAIS_REQUEST ORDER "
            "BY ID");
    }
};

TEST_F(AutoQuery, EachRegisterIsQueriedOnceADayFromTheConfiguredHour) {
    SetSettingProperty("AUTO_QUERY_REST_HOUR", "20");
    TDateTime now;
    TEgaisQueryRestsJob job([&now] { return now; });
    const auto queueAt = [&](TDateTime at) {
        now = at;
        job.AutoQueryRests();
        return Queued();
    };
    EXPECT_EQ("", queueAt(At(11, 19, 59)));
    EXPECT_EQ("21|010000000001|0\n24|010000000001|0\n", queueAt(At(11, 20, 0)));
    // Open requests block the next ones; answered ones too, until the next day.
    EXPECT_EQ("21|010000000001|0\n24|010000000001|0\n", queueAt(At(11, 21, 30)));
    Exec("UPDATE S_EGAIS_REQUEST SET COMPLETE_FLAG = 1");
    EXPECT_EQ("21|010000000001|1\n24|010000000001|1\n", queueAt(At(11, 23, 59)));
    EXPECT_EQ("21|010000000001|1\n24|010000000001|1\n", queueAt(At(12, 19, 0)));
    EXPECT_EQ("21|010000000001|1\n24|010000000001|1\n21|010000000001|0\n24|010000000001|0\n",
              queueAt(At(12, 20, 1)));

    Fresh();
    for (const char* hour : {"0", "-3", "25"}) {
        SCOPED_TRACE(hour);
        SetSettingProperty("AUTO_QUERY_REST_HOUR", hour);
        EXPECT_EQ("", queueAt(At(13, 23, 0)));
    }
    SetSettingProperty("AUTO_QUERY_REST_HOUR", "abc");  // the default 20
    EXPECT_EQ("", queueAt(At(13, 19, 0)));
    EXPECT_EQ("21|010000000001|0\n24|010000000001|0\n", queueAt(At(13, 20, 0)));
}

TEST_F(AutoQuery, OneRequestIsSentPerRunAndAnsweredWithReplyType21) {
    SetSettingProperty("AUTO_QUERY_REST_HOUR", "0");
    Exec(
        "INSERT INTO S_EGAIS_REQUEST (ID, REQUEST_TYPE, REQUEST_DATA, LAST_MODIFIED) VALUES "
        "(1, 24, '020000000002', '2026-12-11 10:00:00')");
    Exec(
        "INSERT INTO S_EGAIS_REQUEST (ID, REQUEST_TYPE, REQUEST_DATA, LAST_MODIFIED) VALUES "
        "(2, 24, NULL, '2026-12-11 10:01:00')");
    Exec(
        "INSERT INTO S_EGAIS_REQUEST (ID, REQUEST_TYPE, REQUEST_DATA, LAST_MODIFIED) VALUES "
        "(3, 21, '010000000001', '2026-12-11 10:02:00')");
    Run<TEgaisQueryRestsJob>();
    Run<TEgaisQueryRestsJob>();
    const std::vector<TPostedDocument> posted = Utm.Posted();
    ASSERT_EQ(2u, posted.size());
    EXPECT_EQ("QueryRestsShop_v2", posted[0].Kind);
    EXPECT_EQ("QueryRests_v2", posted[1].Kind);
    EXPECT_EQ("QueryParameters.xml", posted[0].FileName);
    EXPECT_EQ("ns:QueryRestsShop_v2",
              LoadXmlFrom(posted[0].Body).selectSingleNode("//ns:Document/*").nodeName());
    EXPECT_EQ("1|0|-|-|-\n2|1|" + posted[0].TransportId + "|21|1\n3|1|" + posted[1].TransportId +
                  "|21|1\n",
              Rows("SELECT q.ID, COALESCE(q.COMPLETE_FLAG, 0), q.URL_REPLY_ID, r.REPLY_TYPE, "
                   "r.RESULT_CODE FROM S_EGAIS_REQUEST q LEFT JOIN S_EGAIS_REPLY r ON "
                   "r.REQUEST_ID = q.ID ORDER BY q.ID"));
}

}  // namespace
