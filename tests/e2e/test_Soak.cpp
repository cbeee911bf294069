// The outgoing and ticket roads of the whole program under faults that come together:
// waybill requests arrive steadily while, at random moments, the service is killed and
// started again, its database connections are cut, and the UTM drops a connection, cuts
// its answer after the status, answers late or refuses with 503. The UTM answers every
// waybill it takes with a ticket. Afterwards every request is closed, every waybill the
// UTM took was posted once and its ticket applied once, and no failed request was taken.
//
// QOR_SOAK_REQUESTS (default 1000) sets the number of requests, QOR_SOAK_SEED replays a
// run with the seed it printed.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <thread>

#include "DbQueries.h"
#include "EmulatedUtm.h"
#include "FbTestDb.h"
#include "IncomingDocuments.h"
#include "ProgramHome.h"
#include "TcpRelay.h"
#include "WaybillFixture.h"
#include "uDbProvider.h"
#include "uEgaisXml.h"

using namespace std::chrono_literals;

namespace {

using qortest::Value;

int EnvInt(const char* name, int fallback) {
    const char* text = std::getenv(name);
    return text && *text ? std::atoi(text) : fallback;
}

// The resident set of a process, its peak so far, in KiB (0 when it is gone).
long PeakRssKib(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

// EGAIS's ticket for a waybill it registered: the operation's result names the
// transport id of the post and the waybill's registration number.
std::string RegisteredTicket(const std::string& transportId, const std::string& regId) {
    return incomingdocs::Ticket(
        "WAYBILL_V4", incomingdocs::Operation("Confirm", "Accepted", "Накладная зарегистрирована"),
        transportId, "", regId);
}

std::string NumberOf(const std::string& body) {
    return LoadXmlFrom(body).selectSingleNode("//*[local-name()='NUMBER']").text();
}

enum TFault { fKill, fDbCut, fUtmDrop, fAnswerCut, fLate, f503, fFaultKinds };
const char* const kFaultNames[] = {"kill", "db-cut", "utm-drop", "answer-cut", "late", "503"};

class Soak : public ::testing::Test {
protected:
    Soak()
        : Db(qortest::FbLocation::Server,
             std::string(qortest::kWaybillBaseSql) + qortest::kGeneratorsAfterBackOffice) {
        Seed = unsigned(EnvInt("QOR_SOAK_SEED", int(std::random_device{}() >> 1)));
        Random.seed(Seed);
        std::cout << "soak seed " << Seed << " (QOR_SOAK_SEED replays it)" << std::endl;
    }

    int Between(int from, int to) { return std::uniform_int_distribution<int>(from, to)(Random); }
    std::chrono::milliseconds PauseMs(int from, int to) {
        return std::chrono::milliseconds(Between(from, to));
    }

    qortest::ProviderDb Db;
    qortest::EmulatedUtm Utm;
    unsigned Seed = 0;
    std::mt19937 Random;
};

TEST_F(Soak, FaultsTogetherLeaveNothingDoubledAndNothingUnmatched_Server) {
    const int n = EnvInt("QOR_SOAK_REQUESTS", 1000);
    // At least a minute of faults; the requests arrive at about 25 a second meanwhile.
    const auto faultTime = std::max(60s, std::chrono::seconds(n / 25));
    const auto requestEvery = std::chrono::duration_cast<std::chrono::microseconds>(faultTime) / n;

    Utm.SetOnPosted([this](const TPostedDocument& d) {
        if (d.Kind != "Waybill_v4") return;
        Utm.PlaceIncoming("Ticket", RegisteredTicket(d.TransportId, "TTN-" + NumberOf(d.Body)),
                          d.TransportId);
    });
    qortest::TcpRelay relay;
    auto settings = Utm.Settings();
    settings["DbReconnectDelay"] = "1";
    // A post may take 4 s: a post without an answer waits that long before it is looked for
    // again, and the UTM's late answers (2.5 s) still come within it.
    settings["UtmPostTimeout"] = "4";
    qortest::ProgramHome home(Db.ParamsViaPort(relay.Port()),
                              {"RefreshJobEnabled", "OutGoingWayBillJobEnabled", "TicketJobEnabled",
                               "GarbageRemoverJobEnabled"},
                              settings);
    auto svc = home.Start();
    long peakKib = 0;
    auto restart = [&] {
        peakKib = std::max(peakKib, PeakRssKib(svc->Pid()));
        svc->Signal(SIGKILL);
        svc->Wait(20s);
        svc = home.Start();
    };

    std::map<std::string, int> faults;
    const auto start = std::chrono::steady_clock::now();
    auto nextFault = start + PauseMs(500, 2500);
    int added = 0;
    while (added < n || std::chrono::steady_clock::now() - start < faultTime) {
        const auto now = std::chrono::steady_clock::now();
        for (; added < n && start + requestEvery * added <= now; ++added) {
            qortest::AddWaybill(1 + added);
            qortest::AddRequest(100000 + 1 + added, 1 + added, 6);
        }
        if (now >= nextFault) {
            // Most faults aim at the waybill's post; some at whatever the UTM is asked next.
            const std::string target = Between(0, 3) ? "POST /opt/in/Waybill_v4" : "";
            const TFault fault = TFault(Between(0, fFaultKinds - 1));
            ++faults[kFaultNames[fault]];
            switch (fault) {
                case fKill:
                    restart();
                    break;
                case fDbCut:
                    relay.Cut();
                    std::this_thread::sleep_for(PauseMs(50, 1500));
                    relay.Restore();
                    break;
                case fUtmDrop:
                    Utm.SetFault({fmDrop, 500, {}, 1, target});
                    break;
                case fAnswerCut:
                    Utm.SetFault({fmCutShort, 200, {}, 1, target});
                    break;
                case fLate:
                    // A slow post and, often, the service killed while it is on its way.
                    Utm.SetFault({fmDelay, 200, 2500ms, 1, "POST /opt/in/Waybill_v4"});
                    if (Between(0, 1)) {
                        std::this_thread::sleep_for(PauseMs(1000, 1500));
                        restart();
                    }
                    break;
                case f503:
                    Utm.SetFault({fmStatus, 503, {}, 1, target});
                    break;
                default:
                    break;
            }
            nextFault = std::chrono::steady_clock::now() + PauseMs(500, 3000);
        }
        std::this_thread::sleep_for(5ms);
    }
    Utm.ClearFault();
    std::string figures;
    for (const auto& [name, count] : faults) figures += " " + name + "=" + std::to_string(count);
    std::cout << "soak: requests=" << n << " faults:" << figures << std::endl;

    // Every request ends closed, and every waybill the UTM took has its ticket applied.
    const auto open = [] {
        return Value("SELECT COUNT(*) FROM S_EGAIS_REQUEST WHERE COALESCE(COMPLETE_FLAG, 0) <> 1")
            .AsInt64();
    };
    const auto unticketed = [] {
        return Value(
                   "SELECT COUNT(*) FROM S_EGAIS_REPLY S WHERE S.REPLY_TYPE = 6 AND "
                   "S.RESULT_CODE = 1 AND NOT EXISTS (SELECT 1 FROM S_EGAIS_REPLY T WHERE "
                   "T.REQUEST_ID = S.REQUEST_ID AND T.REPLY_TYPE = 16)")
            .AsInt64();
    };
    const bool bSettled =
        qortest::WaitUntil([&] { return open() == 0 && unticketed() == 0; }, 240s);
    peakKib = std::max(peakKib, PeakRssKib(svc->Pid()));
    svc->Signal(SIGTERM);
    EXPECT_EQ(0, svc->Wait(30s));
    std::cout << "soak: peak RSS of the service " << peakKib << " KiB" << std::endl;
    ASSERT_TRUE(bSettled) << "seed " << Seed << ": " << open() << " requests open, " << unticketed()
                          << " sent without their ticket applied, " << Utm.IncomingUrls().size()
                          << " documents left in the UTM";

    std::map<std::string, std::vector<std::string>> posts;
    for (const auto& d : Utm.Posted())
        if (d.Kind == "Waybill_v4") posts[NumberOf(d.Body)].push_back(d.TransportId);
    int sent = 0, failed = 0;
    TQueryPtr rows = qortest::Query(
        "SELECT R.EGAIS_DOC_ID, H.STATUS, H.WB_REG_ID, "
        "(SELECT RESULT_CODE FROM S_EGAIS_REPLY P WHERE P.REQUEST_ID = R.ID AND P.REPLY_TYPE = 6) "
        "AS SENT, (SELECT RESULT_CODE FROM S_EGAIS_REPLY P WHERE P.REQUEST_ID = R.ID AND "
        "P.REPLY_TYPE = 16) AS TICKET FROM S_EGAIS_REQUEST R JOIN RG_EGAIS_DOC_HEAD H ON H.ID = "
        "R.EGAIS_DOC_ID ORDER BY R.ID");
    for (; !rows->Eof(); rows->Next()) {
        const std::string number = "ТН-" + rows->FieldByName("EGAIS_DOC_ID").AsString();
        SCOPED_TRACE("seed " + std::to_string(Seed) + ", waybill " + number);
        const size_t copies = posts.count(number) ? posts[number].size() : 0;
        const TVariant result = rows->FieldByName("SENT");
        ASSERT_FALSE(result.IsNull()) << "a closed request without its reply";
        if (result.AsInteger() == 1) {
            ++sent;
            EXPECT_EQ(1u, copies) << "posted other than once";
            EXPECT_EQ("1", rows->FieldByName("TICKET").AsString()) << "ticket not applied";
            // One ticket moves a sent waybill (status 1) to registered (2), once.
            EXPECT_EQ(2, rows->FieldByName("STATUS").AsInteger());
            EXPECT_EQ("TTN-" + number, rows->FieldByName("WB_REG_ID").AsString());
        } else {
            ++failed;
            EXPECT_EQ(-1, result.AsInteger());
            EXPECT_EQ(0u, copies) << "a failed request's waybill was taken by the UTM";
        }
    }
    EXPECT_EQ(n, sent + failed);
    std::cout << "soak: sent=" << sent << " failed=" << failed << " posts=" << Utm.Posted().size()
              << std::endl;
}

}  // namespace
