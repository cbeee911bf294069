/*
 * Tests three things against an in-process UTM: the UTM addresses built from the settings, the
 * shared incoming list, and how THttpClient reuses connections. UtmUrls runs one assertion set per
 * settings case. UtmList wires TUTMBuffer to a clock the test moves, so that each refresh can be
 * checked for when it counts as news. A TcpRelay placed between client and emulator counts
 * accepted connections, so reuse can be seen from outside.
 */
#include <gtest/gtest.h>

#include <optional>

#include "TcpRelay.h"
#include "UtmEmulator.h"
#include "UtmJobEnv.h"
#include "uCommon.h"
#include "uHttpClient.h"
#include "uUtm.h"

namespace {

// An unset Address or Port leaves that setting absent, so the defaults apply. The cases below show
// the defaults are localhost and 8080.
struct UrlCase {
    std::optional<std::string> Address, Port;
    std::string Base;  // what every address begins with
};

class UtmUrls : public ::testing::TestWithParam<UrlCase> {
protected:
    // Settings are cleared before anything is written, so a case that leaves Port unset cannot
    // inherit the port of the case before it.
    void SetUp() override {
        ClearSettings();
        if (GetParam().Address) SetSettingProperty("UTM_ADDRESS", *GetParam().Address);
        if (GetParam().Port) SetSettingProperty("utm_port", *GetParam().Port);
    }
    void TearDown() override { ClearSettings(); }
};

TEST_P(UtmUrls, AllResourcesHangOffTheConfiguredHostAndPort) {
    const std::string& base = GetParam().Base;
    EXPECT_EQ(base + "/opt/out?refresh=true", IncomingDocsUrl(true));
    EXPECT_EQ(base + "/opt/out", IncomingDocsUrl(false));
    EXPECT_EQ(base + "/opt/in", OutGoingUrl());
    EXPECT_EQ(base + "/opt/in/Waybill_v4", OutGoingDocsUrlEx("Waybill_v4"));
    EXPECT_EQ(base + "/opt/in/WayBillAct", OutGoingDocsUrl(true));
    EXPECT_EQ(base + "/opt/in/WayBill", OutGoingDocsUrl(false));
    EXPECT_EQ(base + "/opt/in/QueryClients_v2", OutgoingPartnerUrl());
}

// The three cases are: both settings given, only the address given (so the port falls back to
// 8080), and neither given (so the host falls back to localhost as well).
INSTANTIATE_TEST_SUITE_P(
    Settings, UtmUrls,
    ::testing::Values(UrlCase{"utm.shop.local", "8081", "http://utm.shop.local:8081"},
                      UrlCase{"10.0.0.7", std::nullopt, "http://10.0.0.7:8080"},
                      UrlCase{std::nullopt, std::nullopt, "http://localhost:8080"}));

// The shared list against an in-process UTM, with a clock the test moves.
class UtmList : public ::testing::Test {
protected:
    // The list asks the lambda for the time on each call and reads Clock through this. Moving
    // Clock with At therefore changes what the list sees as now.
    UtmList() : List([this] { return Clock; }) {}
    // ClearSettings runs last, after the emulator has stopped, so no setting outlives the fixture.
    ~UtmList() override {
        Http.CloseConnections();  // as a job's run ends: the emulator need not wait for it
        Utm.Stop();
        ClearSettings();
    }

    // The offset is always counted from Start, not from the current Clock. At(91) then At(100)
    // means 10:01:31 and then 10:01:40.
    void At(int64_t seconds) { Clock = IncSecond(Start, seconds); }
    // Stored expects status 200, so it is only meaningful after a refresh has succeeded.
    std::string Stored() {
        IBuffer b = NewBuffer();
        EXPECT_EQ(200, List.ReadIncomingDocs(b));
        return b->Data();
    }

