// The status snapshot as the source takes it from a database, the UTM emulator, the
// certificate store and the record of job runs; what it says when the UTM or the
// database is gone; and how seldom it asks them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <vector>

#include "DbQueries.h"
#include "EmulatedUtm.h"
#include "FbTestDb.h"
#include "TestCerts.h"
#include "TestSupport.h"
#include "uClosedRequests.h"
#include "uCommon.h"
#include "uDateTime.h"
#include "uDbProvider.h"
#include "uHttpClient.h"
#include "uJobRuns.h"
#include "uRequestStore.h"
#include "uStatusSource.h"
#include "uUtm.h"

namespace {

using namespace std::chrono_literals;

// Ages given to AddRequest, AddReply and AddClosing are in seconds; moments in the snapshot are in
// milliseconds.
constexpr int64_t kHour = 3600;
constexpr int64_t kDayMs = 86400000;
constexpr int64_t kLongPeriodMs = 3600000;  // no second reading within a test
// A run that ended with this text is reported as stopped and not as failed, as the CRPT job check
// below shows.
const char* const kStoppedRun = "EQorJobAbort: Thread were stopped or terminated";

// Milliseconds since the epoch by the system clock, the same scale as the snapshot's moments.
int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The age is passed negated to DATEADD, so the row's LAST_MODIFIED lies ageSeconds before the
// database's current time.
void AddRequest(int64_t id, int type, const TVariant& flag, int64_t ageSeconds) {
    qortest::Exec(
        "INSERT INTO S_EGAIS_REQUEST (ID, REQUEST_TYPE, COMPLETE_FLAG, LAST_MODIFIED) "
        "VALUES (:ID, :TYPE, :FLAG, DATEADD(SECOND, :AGE, CURRENT_TIMESTAMP))",
        {{"ID", id}, {"TYPE", type}, {"FLAG", flag}, {"AGE", -ageSeconds}});
}

// REPLY_TIME is placed ageSeconds in the past in the same way.
void AddReply(int replyType, int64_t requestId, int code, const std::string& text,
              int64_t ageSeconds) {
    qortest::Exec(
        "INSERT INTO S_EGAIS_REPLY (REPLY_TYPE, REQUEST_ID, RESULT_CODE, ERROR_DESCRIPTION, "
        "REPLY_TIME) VALUES (:RT, :ID, :CODE, :TEXT, DATEADD(SECOND, :AGE, CURRENT_TIMESTAMP))",
        {{"RT", replyType},
         {"ID", requestId},
         {"CODE", code},
         {"TEXT", text},
         {"AGE", -ageSeconds}});
}

// The closing the service writes on a request it closes: its moment and result.
void AddClosing(int64_t requestId, int result, int64_t ageSeconds) {
    // Only rows given a closing here, or through CompleteRequest, count as closed by the service.
    // Request 207 has flag 1 but no closing, and it appears in no closed count.
    qortest::Exec(
        "UPDATE S_EGAIS_REQUEST SET QOR_CLOSE_TIME = DATEADD(SECOND, :AGE, CURRENT_TIMESTAMP), "
        "QOR_CLOSE_RESULT = :RESULT WHERE ID = :ID",
        {{"ID", requestId}, {"RESULT", result}, {"AGE", -ageSeconds}});
}

// Gives "type:count " for each open group in the snapshot's order, with a trailing space; for
// example "6:2 8:1 ".
std::string OpenText(const TQueueFacts& q) {
    std::string s;
    for (const TOpenRequests& o : q.Open)
        s += std::to_string(o.Type) + ":" + std::to_string(o.Count) + " ";
    return s;
}

// Gives "type result count; " for each group; for example "6 sent 3; ".
std::string ClosedText(const std::vector<TClosedRequests>& closed) {
    std::string s;
    for (const TClosedRequests& c : closed)
        s += std::to_string(c.Type) + " " + c.Result + " " + std::to_string(c.Count) + "; ";
    return s;
}

// The words come in a fixed order, so one string covers every flag; for example "enabled ran ended
// failed: EDbError: boom".
std::string JobText(const TJobFacts& j) {
    return std::string(j.Enabled ? "enabled" : "disabled") + (j.LastStartMs ? " ran" : "") +
           (j.LastEndMs ? " ended" : "") + (j.Running ? " running" : "") +
           (j.Stopped ? " stopped" : "") + (j.Error.empty() ? "" : " failed: " + j.Error);
}

// An unset Valid prints "?", so unknown validity can be told apart from invalid.
std::string CertText(const TUtmCertificate& c) {
    return c.Kind + " " + (c.Valid ? (*c.Valid ? "valid" : "invalid") : "?") + " " +
           std::to_string(c.ExpiresMs);
}

// Counts exact matches only, so "GET /opt/in" does not match a request with a longer path.
int Occurrences(const std::vector<std::string>& requests, const std::string& request) {
    return int(std::count(requests.begin(), requests.end(), request));
}

class StatusSourceTest : public ::testing::Test {
protected:
    // Job runs, closed counts and settings are shared by the whole process, so they are cleared
    // before each test. CYCLE_TIME is the value the snapshot reports as CycleMs.
    StatusSourceTest() {
        ClearJobRuns();
        ResetClosedRequestCounts();
        InitUTMBuffer();
        SetSettingProperty("CYCLE_TIME", "30000");
    }
    // The same shared state is cleared again, so the next test starts from nothing.
    ~StatusSourceTest() override {
        DoneUTMBuffer();
        ClearSettings();
        ClearJobRuns();
        ResetClosedRequestCounts();
    }

