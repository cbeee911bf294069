#include "uQorMain.h"

#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "Exception.h"
#include "uCertReport.h"
#include "uCommon.h"
#include "uDbProvider.h"
#include "uLogger.h"
#include "uPlatform.h"
#include "uQorStatus.h"
#include "uQorSvc.h"
#include "uSharedFile.h"
#include "uSignals.h"
#include "uSingleInstance.h"
#include "uStatusEndpoint.h"
#include "uUtm.h"

namespace {

constexpr const char* kUsage =
    "Usage: qoregais [--version | --help | --status | --certificates]\n"
    "Runs the EGAIS exchange service in the foreground; Enter, SIGINT or SIGTERM stop it,\n"
    "SIGHUP reopens the log.\n"
    "\n"
    "  --version  prints the version line\n"
    "  --help     prints this text\n"
    "  --status   prints whether the service runs, its jobs' last runs, the open,\n"
    "             closed and failed requests, the last error, whether the database and\n"
    "             the UTM answer, the UTM's version and keys, the CRPT tokens and the\n"
    "             store's certificates; exit code 0 when all is well, 1 when the\n"
    "             database or the UTM fails, 3 when the service does not run\n"
    "  --certificates  lists the certificate store ($QOREGAIS_CERT_STORE, else\n"
    "             ~/.local/share/qoregais/certs): per entry its owner, thumbprint,\n"
    "             validity, chain and whether the stored PIN opens the key; exit code\n"
    "             0 when every key opens, 1 otherwise\n"
    "\n"
    "Environment:\n"
    "  QOREGAIS_HOME         the program folder: QorEgais.ini, LOG/, the archive\n"
    "                        (default: the folder of the executable)\n"
    "  QOREGAIS_RUNTIME_DIR  the single-instance lock and the status channel\n"
    "                        (default: /dev/shm; the systemd unit uses /run/qoregais)\n"
    "\n"
    "Exit codes: 0 after a stop request or when another copy runs already; 1 when the\n"
    "service cannot start or cannot go on; 2 for a wrong argument.\n";

// The program folder must be there and writable: the .ini, the log and the archive go
// into it, and a service that cannot write them would only idle.
void CheckProgramFolder() {
    const std::filesystem::path home = platform::ProgramFolder();
    std::error_code ec;
    if (!std::filesystem::is_directory(home, ec))
        throw EOSError(ENOTDIR, "The program folder " + home.string() + " is not a folder");
    if (::access(home.c_str(), W_OK | X_OK) != 0)
        RaiseLastOSError("the program folder " + home.string() + " is not writable");
}

// What the modules need before the service module exists. A failure ends the program.
void InitModules() {
    InitCRCTable();
    InitUTMBuffer();
    CheckProgramFolder();
    InitLogger();
    LoadDbParams();
    // The named event of the companion program is made by the scheduler later; a file of
    // that name that cannot be opened must end the service now, not leave it idling.
    platform::TNamedEvent probe("QOR_VELMOK_EVENT");
}

void DoneModules() {
    ShutdownLogger();
}

// A fatal error: logged (when the log is set up) and written to standard error.
int Fatal(const std::exception& e) {
    Logger().Announce("QorEgais cannot run", e);
    return 1;
}

void ReopenLogOnHangup() {
    try {
        ReopenLog();
        Logger().Announce("SIGHUP: the log file was reopened");
    } catch (const std::exception& e) {
        Logger().Announce("SIGHUP: the log file cannot be reopened; the old one stays", e);
    }
}

}  // namespace

int QorMain(int argc, char** argv) {
    if (argc > 1) {
        std::string arg = argv[1];
        if (argc == 2 && arg == "--version") {
            std::cout << "QorEgais " << QOREGAIS_VERSION << std::endl;
            return 0;
        }
        if (argc == 2 && arg == "--help") {
            std::cout << kUsage;
            return 0;
        }
        if (argc == 2 && arg == "--status") return PrintStatus(std::cout);
        if (argc == 2 && arg == "--certificates") return PrintCertificates(std::cout);
        std::cerr << "qoregais: unknown argument '" << arg << "' (see qoregais --help)"
                  << std::endl;
        return 2;
    }
    try {
        platform::BlockStopSignals();  // before any thread exists, so that all inherit it
        // The lock comes before anything touches the program folder, so that a second
        // copy leaves the running one's .ini and log alone.
        platform::TSingleInstance instance(kInstanceMutexName);
        if (!instance.Acquired()) return 0;
        return RunService();
    } catch (const std::exception& e) {
        return Fatal(e);
    }
}

int RunService() {
    try {
        InitModules();
    } catch (const std::exception& e) {
        const int code = Fatal(e);
        DoneModules();
        return code;
    }

    platform::TStopRequest stop{platform::TStopReason::Fatal, 0};
    try {
        std::cout << "MyServiceApp DEBUG mode. Press enter to exit." << std::endl;
        const TJobTable& table = DefaultJobTable();
        // The status page starts on the scheduler's thread once the settings are loaded,
        // whatever becomes of it afterwards: it never fails the load.
        std::vector<TStatusJobKind> kinds;
        for (const auto& row : table) kinds.push_back({row.ClassName, row.TaskFlag});
        TStatusEndpoint status(std::move(kinds));
        auto svc = std::make_unique<TQorSvc>(table, [&status, jobs = JobSwitches(table)] {
            LoadSettings(jobs);
            status.Start();
        });
        bool started = true;
        svc->ServiceStart(started);
        Logger().Announce(std::string("QorEgais ") + QOREGAIS_VERSION + " started in " +
                          platform::ProgramFolder().string());
        stop = platform::WaitForStopRequest(0, ReopenLogOnHangup);
        if (stop.Reason == platform::TStopReason::Signal)
            Logger().Announce(std::string("QorEgais stops on ") +
                              platform::SignalName(stop.Signal));
        else if (stop.Reason == platform::TStopReason::Enter)
            Logger().Announce("QorEgais stops: Enter was pressed");
        else
            Logger().Announce("QorEgais stops after a fatal error");
        status.Stop();  // no snapshot is read while the jobs and their connections go
        svc.reset();    // destruction alone stops the threads
    } catch (const std::exception& e) {
        const int code = Fatal(e);
        DoneModules();
        return code;
    }
    DoneModules();
    return stop.Reason == platform::TStopReason::Fatal ? 1 : 0;
}