    qortest::EmulatedUtm Utm;
    const TDateTime Start = EncodeDateTime({2024, 3, 1, 10, 0, 0, 0});
    TDateTime Clock = Start;
    TUTMBuffer List;
    THttpClient Http;
};

// The status kept by ReadIncomingDocs follows the last refresh: 0 before any refresh, 503 after an
// error answer, -1 after an unreachable host. In none of these cases is a list copied into the
// buffer.
TEST_F(UtmList, BeforeAnyListTheReadReturnsTheLastStatusAndLeavesTheBufferAlone) {
    IBuffer b = NewBuffer();
    b->Data() = "untouched";
    EXPECT_EQ(0, List.ReadIncomingDocs(b));
    EXPECT_EQ("untouched", b->Data());

    // With a count of 1, only the next answer is a 503.
    Utm.SetFault(utmtest::Fault(fmStatus, 503, std::chrono::milliseconds(0), 1));
    EXPECT_THROW(List.Refresh(Http), EHttpProtocolException);
    EXPECT_EQ(503, List.ReadIncomingDocs(b));

    // The kept connection is closed first, so that stopping the emulator does not wait for it. The
    // refresh that follows then hits a port with nothing behind it.
    Http.CloseConnections();
    Utm.Stop();
    try {
        List.Refresh(Http);
        ADD_FAILURE() << "an unreachable UTM raised nothing";
    } catch (const EHttpConnectionError& e) {
        // The operator sees which address could not be reached.
        EXPECT_NE(std::string::npos, std::string(e.what()).find("http://127.0.0.1:")) << e.what();
        EXPECT_NE(std::string::npos, std::string(e.what()).find("/opt/out")) << e.what();
    }
    // -1 marks a failed connection, apart from any HTTP status.
    EXPECT_EQ(-1, List.ReadIncomingDocs(b));
    EXPECT_EQ("untouched", b->Data());
    EXPECT_EQ(TDateTime{}, List.LastNewsMoment());
}

// The first list is news at Start. After that, a list of the same length must be more than 90 s
// newer than the last news before it counts as news again.
TEST_F(UtmList, AListOfUnchangedSizeIsNewsAgainOnlyAfterNinetySeconds) {
    std::string first = Utm.PlaceIncoming("WayBill_v4", "<a/>");
    ASSERT_EQ(200, List.Refresh(Http));
    // After a refresh the client's read timeout is expected to be 90000 ms.
    EXPECT_EQ(90000u, Http.ReadTimeout());
    EXPECT_EQ(Start, List.LastNewsMoment());
    EXPECT_NE(std::string::npos, Stored().find(first));

    // Same size, other content: within 90 s the stored list stays as it was.
    Utm.Reset();
    std::string second = Utm.PlaceIncoming("WayBill_v4", "<b/>");
    // Both documents are placed with bodies of equal length and must give lists of equal size but
    // different content. That is what the size-only rule needs for this check.
    ASSERT_EQ(first.size(), second.size());
    ASSERT_NE(first, second);
    struct Step {
        int64_t Seconds;
        int64_t NewsAt;  // seconds after Start
    };
    // Tracing the steps: at 30 s and 90 s the news moment stays at Start. At 91 s the list becomes
    // news. At 100 s it is unchanged since 91 s, so news stays at 91. LastReadMoment follows every
    // refresh.
    for (Step s : {Step{30, 0}, Step{90, 0}, Step{91, 91}, Step{100, 91}}) {
        At(s.Seconds);
        ASSERT_EQ(200, List.Refresh(Http));
        EXPECT_EQ(IncSecond(Start, s.NewsAt), List.LastNewsMoment()) << "at " << s.Seconds << " s";
        EXPECT_EQ(Clock, List.LastReadMoment());
    }
    EXPECT_NE(std::string::npos, Stored().find(second));

    // Another size is news at once, one second later.
    std::string third = Utm.PlaceIncoming("Ticket", "<c/>");
    At(101);
    ASSERT_EQ(200, List.Refresh(Http));
    EXPECT_EQ(Clock, List.LastNewsMoment());
    EXPECT_NE(std::string::npos, Stored().find(third));
}

// Neither a 500 answer nor a dropped connection may replace the stored list or move its news
// moment.
TEST_F(UtmList, AFailedRefreshKeepsTheListAndItsNewsMoment) {
    std::string url = Utm.PlaceIncoming("WayBill_v4", "<a/>");
    ASSERT_EQ(200, List.Refresh(Http));
    Utm.PlaceIncoming("Ticket", "<t/>");
    At(500);
    Utm.SetFault(utmtest::Fault(fmStatus, 500, std::chrono::milliseconds(0), 1));
    EXPECT_THROW(List.Refresh(Http), EHttpProtocolException);
    // A read dropped on the kept connection is tried once more on a new one: both drop.
    Utm.SetFault(utmtest::Fault(fmDrop, 500, std::chrono::milliseconds(0), 2));
    EXPECT_THROW(List.Refresh(Http), EHttpConnectionError);

    EXPECT_EQ(Start, List.LastNewsMoment());
    std::string stored = Stored();
    EXPECT_NE(std::string::npos, stored.find(url));
    // The Ticket was placed after the last successful refresh, so the stored list must not contain
    // it.
    EXPECT_EQ(std::string::npos, stored.find("Ticket"));
}

// Once closed, a refresh returns 0 without sending anything, which the emulator's empty request
// log confirms.
TEST_F(UtmList, AClosedListNoLongerAsksTheUtm) {
    List.Close();
    EXPECT_EQ(0, List.Refresh(Http));

    EXPECT_TRUE(Utm.Requests().empty());
}

// Each InitUTMBuffer yields a new shared instance that reads 0 until it is refreshed.
TEST(UtmBufferGlobal, InitReplacesTheSharedListByAnEmptyOne) {
    auto old = UTMBuffer();
    InitUTMBuffer();
    auto fresh = UTMBuffer();
    EXPECT_NE(old, fresh);
    EXPECT_EQ(fresh, UTMBuffer());
    IBuffer b = NewBuffer();
    EXPECT_EQ(0, fresh->ReadIncomingDocs(b));
    // The replaced one no longer refreshes, should a job still hold it.
    THttpClient http;
    // The replaced instance refreshes as a closed list does, returning 0.
    EXPECT_EQ(0, old->Refresh(http));
    DoneUTMBuffer();
}

}  // namespace