    // With the default one-hour periods, every Snapshot within a test reuses the first reading. A
    // period of 0 makes the source read again on each call, as the later tests rely on.
    static TStatusSourceOptions Options(int64_t databaseMs = kLongPeriodMs,
                                        int64_t utmMs = kLongPeriodMs) {
        TStatusSourceOptions options;
        // Each pair is a job name and whether it is enabled. The snapshot lists exactly these
        // five, in this order, so TRetiredJob's recorded start appears nowhere.
        options.Jobs = [] {
            return std::vector<std::pair<std::string, bool>>{{"TEgaisRefreshJob", true},
                                                             {"TEgaisOutGoingWayBillJob", true},
                                                             {"TCRPTKeyJob", true},
                                                             {"TIncomingTicketJob", true},
                                                             {"TSendCardMovingJob", false}};
        };
        options.DatabaseRefreshMs = databaseMs;
        options.UtmRefreshMs = utmMs;
        return options;
    }

    qortest::ProgramFolders Folders;
    qortest::TestStore Store{qortest::KeyKind::Rsa};
    qortest::ProviderDb Db{qortest::FbLocation::Embedded};
    qortest::EmulatedUtm Utm;
};

// Every part of the snapshot from a database holding open, closed and failed requests of
// several types, a CRPT row with a token and open card requests, and a UTM whose version,
// key validity and expiry are set.
TEST_F(StatusSourceTest, ReadsTheFactsOfEveryPart) {
    AddRequest(101, 6, TVariant(), 1 * kHour);
    AddRequest(102, 6, 0, 60);
    // The request has a failed closing but no flag now, so it counts as open and does not count as
    // a failure or as closed.
    AddRequest(103, 8, TVariant(), 600);  // reopened: its earlier failure is no failure now
    AddReply(8, 103, -1, "старая ошибка", 2 * kHour);
    AddClosing(103, -1, 2 * kHour);
    AddRequest(104, 38, TVariant(), 2 * kHour);
    AddRequest(105, 38, 2, 30);
    AddRequest(201, 6, 1, 3 * kHour);
    AddReply(6, 201, 1, "Документ успешно отправлен", 1 * kHour);
    AddClosing(201, 1, 1 * kHour);
    // The closing result decides the count: 202 is counted as sent although a later reply has code
    // -1.
    AddRequest(202, 6, 1, 3 * kHour);  // sent, then refused by EGAIS's ticket
    AddReply(6, 202, 1, "Документ успешно отправлен", kHour / 2);
    AddClosing(202, 1, kHour / 2);
    AddReply(16, 202, -1, "Rejected", 600);
    AddRequest(203, 8, 1, 3 * kHour);
    AddReply(8, 203, -1, "Ошибка <b>разбора</b>\nстрока 2", 2 * kHour);
    AddClosing(203, -1, 2 * kHour);
    AddRequest(204, 8, 1, 3 * 24 * kHour);
    AddReply(8, 204, -1, "давняя ошибка", 2 * 24 * kHour);
    AddClosing(204, -1, 2 * 24 * kHour);
    AddRequest(205, 50, 1, 3 * kHour);
    // The reply code is 3 but the closing result is 1, so 205 counts as sent under type 50.
    AddReply(50, 205, 3, "Ошибок нет", 300);
    AddClosing(205, 1, 300);
    // Closed 25 hours ago, outside the last day, so it is left out of ClosedLastDay.
    AddRequest(206, 6, 1, 26 * kHour);
    AddReply(6, 206, 1, "вчера", 25 * kHour);
    AddClosing(206, 1, 25 * kHour);
    AddRequest(207, 10, 1, 1 * kHour);  // closed by the back office itself, not the service
    qortest::Exec(
        "INSERT INTO QOR_SCHEMA_HISTORY (SCRIPT_NAME, SCRIPT_HASH, PROGRAM_VERSION) "
        "VALUES ('170_status_indexes.sql', 'h', '1.1.8.10')");
    qortest::Exec(
        "INSERT INTO S_CHESTNII_ZNAK (THUMBPRINT, CERT_PIN, TOKEN, LIFE_TOKEN) "
        "VALUES ('A1B2', 'QE1:6B6A', 'the-token', :LIFE)",
        {{"LIFE", IncSecond(Now(), kHour)}});
    // A row with no token lifetime; its ExpiresMs is expected to be 0.
    qortest::Exec("INSERT INTO S_CHESTNII_ZNAK (THUMBPRINT) VALUES ('C3D4')");

    // Closings through the request store: counted once committed, never when rolled back.
    AddRequest(301, 6, TVariant(), 10);
    AddRequest(302, 8, TVariant(), 10);
    AddRequest(303, 9, TVariant(), 10);
    FreeDbProvider();
    {
        TDbTransaction tx;
        // Requests closed through the request store count in ClosedSinceStart only once the
        // transaction commits.
        CompleteRequest(tx, 301, TRequestResult::Sent);
        CompleteRequest(tx, 302, TRequestResult::Failed);
        tx.Commit();
    }
    {
        TDbTransaction tx;
        CompleteRequest(tx, 303, TRequestResult::Sent);
        // The rolled-back closing leaves 303 open, giving the "9:1" group.
        tx.Rollback();
    }
    FreeDbProvider();

    RecordJobStart("TEgaisRefreshJob");
    RecordJobEnd("TEgaisRefreshJob", "");
    RecordJobStart("TEgaisOutGoingWayBillJob");
    RecordJobEnd("TEgaisOutGoingWayBillJob", "EDbError: boom");
    RecordJobStart("TCRPTKeyJob");
    RecordJobEnd("TCRPTKeyJob", kStoppedRun);
    RecordJobStart("TIncomingTicketJob");
    RecordJobStart("TRetiredJob");

    Utm.SetInfo({"4.2.1", false, "2027-03-01 12:00:00 +0300", "2028-01-01 00:00:00 +0300"});
    Utm.PlaceIncoming("Ticket", "<t/>");
    Utm.PlaceIncoming("WayBill_v4", "<w/>");
    THttpClient http;
    // The buffer refresh takes the two documents placed above; a source without ReadOutList does
    // not ask /opt/out itself, and WaitingOut is expected to be 2.
    ASSERT_EQ(200, UTMBuffer()->Refresh(http));
    // The one query posted to /opt/in is what WaitingIn is expected to count.
    http.PostFile(Utm.BaseUrl() + "/opt/in/QueryFormF1", "xml_file", "q.xml",
                  qortest::ExpectedDocument("query_form_a.xml"));
    qortest::CertSpec spec;
    spec.Subject = {{"C", "RU"}, {"O", "ООО Ромашка"}, {"CN", "ООО Ромашка"}};
    spec.ToDays = 100;
    const std::string thumbprint = Store.Add("romashka", qortest::KeyKind::Rsa, spec, "1234");

    // before and after bracket the snapshot, so TakenMs must fall between them.
    const int64_t before = NowMs();
    TStatusSource source(Options());
    const TStatusSnapshot s = source.Snapshot();
    const int64_t after = NowMs();

    struct TCheck {
        const char* What;
        std::string Actual, Expected;
    };
    // Expected values traced from the rows above. For open type 6, 101 (1 h) and 102 (60 s) give
    // "6:2" and "11", since only 101 waited over 10 and over 30 minutes. Type 9 holds only 303, 10
    // s old, so "00". For type 38, 104 (2 h) and 105 (30 s) give "11". For type 6 sent in the last
    // day, 201, 202 and 301 give 3; 206 is too old.
    const TCheck checks[] = {
        {"service version", s.Service.Version, QOREGAIS_VERSION},
        {"service pid", std::to_string(s.Service.Pid), std::to_string(getpid())},
        {"service cycle", std::to_string(s.Service.CycleMs), "30000"},
        {"job names", std::to_string(s.Service.Jobs.size()), "5"},
        {"refresh job", JobText(s.Service.Jobs.at(0)), "enabled ran ended"},
        {"waybill job", JobText(s.Service.Jobs.at(1)), "enabled ran ended failed: EDbError: boom"},
        {"CRPT job", JobText(s.Service.Jobs.at(2)), "enabled ran ended stopped"},
        {"ticket job", JobText(s.Service.Jobs.at(3)), "enabled ran running"},
        {"card job", JobText(s.Service.Jobs.at(4)), "disabled"},
        {"database", std::to_string(s.Database.State.Known && s.Database.Up), "1"},
        {"database down since", std::to_string(s.Database.DownSinceMs), "0"},
        {"last script", s.Database.LastScript + " " + s.Database.LastScriptVersion,
         "170_status_indexes.sql 1.1.8.10"},
        {"queue", std::to_string(s.Queue.State.Known), "1"},
        {"open", OpenText(s.Queue), "6:2 8:1 9:1 38:2 "},
        {"waited over 10 and 30 minutes",
         std::to_string(s.Queue.Open.at(0).Over10Minutes) +
             std::to_string(s.Queue.Open.at(0).Over30Minutes) + " " +
             std::to_string(s.Queue.Open.at(2).Over10Minutes) +
             std::to_string(s.Queue.Open.at(2).Over30Minutes) + " " +
             std::to_string(s.Queue.Open.at(3).Over10Minutes) +
             std::to_string(s.Queue.Open.at(3).Over30Minutes),
         "11 00 11"},
        // 301 and 302 closed through the request store, 303's closing rolled back.
        {"closed last day", ClosedText(s.Queue.ClosedLastDay), "6 sent 3; 8 failed 2; 50 sent 1; "},
        {"closed since start", ClosedText(s.Queue.ClosedSinceStart), "6 sent 1; 8 failed 1; "},
        {"failures", std::to_string(s.Queue.LastFailures.size()), "2"},
        {"newest failure",
         std::to_string(s.Queue.LastFailures.at(0).Id) + " " +
             std::to_string(s.Queue.LastFailures.at(0).Type) + " " +
             s.Queue.LastFailures.at(0).ErrorDescription,
         "203 8 Ошибка <b>разбора</b>\nстрока 2"},
        {"older failure", std::to_string(s.Queue.LastFailures.at(1).Id), "204"},
        {"card sync",
         std::to_string(s.CardSync.State.Known) + " " + std::to_string(s.CardSync.Open), "1 2"},
        {"tokens",
         std::to_string(s.Crpt.TokensState.Known) + " " + std::to_string(s.Crpt.Tokens.size()),
         "1 2"},
        {"token thumbprints", s.Crpt.Tokens.at(0).Thumbprint + " " + s.Crpt.Tokens.at(1).Thumbprint,
         "A1B2 C3D4"},
        {"no token kept", std::to_string(s.Crpt.Tokens.at(1).ExpiresMs), "0"},
        {"store",
         std::to_string(s.Crpt.CertificatesState.Known) + " " +
             std::to_string(s.Crpt.Certificates.size()),
         "1 1"},
        {"store certificate",
         s.Crpt.Certificates.at(0).Thumbprint + " " + s.Crpt.Certificates.at(0).Owner,
         thumbprint + " ООО Ромашка"},
        {"UTM",
         std::to_string(s.Utm.State.Known) + " " + std::to_string(s.Utm.Up) + " " +
             std::to_string(s.Utm.DownSinceMs) + " " + s.Utm.Error,
         "1 1 0 "},
        {"UTM url", s.Utm.Url, Utm.BaseUrl()},
        {"UTM version", s.Utm.Version, "4.2.1"},
        {"UTM keys",
         std::to_string(s.Utm.CertificatesState.Known) + " " +
             std::to_string(s.Utm.Certificates.size()),
         "1 2"},
        {"UTM rsa", CertText(s.Utm.Certificates.at(0)), "rsa invalid 1803891600000"},
        {"UTM gost", CertText(s.Utm.Certificates.at(1)), "gost ? 1830286800000"},
        {"waiting in /opt/out", std::to_string(s.Utm.WaitingOut.value_or(-1)), "2"},
        {"waiting in /opt/in", std::to_string(s.Utm.WaitingIn.value_or(-1)), "1"},
    };
    // Each failing check names its part through What.
    for (const TCheck& c : checks) EXPECT_EQ(c.Actual, c.Expected) << c.What;

    // Moments and ages, to the minute that a slow machine may take.
    EXPECT_GE(s.TakenMs, before);
    EXPECT_LE(s.TakenMs, after);
    // The start moment is only bounded: within a day before the snapshot.
    EXPECT_GT(s.Service.StartedMs, before - kDayMs);
    EXPECT_LE(s.Service.StartedMs, before);
    EXPECT_NEAR(s.Queue.Open.at(0).OldestAgeSeconds, 1 * kHour, 60);
    EXPECT_NEAR(s.Queue.Open.at(3).OldestAgeSeconds, 2 * kHour, 60);
    EXPECT_NEAR(s.CardSync.OldestAgeSeconds, 2 * kHour, 60);
    // 203 was closed 2 hours back and 204 2 days back. The 60-second margin covers a slow machine.
    EXPECT_NEAR(s.Queue.LastFailures.at(0).ClosedMs, before - 2 * kHour * 1000, 60000);
    EXPECT_NEAR(s.Queue.LastFailures.at(1).ClosedMs, before - 2 * kDayMs, 60000);
    EXPECT_NEAR(s.Crpt.Tokens.at(0).ExpiresMs, before + kHour * 1000, 60000);
    EXPECT_NEAR(s.Crpt.Certificates.at(0).NotAfterMs, before + 100 * kDayMs, 60000);
    EXPECT_GE(s.Database.CheckedMs, before);
    EXPECT_GE(s.Utm.CheckedMs, before);
}

// A UTM that does not answer is down since the first failed look of the outage, with
// why; its keys are unknown, not zero. One that answers all but its key list is up, with
// the keys unknown.
TEST_F(StatusSourceTest, UtmDownLeavesItsKeysUnknownWithTheReason) {
    // A UTM period of 0 lets each Snapshot look again, while the database is read once.
    TStatusSource source(Options(kLongPeriodMs, 0));
    // The first look that begins after the change just made.
    auto nextLook = [&] {
        const int64_t changed = NowMs();
        TStatusSnapshot s;
        // Polls until a look that began after `changed`, giving up after 30 seconds. Without this,
        // the snapshot could still hold a look made before the fault was set.
        EXPECT_TRUE(qortest::WaitUntil(
            [&] {
                s = source.Snapshot();
                return s.Utm.CheckedMs > changed;
            },
            30s));
        return s;
    };
    TStatusSnapshot up = source.Snapshot();
    ASSERT_TRUE(up.Utm.Up);

    Utm.SetFault({fmDrop, 0, {}, -1, ""});
    const TStatusSnapshot down = nextLook();
    EXPECT_TRUE(down.Utm.State.Known);
    EXPECT_FALSE(down.Utm.Up);
    EXPECT_NE(down.Utm.Error.find("/opt/in"), std::string::npos) << down.Utm.Error;
    // Looks follow each other here: the outage began with one of those since the last seen up.
    EXPECT_GE(down.Utm.DownSinceMs, up.Utm.CheckedMs);
    EXPECT_LE(down.Utm.DownSinceMs, down.Utm.CheckedMs);
    // Keys are unknown with a reason, not an empty but known list.
    EXPECT_FALSE(down.Utm.CertificatesState.Known);
    EXPECT_FALSE(down.Utm.CertificatesState.Reason.empty());
    EXPECT_TRUE(down.Utm.Certificates.empty());
    EXPECT_EQ(down.Utm.Version, "");
    EXPECT_EQ(down.Utm.WaitingIn, std::nullopt);
    EXPECT_TRUE(down.Crpt.CertificatesState.Known) << "the store does not depend on the UTM";

    const TStatusSnapshot stillDown = nextLook();
    EXPECT_FALSE(stillDown.Utm.Up);
    // A second failed look keeps the moment of the first, so DownSinceMs marks the start of the
    // outage.
    EXPECT_EQ(stillDown.Utm.DownSinceMs, down.Utm.DownSinceMs);

    Utm.SetFault({fmStatus, 500, {}, -1, "GET /api/info/list"});
    const TStatusSnapshot keysFail = nextLook();
    EXPECT_TRUE(keysFail.Utm.Up);
    // A UTM that answers again clears DownSinceMs to 0.
    EXPECT_EQ(keysFail.Utm.DownSinceMs, 0);
    // No SetInfo in this test, so the version is the emulator's own.
    EXPECT_EQ(keysFail.Utm.Version, "4.2.0");
    EXPECT_FALSE(keysFail.Utm.CertificatesState.Known);
    // The reason carries the 500 status from the key list.
    EXPECT_NE(keysFail.Utm.CertificatesState.Reason.find("500"), std::string::npos)
        << keysFail.Utm.CertificatesState.Reason;
    EXPECT_TRUE(keysFail.Utm.Certificates.empty());

    Utm.Stop();
    const TStatusSnapshot stopped = nextLook();
    EXPECT_FALSE(stopped.Utm.Up);
    EXPECT_FALSE(stopped.Utm.Error.empty());
    EXPECT_FALSE(stopped.Utm.CertificatesState.Known);
}

// A database that cannot be reached leaves the database, the queue, the tokens and the
// card sync unknown with the reason, from the first failed reading on, until it answers.
TEST_F(StatusSourceTest, DatabaseGoneLeavesItsPartsUnknown) {
    AddRequest(101, 6, TVariant(), 60);
    qortest::Exec("INSERT INTO S_CHESTNII_ZNAK (THUMBPRINT) VALUES ('A1B2')");
    FreeDbProvider();
    // A database period of 0 makes each Snapshot read the database again.
    TStatusSource source(Options(0, kLongPeriodMs));
    ASSERT_TRUE(source.Snapshot().Database.Up);

    TDbParams gone = Db.Params();
    // A file that does not exist under the test's home folder, so the next connection fails.
    gone.DbName = (Folders.Home() / "gone.fdb").string();
    SetDbParams(gone);
    FreeDbProvider();
    const TStatusSnapshot down = source.Snapshot();
    EXPECT_FALSE(down.Database.State.Known);
    EXPECT_FALSE(down.Database.State.Reason.empty());
    EXPECT_FALSE(down.Database.Up);
    // On the first failed reading, DownSinceMs equals that reading's CheckedMs.
    EXPECT_EQ(down.Database.DownSinceMs, down.Database.CheckedMs);
    EXPECT_FALSE(down.Queue.State.Known);
    // Every part that depends on the database carries the database's own reason.
    EXPECT_EQ(down.Queue.State.Reason, down.Database.State.Reason);
    EXPECT_TRUE(down.Queue.Open.empty());
    EXPECT_TRUE(down.Queue.ClosedLastDay.empty());
    EXPECT_FALSE(down.Crpt.TokensState.Known);
    EXPECT_TRUE(down.Crpt.Tokens.empty());
    EXPECT_FALSE(down.CardSync.State.Known);
    EXPECT_TRUE(down.Utm.Up) << "the UTM does not depend on the database";

    const TStatusSnapshot stillDown = source.Snapshot();
    // Later failed readings keep the moment of the first.
    EXPECT_EQ(stillDown.Database.DownSinceMs, down.Database.DownSinceMs);

    SetDbParams(Db.Params());
    FreeDbProvider();
    const TStatusSnapshot back = source.Snapshot();
    EXPECT_TRUE(back.Database.State.Known);
    // A successful reading clears DownSinceMs to 0 and fills the parts again from the restored
    // database.
    EXPECT_EQ(back.Database.DownSinceMs, 0);
    EXPECT_EQ(OpenText(back.Queue), "6:1 ");
    EXPECT_EQ(back.Crpt.Tokens.size(), 1u);
}

// Callers within the database's period share one reading, and within the UTM's one
// look, however many they are; the service never asks the UTM for /opt/out, `--status`
// (ReadOutList) does.
TEST_F(StatusSourceTest, ReadsOncePerPeriodWhateverTheCallers) {
    AddRequest(101, 6, TVariant(), 60);
    FreeDbProvider();
    TStatusSource source(Options());
    std::vector<std::future<TStatusSnapshot>> callers;
    // Four callers at once must share one reading of each source, not start four.
    for (int i = 0; i < 4; ++i)
        callers.push_back(std::async(std::launch::async, [&] { return source.Snapshot(); }));
    std::vector<TStatusSnapshot> first;
    for (auto& c : callers) first.push_back(c.get());
    for (const TStatusSnapshot& s : first) {
        // The same CheckedMs on every result shows that they share the same reading.
        EXPECT_EQ(s.Database.CheckedMs, first[0].Database.CheckedMs);
        EXPECT_EQ(s.Utm.CheckedMs, first[0].Utm.CheckedMs);
        EXPECT_EQ(OpenText(s.Queue), "6:1 ");
    }

    AddRequest(102, 6, TVariant(), 1);
    FreeDbProvider();
    const TStatusSnapshot again = source.Snapshot();
    // Within the one-hour period, the row added after the first reading is not seen.
    EXPECT_EQ(again.Database.CheckedMs, first[0].Database.CheckedMs);
    EXPECT_EQ(OpenText(again.Queue), "6:1 ") << "the database was read again";
    const std::vector<std::string> asked = Utm.Requests();
    // Each of these requests was made once in all, by the four callers together.
    for (const char* request : {"GET /opt/in", "GET /info/version", "GET /api/info/list"})
        EXPECT_EQ(Occurrences(asked, request), 1) << request;
    EXPECT_EQ(Occurrences(asked, "GET /opt/out"), 0);

    // A source whose period has passed reads anew, and one for `--status` counts /opt/out
    // itself.
    Utm.PlaceIncoming("Ticket", "<t/>");
    // This source is built after 102 was added and reads the database anew, so it sees two open
    // type 6 requests.
    TStatusSourceOptions own = Options(0, kLongPeriodMs);
    own.ReadOutList = true;
    TStatusSource fresh(own);
    const TStatusSnapshot now = fresh.Snapshot();
    EXPECT_EQ(OpenText(now.Queue), "6:2 ");
    // Only the Ticket placed just above waits in /opt/out, so the count is 1, and it took exactly
    // one request to /opt/out.
    EXPECT_EQ(now.Utm.WaitingOut, 1);
    EXPECT_EQ(Occurrences(Utm.Requests(), "GET /opt/out"), 1);
}

}  // namespace
