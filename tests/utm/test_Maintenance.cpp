/*
 * Tests the maintenance code. RemoveOldArchiveDays prunes dated archive folders, LinksListed is
 * checked against the XPath contains search it stands in for, and the refresh job fills the shared
 * list. The garbage remover's handling of recorded links and of the send journal takes up the
 * rest. The Maintenance fixture runs the remover on the calling thread, then reads back the fake
 * UTM's DELETE requests and its incoming list along with the recorded links, the log and the
 * tables. Most remover tests call RefreshList first, because without a list the run fails before
 * sending any request.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "TestSupport.h"
#include "UtmJobEnv.h"
#include "uEgaisXml.h"
#include "uMaintenanceJobs.h"

using namespace std::chrono_literals;

namespace {

using utmtest::UtmJobEnv;

// RemoveOldArchiveDays returns the count of day folders removed. keepDays 0 removes nothing, 1
// keeps only today's folder (3 removed), and 2 keeps today and the day before (2 removed). 400 is
// more days than the oldest folder's age. Names that are not a valid year/month/day path are never
// touched.
TEST(ArchiveRetention, RemovesTheDayFoldersOlderThanTheDaysKeptAndNothingElse) {
    namespace fs = std::filesystem;
    struct Case {
        uint32_t keepDays;
        std::vector<std::string> left;  // of the day folders below
        size_t removed;
    } cases[] = {
        {0, {"2024/03/01", "2024/02/29", "2024/02/28", "2023/12/31"}, 0},
        {1, {"2024/03/01"}, 3},
        {2, {"2024/03/01", "2024/02/29"}, 2},
        {400, {"2024/03/01", "2024/02/29", "2024/02/28", "2023/12/31"}, 0},
    };
    // Not day folders: they stay whatever the setting.
    const std::vector<std::string> others = {"LOG", "2024/13", "2024/02/3x", "2023/12/xx", "123"};
    for (const auto& c : cases) {
        qortest::TempDir home;
        // Each day folder holds subfolders and a file, so removal has to take whole trees, not
        // just empty folders.
        for (const char* day : {"2024/03/01", "2024/02/29", "2024/02/28", "2023/12/31"}) {
            fs::create_directories(home.Path() / day / "opt" / "in");
            qortest::WriteFile(home.Path() / day / "Ticket_1.xml", "<a/>");
        }
        for (const auto& other : others) fs::create_directories(home.Path() / other);
        // A regular file at a day-shaped path stays, although by its name it is older than folders
        // that are removed.
        qortest::WriteFile(home.Path() / "2024" / "02" / "27", "a file, not a folder");

        const TDateTime today = EncodeDateTime({2024, 3, 1, 23, 59, 0, 0});
        EXPECT_EQ(c.removed, RemoveOldArchiveDays(home.Path(), today, c.keepDays)) << c.keepDays;
        for (const char* day : {"2024/03/01", "2024/02/29", "2024/02/28", "2023/12/31"}) {
            const bool kept = std::find(c.left.begin(), c.left.end(), day) != c.left.end();
            EXPECT_EQ(kept, fs::exists(home.Path() / day)) << day << ", " << c.keepDays;
        }
        for (const auto& other : others) EXPECT_TRUE(fs::exists(home.Path() / other)) << other;
        EXPECT_TRUE(fs::exists(home.Path() / "2024" / "02" / "27"));
    }
}

// The older day folder lies beyond the 30 days kept, so it is removed (count 1). Its month and
// year folders are left empty and go with it, while the current day stays.
TEST(ArchiveRetention, AnEmptiedMonthAndYearGoToo) {
    namespace fs = std::filesystem;
    qortest::TempDir home;
    fs::create_directories(home.Path() / "2023" / "12" / "31");
    fs::create_directories(home.Path() / "2024" / "03" / "01");
    EXPECT_EQ(1u, RemoveOldArchiveDays(home.Path(), EncodeDateTime({2024, 3, 1, 0, 0, 0, 0}), 30));
    EXPECT_FALSE(fs::exists(home.Path() / "2023"));
    EXPECT_TRUE(fs::exists(home.Path() / "2024" / "03" / "01"));
}

// The answers of the index must be those of the XPath search it replaces.
TEST(LinksListed, AnswersAsTheContainsSearchOfTheListDoes) {
    TXmlDocument list = LoadXmlFrom(
        "<A><url replyId=\"r1\">http://u:8080/opt/out/WayBill/10</url>"
        "<url> http://u:8080/opt/out/Ticket/3 </url>"
        "<url><![CDATA[http://u:8080/opt/out/ReplyAP/7]]></url>"
        "<url/>"
        "<url>http://u:8080/opt/out/Say'\"Hi/5<b>ignored</b>second text</url>"
        "<other>http://u:8080/opt/out/Other/1</other>"
        "<ver>2</ver></A>");
    // text() in contains takes the first text node only, so "second text" is not found. A part of
    // a listed address such as ".../WayBill/1" is found inside ".../WayBill/10", and "" is found
    // in any url that has text.
    std::vector<std::string> links = {
        "http://u:8080/opt/out/WayBill/10",  // as listed
        "http://u:8080/opt/out/WayBill/1",   // a part of a listed address
        "http://u:8080/opt/out/WayBill/100",
        "http://u:8080/opt/out/Ticket/3",  // inside blanks
        "http://u:8080/opt/out/ReplyAP/7",
        "http://u:8080/opt/out/Say'\"Hi/5",  // both quote kinds
        "second text",                       // not in the first text node
        "http://u:8080/opt/out/Other/1",     // not a url element
        "/10 http://u",                      // across two entries
        "",
        "ticket/3",  // letter case counts
        "WayBill",
    };
    std::vector<bool> listed = LinksListed(list, links);
    ASSERT_EQ(links.size(), listed.size());
    for (size_t i = 0; i < links.size(); ++i) {
        bool byXPath =
            bool(list.selectSingleNode("//url[contains(text(), " + XPathLiteral(links[i]) + ")]"));
        EXPECT_EQ(byXPath, bool(listed[i])) << "link \"" << links[i] << "\"";
    }
    EXPECT_EQ((std::vector<bool>{true, true, false, true, true, true, false, false, false, true,
                                 false, true}),
              listed);

    TXmlDocument empty = LoadXmlFrom("<A><ver>2</ver></A>");
    // With no url elements, even the empty link is not listed.
    EXPECT_EQ((std::vector<bool>{false, false}), LinksListed(empty, {"", "x"}));
}

class Maintenance : public UtmJobEnv {
protected:
    // One run of the garbage remover on this thread.
    void RemoveGarbage() {
        // A new job per call with a ten-minute limit. Perform returns only after the run, so the
        // effects can be checked right away.
        TEgaisGarbageRemoverJob job;
        job.SetLimitJobRunningTime(600000);
        job.Perform();
    }
    // Keeps only the request lines that start with "DELETE ", in the order sent.
    std::vector<std::string> Deletes() const {
        std::vector<std::string> deletes;
        for (const auto& r : Utm.Requests())
            if (r.rfind("DELETE ", 0) == 0) deletes.push_back(r);
        return deletes;
    }
    // The fake UTM logs paths from "/opt/" on, and the url must contain that part.
    static std::string Path(const std::string& url) { return url.substr(url.find("/opt/")); }
    bool Listed(const std::string& url) const {
        // Tells whether the fake UTM still offers the url in its list.
        auto urls = Utm.IncomingUrls();
        return std::find(urls.begin(), urls.end(), url) != urls.end();
    }
};

// The job sends one GET with refresh=true, after which the buffer answers 200 with a list that
// holds the placed url.
TEST_F(Maintenance, TheRefreshJobFillsTheSharedList) {
    std::string url = Utm.PlaceIncoming("WayBill_v4", "<a/>");
    TEgaisRefreshJob job;
    job.SetLimitJobRunningTime(2000);
    job.Perform();
    IBuffer b = NewBuffer();
    ASSERT_EQ(200, UTMBuffer()->ReadIncomingDocs(b));
    EXPECT_NE(std::string::npos, b->Data().find(url));
    EXPECT_EQ((std::vector<std::string>{"GET /opt/out?refresh=true"}), Utm.Requests());
}

// First run: listed and gone are deleted, sent's row goes without a request, and foreign is
// untouched. That makes 3 links processed, with listed's row kept while this list shows it. After
// a refresh the second run sends one more DELETE (3 in all) and leaves only foreign's row, while
// the unrecorded document stays listed throughout.
TEST_F(Maintenance, DeletesFromTheUtmAndForgetsLinksOnceTheListDropsThem) {
    const std::string listed = Utm.PlaceIncoming("WayBill_v4", "<a/>");
    const std::string kept = Utm.PlaceIncoming("Ticket", "<t/>");  // never processed
    // No document is placed at this path, so the UTM no longer has it.
    const std::string gone =
        "http://127.0.0.1:" + std::to_string(Utm.Port()) + "/opt/out/Ticket/99";
    // Written with /OPT/IN in capitals, yet it is still dropped as a sent document, so the letter
    // case of that part is not taken into account.
    const std::string sent =
        "http://127.0.0.1:" + std::to_string(Utm.Port()) + "/OPT/IN/WayBill_v4/1";
    const std::string foreign = Utm.PlaceIncoming("Ticket", "<f/>");
    RecordOldLink(listed);
    RecordOldLink(gone);
    RecordOldLink(sent);
    // Recorded under another organisation's id, so this organisation's run neither counts nor
    // deletes it.
    RecordOldLink(foreign, "020000000002");
    RefreshList();

    RemoveGarbage();
    // The listed document is deleted but its row stays while this run's list shows it;
    // the link the UTM no longer has goes; the /opt/in row goes without a request.
    EXPECT_EQ((std::vector<std::string>{"DELETE " + Path(listed), "DELETE " + Path(gone)}),
              Deletes());
    EXPECT_EQ((std::vector<std::string>{foreign, listed}), RecordedLinks());
    EXPECT_FALSE(Listed(listed));
    EXPECT_TRUE(Listed(kept));
    EXPECT_TRUE(Listed(foreign));
    std::string log = Log();
    // The log writes links in lower case, so the expected text is lowered the same way.
    std::string goneLower = gone;  // the log shows links in lower case
    std::transform(goneLower.begin(), goneLower.end(), goneLower.begin(), ::tolower);
    EXPECT_NE(std::string::npos, log.find("Ссылка " + goneLower + " успешно удалена."));
    EXPECT_NE(std::string::npos, log.find("Ссылка " + goneLower + " удалена."));
    EXPECT_NE(std::string::npos, log.find("TEgaisGarbageRemoverJob: обработано 3 ссылок."));

    RefreshList();
    RemoveGarbage();
    EXPECT_EQ((std::vector<std::string>{foreign}), RecordedLinks());
    EXPECT_EQ(3u, Deletes().size());
    EXPECT_TRUE(Listed(kept));
}

// The fake answers 500, yet both deletions are still tried. The listed document stays in the UTM
// with its row, while gone's row is dropped all the same.
TEST_F(Maintenance, ARefusedDeletionKeepsTheRowAndTheRunGoesOn) {
    const std::string listed = Utm.PlaceIncoming("WayBill_v4", "<a/>");
    const std::string gone =
        "http://127.0.0.1:" + std::to_string(Utm.Port()) + "/opt/out/Ticket/99";
    RecordOldLink(listed);
    RecordOldLink(gone);
    RefreshList();
    Utm.SetFault(utmtest::Fault(fmStatus, 500, std::chrono::milliseconds(0), -1));

    RemoveGarbage();
    EXPECT_EQ(2u, Deletes().size());
    EXPECT_EQ((std::vector<std::string>{listed}), RecordedLinks());
    EXPECT_TRUE(Listed(listed));
    EXPECT_NE(std::string::npos,
              Log().find("TEgaisGarbageRemoverJob\r\n(EQorJobException - \"unable to delete "
                         "document from utm\")"));
}

TEST_F(Maintenance, OnlyLinksRecordedBeforeTheRunAreLookedAt) {
    const std::string url = Utm.PlaceIncoming("Ticket", "<t/>");
    // LAST_MODIFIED lies a day ahead, so the row counts as recorded after the run began. It is
    // skipped, with no DELETE sent and 0 links processed.
    qortest::Exec(
        "INSERT INTO S_EGAIS_UTM_LINKS (UTM_LINK, FSRAR_ID, LAST_MODIFIED) "
        "VALUES (:LINK, :FSRAR_ID, DATEADD(1 DAY TO CURRENT_TIMESTAMP))",
        {{"LINK", url}, {"FSRAR_ID", utmtest::kFsrarId}});
    RefreshList();
    RemoveGarbage();
    EXPECT_TRUE(Deletes().empty());
    EXPECT_EQ((std::vector<std::string>{url}), RecordedLinks());
    EXPECT_NE(std::string::npos, Log().find("TEgaisGarbageRemoverJob: обработано 0 ссылок."));
}

// An empty table still lets the run reach its closing "DoJob <-" line.
TEST_F(Maintenance, AnEmptyTableIsZeroLinks) {
    RefreshList();
    RemoveGarbage();
    EXPECT_NE(std::string::npos, Log().find("TEgaisGarbageRemoverJob: обработано 0 ссылок."));
    EXPECT_NE(std::string::npos, Log().find("TEgaisGarbageRemoverJob.DoJob <-"));
}

// The send journal keeps SendJournalDays (30 by default) of rows; an older row stays
// while its request is open and the row not closed, since it alone keeps that request
// from being posted twice.
TEST_F(Maintenance, TheRemoverDropsOldSendJournalRowsExceptThoseOfRequestsStillBeingSent) {
    qortest::Exec("DELETE FROM S_EGAIS_SEND_JOURNAL");
    qortest::Exec("DELETE FROM S_EGAIS_REQUEST");
    struct Row {
        int64_t Request;
        int Age;       // days since the post
        bool Closed;   // the journal's row
        int Complete;  // the request's COMPLETE_FLAG; -1: no request
    };
    const Row rows[] = {{1, 40, true, 1}, {2, 40, false, 0}, {3, 40, false, 1},
                        {4, 40, true, 0}, {5, 1, true, 1},   {6, 40, false, -1}};
    for (const Row& r : rows) {
        if (r.Complete >= 0)
            qortest::Exec(
                "INSERT INTO S_EGAIS_REQUEST (ID, REQUEST_TYPE, COMPLETE_FLAG) VALUES (:ID, 6, :C)",
                {{"ID", r.Request}, {"C", r.Complete}});
        qortest::Exec(
            "INSERT INTO S_EGAIS_SEND_JOURNAL (REQUEST_ID, DOC_KIND, URL, BODY_SHA256, "
            "POSTED_AT, CLOSED_AT) VALUES (:ID, 'k', 'u', 'h', :POSTED, :CLOSED)",
            {{"ID", r.Request},
             {"POSTED", IncSecond(Now(), -int64_t(r.Age) * 86400)},
             {"CLOSED", r.Closed ? TVariant(Now()) : TVariant()}});
    }
    RefreshList();
    RemoveGarbage();
    std::vector<int64_t> kept;
    for (auto q = qortest::Query("SELECT REQUEST_ID FROM S_EGAIS_SEND_JOURNAL ORDER BY 1");
         !q->Eof(); q->Next())
        kept.push_back(q->FieldByName("REQUEST_ID").AsInt64());
    EXPECT_EQ((std::vector<int64_t>{2, 5}), kept);

    // With 60 days kept, moving every post back 50 days makes row 5 about 51 days old, still
    // inside the window, so it stays.
    SetSettingProperty("SendJournalDays", "60");
    qortest::Exec("UPDATE S_EGAIS_SEND_JOURNAL SET POSTED_AT = DATEADD(-50 DAY TO POSTED_AT)");
    RemoveGarbage();
    EXPECT_EQ(
        1,
        qortest::Value("SELECT COUNT(*) FROM S_EGAIS_SEND_JOURNAL WHERE REQUEST_ID = 5").AsInt64());
}

// Without RefreshList there is no list. The run throws with the read-failure message and sends no
// request at all.
TEST_F(Maintenance, WithoutAListTheRunFails) {
    RecordOldLink(Utm.PlaceIncoming("Ticket", "<t/>"));
    try {
        RemoveGarbage();
        FAIL() << "the run went on without a list";
    } catch (const EQorJobException& e) {
        EXPECT_STREQ("Не удалось прочитать входящие документы УТМ", e.what());
    }
    EXPECT_TRUE(Utm.Requests().empty());
}

// The stop comes during the first DELETE's slow answer. Deletes allows at most one request, and
// both rows stay recorded.
TEST_F(Maintenance, AStopDuringADeletionEndsTheRunNotJustTheRow) {
    RecordOldLink(Utm.PlaceIncoming("Ticket", "<t/>"));
    RecordOldLink(Utm.PlaceIncoming("Ticket", "<u/>"));
    RefreshList();
    ASSERT_TRUE(utmtest::StoppedDuringASlowTransfer<TEgaisGarbageRemoverJob>(Utm));
    // The second row was not reached.
    std::string log = Log();
    size_t first = log.find("DeleteDocument URL: ");
    ASSERT_NE(std::string::npos, first);
    EXPECT_EQ(std::string::npos, log.find("DeleteDocument URL: ", first + 1));
    EXPECT_LE(Deletes().size(), 1u);
    EXPECT_EQ(2u, RecordedLinks().size());
    EXPECT_NE(std::string::npos,
              log.find("TEgaisGarbageRemoverJob \r\n(EQorJobAbort - \"Thread were stopped or "
                       "terminated\")"));
}

}  // namespace