// A job's reads and deletes go over one kept connection; every post opens its own and
// closes it, so that libcurl never sends a document again on a kept connection.
TEST(UtmConnection, ReadsAndDeletesKeepTheConnectionAndEveryPostOpensItsOwn) {
    qortest::EmulatedUtm utm;
    const std::string incoming = utm.PlaceIncoming("WayBill_v4", "<a/>");
    qortest::TcpRelay relay(static_cast<uint16_t>(utm.Port()));
    const std::string base = "http://127.0.0.1:" + std::to_string(relay.Port());
    // Only the path is kept, so the delete and read can go through the relay rather than straight
    // to the emulator's own port.
    const std::string path = incoming.substr(incoming.find("/opt/"));

    THttpClient http;
    http.Get(base + "/opt/out");
    http.Get(base + path);
    http.Delete(base + path);
    // The list read, the document read and the delete all went over one accepted connection.
    EXPECT_EQ(1, relay.Accepted());
    http.PostFile(base + "/opt/in/Waybill_v4", "xml_file", "a.xml",
                  qortest::ExpectedDocument("waybill_v4.xml", "ТН-15/3", "ТН-a"));
    http.PostFile(base + "/opt/in/Waybill_v4", "xml_file", "b.xml",
                  qortest::ExpectedDocument("waybill_v4.xml", "ТН-15/3", "ТН-b"));
    // Each of the two posts opened its own connection, making three in total.
    EXPECT_EQ(3, relay.Accepted());
    http.Get(base + "/opt/in");
    // The count stays at 3, so this read reused a kept connection rather than opening another one.
    EXPECT_EQ(3, relay.Accepted());
    // The settings are cleared at the end so that nothing set during this test reaches later
    // tests.
    ClearSettings();
}
