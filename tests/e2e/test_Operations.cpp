// What the people who run the service rely on: its signals, its exit codes, the status
// channel after every kind of stop, and what reaches standard error (the journal).
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>

#include "DbQueries.h"
#include "EmulatedUtm.h"
#include "FbTestDb.h"
#include "Process.h"
#include "ProgramHome.h"
#include "TestSupport.h"
#include "uDbProvider.h"

using namespace std::chrono_literals;

namespace {

constexpr const char* kLoaded = "Параметры работы успешно загружены....";
constexpr const char* kChannel = "{5E3AF946-4976-4787-8607-F49D7A19E992}";

class Operations : public ::testing::Test {
protected:
    Operations() : Db(qortest::FbLocation::Embedded), Home(Db.Params(), {}) {}
    int StatusByte() const {
        std::string channel = qortest::ReadFile(Home.Runtime() / kChannel);
        return channel.size() == 4096 ? channel[0] : -1;
    }

    qortest::FbTestDb Db;
    qortest::ProgramHome Home;
};

TEST_F(Operations, SighupReopensTheLogAndTheServiceRunsOn) {
    auto svc = Home.Start();
    ASSERT_TRUE(Home.LogShows(kLoaded));
    const std::string moved = Home.Log() + ".1";
    std::filesystem::rename(Home.Log(), moved);  // as logrotate does
    svc->Signal(SIGHUP);
    EXPECT_TRUE(Home.LogShows("SIGHUP: the log file was reopened"));
    EXPECT_TRUE(svc->Running());
    EXPECT_EQ(0, qortest::CountInFile(moved, "SIGHUP"));

    svc->Signal(SIGTERM);
    EXPECT_EQ(0, svc->Wait(20s));
    EXPECT_TRUE(Home.LogShows("QorEgais stops on SIGTERM", 1s));
    EXPECT_EQ(1, StatusByte());
    // The journal shows the start-up facts, the reopening and the stop.
    const std::string journal = svc->Errors();
    for (const char* line : {"Версия сервиса 1.1.8.10", kLoaded, "QorEgais 1.1.8.10 started in",
                             "SIGHUP: the log file was reopened", "QorEgais stops on SIGTERM"})
        EXPECT_NE(std::string::npos, journal.find(line)) << line << " not in:\n" << journal;
}

TEST_F(Operations, TheStatusChannelReadsOneAfterEveryKindOfStop) {
    struct Case {
        const char* name;
        int signal;  // 0: Enter
    } cases[] = {{"Enter", 0}, {"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}};
    for (const auto& c : cases) {
        auto svc = Home.Start();
        ASSERT_TRUE(qortest::WaitUntil([&] { return StatusByte() == 4; }, 20s)) << c.name;
        if (c.signal)
            svc->Signal(c.signal);
        else
            svc->WriteInput("\n");
        EXPECT_EQ(0, svc->Wait(20s)) << c.name;
        EXPECT_EQ(1, StatusByte()) << c.name;
    }
}

TEST_F(Operations, AFatalStartUpErrorEndsAtOnceWithANonZeroCode) {
    qortest::TempDir scratch;
    const std::filesystem::path notAFolder = scratch.Path() / "home-is-a-file";
    qortest::WriteFile(notAFolder, "");
    struct Case {
        const char* name;
        std::function<void()> spoil;
        std::filesystem::path home;
        const char* says;
    } cases[] = {
        {"the home folder is a file", [] {}, notAFolder, "is not a folder"},
        {"the lock file cannot be opened",
         [&] {
             const auto lock = Home.Runtime() / "{90FA5125-F795-4FE4-A976-35AD899585A0}";
             std::filesystem::remove(lock);  // the first case made it
             std::filesystem::create_directory(lock);
         },
         Home.Path(), "{90FA5125-F795-4FE4-A976-35AD899585A0}"},
        {"the event file cannot be opened",
         [&] {
             std::filesystem::remove(Home.Runtime() / "{90FA5125-F795-4FE4-A976-35AD899585A0}");
             std::filesystem::create_directory(Home.Runtime() / "QOR_VELMOK_EVENT");
         },
         Home.Path(), "QOR_VELMOK_EVENT"},
    };
    for (const auto& c : cases) {
        c.spoil();
        qortest::Process svc(QOREGAIS_EXE, {},
                             {{"QOREGAIS_HOME", c.home.string()},
                              {"QOREGAIS_RUNTIME_DIR", Home.Runtime().string()}});
        // Standard input stays open: the program must not wait for Enter.
        EXPECT_EQ(1, svc.Wait(20s)) << c.name;
        const std::string errors = svc.Errors();
        EXPECT_NE(std::string::npos, errors.find("QorEgais cannot run"))
            << c.name << ": " << errors;
        EXPECT_NE(std::string::npos, errors.find(c.says)) << c.name << ": " << errors;
    }
    EXPECT_TRUE(Home.LogShows("QorEgais cannot run", 1s)) << "logged where the log exists";
}

// The status query beside a running service: the database on the server (an embedded one
// would be the service's alone) and the UTM emulator.
class Status : public ::testing::Test {
protected:
    Status()
        : Db(qortest::FbLocation::Server),
          Home(Db.Params(), {"RefreshJobEnabled"}, Utm.Settings()) {}
    struct TRun {
        int Code;
        std::string Output;
    };
    TRun Query() {
        qortest::Process p(QOREGAIS_EXE, {"--status"},
                           {{"QOREGAIS_HOME", Home.Path().string()},
                            {"QOREGAIS_RUNTIME_DIR", Home.Runtime().string()},
                            {"QOREGAIS_CERT_STORE", Certs.Path().string()}});
        p.CloseInput();
        const int code = p.Wait(60s);
        return {code, p.Output()};
    }

    qortest::FbTestDb Db;
    qortest::EmulatedUtm Utm;
    qortest::ProgramHome Home;
    qortest::TempDir Certs;  // an empty certificate store
};

TEST_F(Status, RunningWellThenStopped) {
    auto svc = Home.Start();
    ASSERT_TRUE(Home.LogShows(kLoaded));
    ASSERT_TRUE(qortest::WaitUntil(
        [&] {
            return qortest::ReadFile(Home.Runtime() / "QorEgais.jobs").find("TEgaisRefreshJob") !=
                   std::string::npos;
        },
        20s));
    SetDbParams(Db.Params());
    FreeDbProvider();
    qortest::Exec("INSERT INTO S_EGAIS_REQUEST (REQUEST_TYPE, FSRAR_ID) VALUES (6, '1')");
    qortest::Exec(
        "INSERT INTO S_EGAIS_REQUEST (ID, REQUEST_TYPE, COMPLETE_FLAG, QOR_CLOSE_TIME, "
        "QOR_CLOSE_RESULT) VALUES (900, 8, 1, CURRENT_TIMESTAMP, -1)");
    qortest::Exec(
        "INSERT INTO S_EGAIS_REPLY (REPLY_TYPE, REQUEST_ID, RESULT_CODE, ERROR_DESCRIPTION) "
        "VALUES (8, 900, -1, 'Ошибка разбора акта')");
    qortest::Exec("INSERT INTO S_CHESTNII_ZNAK (THUMBPRINT) VALUES ('A1B2C3')");
    FreeDbProvider();
    Utm.SetInfo({"4.2.1", true, "2030-06-15 12:00:00 +0300", "2030-06-15 12:00:00 +0300"});
    TRun running = Query();
    EXPECT_EQ(0, running.Code) << running.Output;
    for (const char* line :
         {"Service:        running (pid", "status channel 4", " reachable", "type 6: 1, the oldest",
          "TEgaisRefreshJob: ", "TScheduleJob: ", "/opt/out reachable",
          "Closed in the last 24 h:\n  type 8: 1 failed\n", "\n  request 900 (type 8), ",
          ": Ошибка разбора акта\n", "UTM version:    4.2.1\n",
          "UTM documents:  0 in /opt/out, 0 in /opt/in\n",
          "UTM keys:       rsa valid until 15.06.2030; gost until 15.06.2030\n",
          "CRPT tokens:\n  A1B2C3: none kept\n", "Certificates:   none in the store\n"})
        EXPECT_NE(std::string::npos, running.Output.find(line)) << line << "\n" << running.Output;

    Utm.Stop();
    TRun noUtm = Query();
    EXPECT_EQ(1, noUtm.Code) << noUtm.Output;
    EXPECT_NE(std::string::npos, noUtm.Output.find("NOT reachable")) << noUtm.Output;

    svc->Signal(SIGTERM);
    ASSERT_EQ(0, svc->Wait(20s));
    TRun stopped = Query();
    EXPECT_EQ(3, stopped.Code) << stopped.Output;
    EXPECT_NE(std::string::npos, stopped.Output.find("not running, status channel 1"))
        << stopped.Output;
    // The runs the stop ended are no failures.
    EXPECT_EQ(std::string::npos, stopped.Output.find("failed: EQorJobAbort")) << stopped.Output;
    EXPECT_NE(std::string::npos, stopped.Output.find("TScheduleJob: ")) << stopped.Output;
}

}  // namespace
