/*
 * Tests the incoming-document reader. They cover how a kind selection becomes an XPath over the
 * UTM's list, which addresses a reader picks and in what order, and when the list counts as news.
 * They also cover what one run does with recorded, oversized, failing and stored documents.
 * TTestReader answers as its public fields tell it (Result, Raise, RaiseAt, LastAt) and records
 * what reached Handle and Recorded. TTestJob runs whatever Body holds, so every reading goes
 * through Job.Perform. The fixture refreshes the fake UTM's list, reads it, and then checks the
 * UTM's request log, the short-message rows written inside each document's transaction, the
 * recorded links and today's archive folder.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "IncomingDocuments.h"
#include "UtmJobEnv.h"
#include "uEgaisXml.h"
#include "uIncomingReader.h"
#include "uQorJob.h"

namespace fs = std::filesystem;

namespace {

using utmtest::UtmJobEnv;

// A job whose run is whatever the test gives it.
class TTestJob : public TQorJob {
public:
    const char* ClassName() const override { return "TTestJob"; }
    void DoJob() override { Body(); }
    // Body starts as an empty lambda, so Perform on a job no test has set up does nothing.
    std::function<void()> Body = [] {};
};

// A reader of the kind "Test" that writes one row per document in the document's
// transaction and answers as it is told.
class TTestReader : public TIncomingReader {
public:
    // The kind is fixed here to "Test", so the tests only change the fallback kinds, ordering and
    // reply ids of FSelection.
    explicit TTestReader(TQorJob& job) : TIncomingReader(job) { FSelection.Kinds = {"Test"}; }

    TIncomingSelection Selection() const override { return FSelection; }
    // The url is pushed before anything else, so Handled also lists documents whose handling
    // throws afterwards. The row goes through the caller's transaction, so the tests can see from
    // Rows whether a failure or a non-storing result undid it.
    THandled Handle(const TIncomingDocument& doc, TDbTransaction& tx) override {
        Handled.push_back(doc.Url);
        tx.Run(
            "INSERT INTO S_P_RMK_SHORT_MESSAGES (SENDER, RECEIVER, SHORT_MESSAGE, "
            "MESSAGE_STATE) VALUES ('test', 'test', :TEXT, 0)",
            {{"TEXT", doc.Url}});
        // Raise fires only after the row is written, which lets a test check that a failure after
        // writing still leaves no row.
        if (Raise && doc.Url == RaiseAt) Raise();
        // LastAt wins over Result: at that url Handle answers Last whatever Result holds.
        return doc.Url == LastAt ? THandled::Last : Result;
    }
    // Errors of the kind std::logic_error end the run; all others skip the document.
    TOnError OnError(const std::exception& e) const override {
        // The cast looks at the dynamic type, so any subclass of std::logic_error also ends the
        // run.
        return dynamic_cast<const std::logic_error*>(&e) ? TOnError::EndRun
                                                         : TOnError::SkipDocument;
    }
    void Recorded(const std::string& url) override { RecordedUrls.push_back(url); }

    TIncomingSelection FSelection;
    THandled Result = THandled::Stored;
    std::function<void()> Raise;
    std::string RaiseAt, LastAt;
    std::vector<std::string> Handled, RecordedUrls;
};

class IncomingReader : public UtmJobEnv {
protected:
    void SetUp() override {
        UtmJobEnv::SetUp();
        // A limit of ten minutes (the limit is in milliseconds) keeps the time limit out of every
        // test here.
        Job.SetLimitJobRunningTime(600000);
    }
    // Reads the whole list with the reader as one run of the job.
    void ReadAll(TTestReader& reader) {
        // The list is refreshed first because Read throws EQorJobException when there is none.
        // lastLook is local, so each call reads the whole list.
        RefreshList();
        TDateTime lastLook;
        const TIncomingList list = TIncomingList::Read(lastLook, "no list");
        // The lambda captures list and reader by reference; this is fine because Perform runs the
        // body before ReadAll returns.
        Job.Body = [&] { reader.ReadFrom(list); };
        Job.Perform();
    }
    // Counts the fake UTM's "GET <path>" lines for the url's path from "/opt/" on. The url must
    // contain "/opt/", or find gives npos and substr throws std::out_of_range.
    int Gets(const std::string& url) const {
        auto requests = Utm.Requests();
        return int(
            std::count(requests.begin(), requests.end(), "GET " + url.substr(url.find("/opt/"))));
    }
    // Joins SHORT_MESSAGE in ID order with a newline after each, so one row for url u gives "u\n"
    // and no rows give "".
    static std::string Rows() {
        std::string out;
        for (TQueryPtr q =
                 qortest::Query("SELECT SHORT_MESSAGE FROM S_P_RMK_SHORT_MESSAGES ORDER BY ID");
             !q->Eof(); q->Next())
            out += q->Field(0).AsString() + "\n";
        return out;
    }
    // Builds Home/YYYY/MM/DD for today. A four-digit year fills ten characters plus the
    // terminator, well inside the 16-byte buffer.
    fs::path DayFolder() const {
        const TDateTimeParts today = DecodeDateTime(Now());
        char day[16];
        std::snprintf(day, sizeof day, "%04d/%02d/%02d", today.Year, today.Month, today.Day);
        return Folders.Home() / day;
    }
    // Looks for the file name XmlFileName gives the url in today's folder. With the error_code
    // overload, a bad path yields false instead of an exception.
    bool Archived(const std::string& url) const {
        std::error_code ec;  // a name too long for the file system was never archived
        return fs::exists(DayFolder() / TQorJob::XmlFileName(url), ec);
    }

    TTestJob Job;
};

// The case table shows that a kind matches without regard to letter case, only where it stands
// right before the number's "/". So "Ticket" also catches WayBillTicket/8, while "WayBill_v"
// catches nothing and "WayBill" catches only 5. An attribute keeps only urls that carry it, an
// empty kind list selects nothing, and the <other> element never counts.
TEST(KindSelection, MatchesItsKindsInAnyLetterCaseAndNoOtherKind) {
    const TXmlDocument list = LoadXmlFrom(
        "<A><url>http://u/opt/out/WayBill_v4/1</url>"
        "<url>http://u/opt/out/WAYBILL_V4/2</url>"
        "<url>http://u/opt/out/waybill_v4/3</url>"
        "<url>http://u/opt/out/WayBill_v3/4</url>"
        "<url>http://u/opt/out/WayBill/5</url>"
        "<url replyId=\"r\">http://u/opt/out/Ticket/6</url>"
        "<url>http://u/opt/out/Ticket/7</url>"
        "<url replyId=\"r\">http://u/opt/out/WayBillTicket/8</url>"
        "<url>http://u/opt/out/It's\"odd/9</url>"
        "<other>http://u/opt/out/WayBill_v4/10</other></A>");
    struct Case {
        std::vector<std::string> Kinds;
        std::string Attribute;
        std::string Numbers;  // of the addresses selected, in list order
    };
    // Numbers are joined in list order, so "123" means urls 1, 2 and 3 and "68" means the two urls
    // that carry replyId.
    const Case cases[] = {
        {{"WayBill_v4"}, "", "123"},  {{"WAYBILL_V4"}, "", "123"},
        {{"WayBill"}, "", "5"},       {{"WayBill_v3", "WayBill"}, "", "45"},
        {{"Ticket"}, "", "678"},      {{"Ticket"}, "replyId", "68"},
        {{"WayBillTicket"}, "", "8"}, {{"It's\"odd"}, "", "9"},
        {{"WayBill_v"}, "", ""},      {{}, "", ""},
    };
    for (const Case& c : cases) {
        const std::string xpath = KindSelection(c.Kinds, c.Attribute);
        SCOPED_TRACE(xpath);
        std::string numbers;
        for (const TXmlNode& url : list.selectNodes(xpath))
            numbers += std::to_string(IncomingUrlNumber(url.text()));
        EXPECT_EQ(c.Numbers, numbers);
    }
}

// In kMixed the list order gives "304-14", where "x" reads as -1 and the trailing blank in "4 " is
// ignored. By number the result is "-14430", ascending and stable. The fallback kind is used only
// when "Test" finds nothing ("12" against "3").
TEST(IncomingReaderAddresses, ComeInListOrderOrByNumberAndFallBackWhenTheFirstFindsNone) {
    TTestJob job;
    TTestReader reader(job);
    struct Case {
        const char* List;
        std::vector<std::string> OrElse;
        bool ByNumber;
        std::string Numbers;
        std::vector<std::string> ReplyIds = {};
    };
    const char* const kMixed =
        "<A><url>u/opt/out/Test/30</url><url>u/opt/out/Test/4</url><url>u/opt/out/Test/x</url>"
        "<url>u/opt/out/Test/4 </url></A>";
    // Answers to queries: a test document and a ticket answer r1, another ticket r'2.
    const char* const kAnswers =
        "<A><url replyId=\"r1\">u/opt/out/Ticket/5</url><url>u/opt/out/Ticket/6</url>"
        "<url replyId=\"r1\">u/opt/out/Test/7</url><url replyId=\"r'2\">u/opt/out/Ticket/8</url>"
        "<url replyId=\"r1\">u/opt/out/Ticket/9</url></A>";
    const Case cases[] = {
        {kMixed, {}, false, "304-14"},
        {kMixed, {}, true, "-14430"},  // the two 4s keep the list's order
        {"<A><url>u/opt/out/Other/2</url><url>u/opt/out/Other/1</url></A>", {"Other"}, true, "12"},
        {"<A><url>u/opt/out/Other/2</url><url>u/opt/out/Test/3</url></A>", {"Other"}, false, "3"},
        {"<A><url>u/opt/out/Other/2</url></A>", {}, false, ""},
        // The kind's documents first; then for each id its first answer, once only.
        {kAnswers, {}, false, "7", {"r1"}},
        {kAnswers, {}, false, "78", {"r'2", "r1", "r'2"}},
        {kAnswers, {}, false, "7", {"none", "r2"}},
        {"<A><url replyId=\"r1\">u/opt/out/Ticket/5</url></A>", {}, false, "5", {"r1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.List);
        reader.FSelection.OrElseKinds = c.OrElse;
        reader.FSelection.ByNumber = c.ByNumber;
        reader.FSelection.ReplyIds = c.ReplyIds;
        std::string numbers;
        // The list is built straight from parsed XML, so no UTM is involved. One reader serves
        // every case, which is why all three selection fields are reset on each pass.
        for (const TXmlNode& url : reader.Addresses(TIncomingList(LoadXmlFrom(c.List))))
            numbers += std::to_string(IncomingUrlNumber(url.text()));
        EXPECT_EQ(c.Numbers, numbers);
    }
}

TEST_F(IncomingReader, TheListIsReadOnlyWhenItHasNewsSinceTheJobsLastLook) {
    TDateTime lastLook;
    // With no list in the buffer, Read throws while News only returns an empty optional and logs
    // its first message.
    EXPECT_THROW(TIncomingList::Read(lastLook, "no list yet"), EQorJobException);
    EXPECT_FALSE(TIncomingList::News(lastLook, {"nothing new here", "no list yet"}));
    EXPECT_NE(std::string::npos, Log().find("nothing new here"));

    const std::string url = Utm.PlaceIncoming("Test", "<a/>");
    RefreshList();
    std::optional<TIncomingList> list = TIncomingList::News(lastLook, {"nothing new here", ""});
    ASSERT_TRUE(list);
    // News moves lastLook to the buffer's news moment, which is why the same call at the end finds
    // nothing new.
    EXPECT_EQ(UTMBuffer()->LastNewsMoment(), lastLook);
    EXPECT_EQ(url, list->Xml().selectSingleNode("//url").text());
    EXPECT_FALSE(TIncomingList::News(lastLook, {"", ""}));
}

// Every incoming job of every cycle that finds the list unchanged says so: a line at
// error level would fill the log of a service that runs well, so it is a debug line, and
// a run with a document in it leaves no error line either.
TEST_F(IncomingReader, RunsThatFindNoNewsLeaveADebugLineAndNoErrorLine) {
    // This must equal the reader's log line character for character, since the lines are counted
    // below.
    const std::string noNews = "TTestJob: Нет новых документов. Завершаем работу.";
    TTestReader reader(Job);
    TDateTime lastLook;
    // lastLook lives outside the body, so each Perform compares the list with the moment the
    // previous run saw.
    Job.Body = [&] {
        const std::optional<TIncomingList> list =
            TIncomingList::News(lastLook, {noNews, "Не удалось прочитать входящие документы УТМ"});
        if (list) reader.ReadFrom(*list);
    };
    const std::string url = Utm.PlaceIncoming("Test", "<a/>");
    RefreshList();
    Job.Perform();
    ASSERT_EQ(std::vector<std::string>{url}, reader.Handled);
    // The list is refreshed with no new document. This run and the next each find no news, which
    // makes the two lines expected below.
    RefreshList();  // the same list again: no news
    Job.Perform();
    Job.Perform();

    std::istringstream log(Log());
    int noNewsLines = 0;
    for (std::string line; std::getline(log, line);) {
        // Every line is checked for error level, including those of the run that handled the
        // document.
        EXPECT_EQ(std::string::npos, line.find("] error ")) << line;
        if (line.find(noNews) == std::string::npos) continue;
        ++noNewsLines;
        EXPECT_NE(std::string::npos, line.find("] debug ")) << line;
    }
    EXPECT_EQ(2, noNewsLines) << Log();
    EXPECT_EQ(std::vector<std::string>{url}, reader.Handled);
}

// urls[1] is recorded beforehand, so it goes to Recorded, not Handle, and is never fetched. At
// urls[2] Handle answers Last, so reading stops there and urls[3] is never fetched. The Last
// answer also leaves neither a row nor a link for urls[2], and the "Other" document is never
// handled.
TEST_F(IncomingReader, RecordedAddressesArePassedOverAndHandleCanEndTheReading) {
    TTestReader reader(Job);
    std::vector<std::string> urls;
    for (int i = 0; i < 4; ++i) urls.push_back(Utm.PlaceIncoming("Test", "<a/>"));
    Utm.PlaceIncoming("Other", "<a/>");
    RecordOldLink(urls[1]);
    reader.LastAt = urls[2];
    ReadAll(reader);
    EXPECT_EQ((std::vector<std::string>{urls[0], urls[2]}), reader.Handled);
    EXPECT_EQ(std::vector<std::string>{urls[1]}, reader.RecordedUrls);
    EXPECT_EQ(0, Gets(urls[1]));
    EXPECT_EQ(0, Gets(urls[3]));  // the reading ended at the one before
    EXPECT_EQ(urls[0] + "\n", Rows());
    EXPECT_EQ((std::vector<std::string>{urls[0], urls[1]}), RecordedLinks());
}

TEST_F(IncomingReader, ADocumentOverTheSizeLimitStaysInTheUtmWithAnErrorLine) {
    SetSettingProperty("MaxDocumentSizeMb", "1");
    // The body is 2 << 20 = 2 097 152 characters, twice the 1 MB limit, so fetching it raises
    // EHttpAnswerTooLarge. Nothing is recorded, so the document stays in the UTM, and the small
    // one after it is still read.
    const std::string big = Utm.PlaceIncoming("Test", "<a>" + std::string(2 << 20, 'x') + "</a>");
    const std::string small = Utm.PlaceIncoming("Test", "<b/>");
    TTestReader reader(Job);
    ReadAll(reader);
    EXPECT_EQ(std::vector<std::string>{small}, reader.Handled);
    EXPECT_EQ(std::vector<std::string>{small}, RecordedLinks());
    EXPECT_NE(std::string::npos, Log().find("] error root  - TTestJob: документ " + big +
                                            " не принят\r\n(EHttpAnswerTooLarge"))
        << Log();
}

// Skipping cases log "не принят" for the first document and still store the second. Ending cases
// throw out of the run, never fetch the second, and leave no row or link, not even the first
// document's row.
TEST_F(IncomingReader, AnErrorSkipsOneDocumentOrEndsTheRunAsThePolicySays) {
    struct Case {
        const char* Name;
        std::string FirstBody;
        std::function<void()> Raise;
        bool Skips;
    };
    const Case cases[] = {
        {"an error the reader lets pass", "<a/>", [] { throw EQorJobException("broken one"); },
         true},
        {"a document that is not XML", incomingdocs::UnclosedEnvelopeBroken(), {}, true},
        {"an error the reader ends the run with", "<a/>", [] { throw std::logic_error("stop"); },
         false},
        {"the job's abort", "<a/>", [] { throw EQorJobAbort("limit"); }, false},
        {"a lost connection", "<a/>",
         [] {
             throw EDbProviderException(
                 "Unable to complete network request; error that precludes successful execution "
                 "of subsequent statements; Failed to establish a connection");
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case starts with an empty fake UTM, buffer and tables, so its two documents are the
        // only ones listed.
        Utm.Reset();
        InitUTMBuffer();
        qortest::Exec("DELETE FROM S_EGAIS_UTM_LINKS");
        qortest::Exec("DELETE FROM S_P_RMK_SHORT_MESSAGES");
        const std::string first = Utm.PlaceIncoming("Test", c.FirstBody);
        const std::string second = Utm.PlaceIncoming("Test", "<b/>");
        TTestReader reader(Job);
        reader.Raise = c.Raise;
        reader.RaiseAt = first;
        // The search starts at this case's part of the log, since earlier cases wrote the same
        // phrase, possibly for the same url.
        const size_t iLogFrom = Log().size();
        if (c.Skips) {
            ReadAll(reader);
            EXPECT_NE(
                std::string::npos,
                Log().find("] error root  - TTestJob: документ " + first + " не принят", iLogFrom));
            EXPECT_EQ(second + "\n", Rows());
            EXPECT_EQ(std::vector<std::string>{second}, RecordedLinks());
        } else {
            EXPECT_ANY_THROW(ReadAll(reader));
            EXPECT_EQ(0, Gets(second));
            EXPECT_EQ("", Rows());
            EXPECT_TRUE(RecordedLinks().empty());
        }
    }
}

// Stored keeps the row, the link and the archive copy. Noted keeps only the row, and Kept keeps
// nothing. A throw after writing, a failed mark or a failed archive undoes all three together.
TEST_F(IncomingReader, AStoredDocumentsRowsArchiveAndMarkAreKeptTogetherOrNotAtAll) {
    struct Case {
        const char* Name;
        THandled Result;
        bool Raise, BlockArchive, LongUrl;
        bool Kept, Marked;  // afterwards: the row, the link (and the archive copy)
    };
    const Case cases[] = {
        {"stored", THandled::Stored, false, false, false, true, true},
        {"noted", THandled::Noted, false, false, false, true, false},
        {"kept", THandled::Kept, false, false, false, false, false},
        {"Handle fails after writing", THandled::Stored, true, false, false, false, false},
        {"the mark fails", THandled::Stored, false, false, true, false, false},
        {"the archive fails", THandled::Stored, false, true, false, false, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        qortest::Exec("DELETE FROM S_EGAIS_UTM_LINKS");
        qortest::Exec("DELETE FROM S_P_RMK_SHORT_MESSAGES");
        // 300 'T's make a link longer than the links table takes, so marking fails. The counter n
        // gives each case its own url.
        const std::string url = "http://127.0.0.1/opt/out/" +
                                std::string(c.LongUrl ? 300 : 4, 'T') + "/" + std::to_string(++n);
        TTestReader reader(Job);
        reader.Result = c.Result;
        reader.RaiseAt = url;
        if (c.Raise) reader.Raise = [] { throw EQorJobException("after the row"); };
        // Two levels above the day folder is the year folder.
        const fs::path year = DayFolder().parent_path().parent_path();
        if (c.BlockArchive) {
            // A file put where the year folder goes makes the day folder impossible to create, so
            // archiving fails.
            fs::remove_all(year);
            std::ofstream(year) << "not a folder";
        }
        // Take gets the url, an empty node and an already parsed body, so neither the list nor a
        // UTM request is involved.
        Job.Body = [&] { reader.Take({url, TXmlNode(), LoadXmlFrom("<a>" + url + "</a>")}); };
        if (c.Raise || c.BlockArchive || c.LongUrl)
            EXPECT_ANY_THROW(Job.Perform());
        else
            EXPECT_NO_THROW(Job.Perform());
        // The blocking file is removed so later cases can archive and Archived can look in the
        // folder again.
        if (c.BlockArchive) fs::remove(year);
        EXPECT_EQ(c.Kept ? url + "\n" : "", Rows());
        EXPECT_EQ(c.Marked ? std::vector<std::string>{url} : std::vector<std::string>{},
                  RecordedLinks());
        EXPECT_EQ(c.Marked, Archived(url));
    }
}

}  // namespace
