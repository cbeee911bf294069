#include <gtest/gtest.h>
#include <signal.h>

#include <regex>

#include "DbQueries.h"
#include "FbTestDb.h"
#include "ProgramHome.h"
#include "uDbProvider.h"
#include "uHttpClient.h"

using namespace std::chrono_literals;

namespace {

// A plain request to the emulator program, with the service's own client; returns the body
// of a 2xx answer and raises on any other.
std::string Http(const std::string& method, const std::string& url, const std::string& body = "") {
    THttpClient http;
    return method == "POST" ? http.Post(url, body, "application/xml") : http.Get(url);
}

using qortest::WaitUntil;

// The two maintenance jobs of the built program against the built UTM emulator, the
// back office's database on the local server.
class Maintenance : public ::testing::Test {
protected:
    Maintenance() : Db(qortest::FbLocation::Server) {
        Utm = std::make_unique<qortest::Process>(UTM_EMULATOR_EXE, std::vector<std::string>{"0"},
                                                 std::map<std::string, std::string>{});
        Port = Utm->WaitForPort(10s);
        Output = Utm->Output();
    }
    ~Maintenance() override {
        Utm->Signal(SIGTERM);
        Utm->Wait(10s);
    }
    std::string Base() const { return "http://127.0.0.1:" + Port; }
    std::string Place(const std::string& kind) {
        return Http("POST", Base() + "/control/incoming?kind=" + kind, "<doc/>");
    }
    void RecordOld(const std::string& link) {
        qortest::Exec(
            "INSERT INTO S_EGAIS_UTM_LINKS (UTM_LINK, FSRAR_ID, LAST_MODIFIED) "
            "VALUES (:L, :F, '2020-01-01 00:00:00')",
            {{"L", link}, {"F", kFsrar}});
    }
    int64_t Rows() { return qortest::Value("SELECT COUNT(*) FROM S_EGAIS_UTM_LINKS").AsInt64(); }

    static constexpr const char* kFsrar = "010000000077";
    qortest::ProgramFolders Folders;  // those of the emulator program
    qortest::ProviderDb Db;
    std::unique_ptr<qortest::Process> Utm;
    std::string Output, Port;
};

TEST_F(Maintenance, TheListIsRefreshedEveryCycleAndProcessedDocumentsLeaveUtmAndTable) {
    ASSERT_FALSE(Port.empty()) << Output;
    const std::string processed = Place("WayBill_v4");
    const std::string waiting = Place("Ticket");
    RecordOld(processed);
    RecordOld(Base() + "/opt/in/WayBill_v4/1");
    ASSERT_EQ(2, Rows());

    qortest::ProgramHome home(
        Db.Params(), {"RefreshJobEnabled", "GarbageRemoverJobEnabled"},
        {{"UTM_ADDRESS", "127.0.0.1"}, {"UTM_PORT", Port}, {"FSRAR_ID", kFsrar}});
    auto svc = home.Start();
    // Each refresh run lasts a second at least; a cycle is 200 ms.
    EXPECT_TRUE(WaitUntil(
        [&] { return qortest::CountInFile(home.Log(), "TEgaisRefreshJob.DoJob <-") >= 3; }, 30s));
    EXPECT_TRUE(WaitUntil([&] { return Rows() == 0; }, 30s));
    std::string list = Http("GET", Base() + "/opt/out");
    EXPECT_EQ(std::string::npos, list.find(processed)) << list;
    EXPECT_NE(std::string::npos, list.find(waiting)) << list;
    EXPECT_TRUE(home.LogShows("TEgaisGarbageRemoverJob: обработано 1 ссылок.", 10s));

    svc->Signal(SIGTERM);
    EXPECT_EQ(0, svc->Wait(20s)) << svc->Errors();
    EXPECT_EQ(std::string::npos, qortest::ReadFile(home.Log()).find("cannot create utm"))
        << "a job failed to start";
}

}  // namespace
