#include "uQorStatus.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <string>

#include "Exception.h"
#include "uCommon.h"
#include "uDateTime.h"
#include "uDbProvider.h"
#include "uHttpClient.h"
#include "uIniFile.h"
#include "uIpc.h"
#include "uJobRuns.h"
#include "uLogger.h"
#include "uPlatform.h"
#include "uQorMain.h"
#include "uUtm.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kProbeTimeoutMs = 5000;

// The installed service's folders when the environment names none.
void DefaultToInstalledFolders() {
    if (!std::getenv("QOREGAIS_HOME") && fs::exists("/var/lib/qoregais/QorEgais.ini"))
        setenv("QOREGAIS_HOME", "/var/lib/qoregais", 1);
    if (!std::getenv("QOREGAIS_RUNTIME_DIR") && fs::is_directory("/run/qoregais"))
        setenv("QOREGAIS_RUNTIME_DIR", "/run/qoregais", 1);
}

// The process holding the instance lock, found in /proc/locks without touching the
// lock (taking it, even for a moment, could turn a starting service away); 0 if none.
long LockHolder() {
    struct stat st {};
    if (::stat((platform::RuntimeFolder() / kInstanceMutexName).c_str(), &st) != 0) return 0;
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream f(line);
        std::string id, kind, mode, access, device;
        long pid = 0;
        f >> id >> kind;
        if (kind == "->") f >> kind;  // a waiter's line
        f >> mode >> access >> pid >> device;
        if (kind != "FLOCK") continue;
        // major:minor:inode, the device's numbers in hexadecimal, the inode in decimal
        unsigned int devMajor = 0, devMinor = 0;
        unsigned long long inode = 0;
        if (std::sscanf(device.c_str(), "%x:%x:%llu", &devMajor, &devMinor, &inode) != 3) continue;
        if (inode == st.st_ino && devMajor == major(st.st_dev) && devMinor == minor(st.st_dev))
            return pid;
    }
    return 0;
}

int StatusByte() {
    std::ifstream in(platform::RuntimeFolder() / kStatusChannelName, std::ios::binary);
    char b = 0;
    return in.get(b) ? static_cast<unsigned char>(b) : -1;
}

std::string Moment(int64_t unixMs) {
    const time_t secs = time_t(unixMs / 1000);
    tm local{};
    localtime_r(&secs, &local);
    char buf[32];
    std::strftime(buf, sizeof buf, "%d.%m.%Y %H:%M:%S", &local);
    return buf;
}

std::string Age(int64_t seconds) {
    if (seconds < 0) seconds = 0;
    if (seconds < 120) return std::to_string(seconds) + " s";
    if (seconds < 2 * 3600) return std::to_string(seconds / 60) + " min";
    if (seconds < 2 * 86400) return std::to_string(seconds / 3600) + " h";
    return std::to_string(seconds / 86400) + " days";
}

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// How a run that a stop of the service ended is recorded: no fault of the job's.
const std::string kStoppedRun = "EQorJobAbort: Thread were stopped or terminated";

// The last entry of the log that carries an error other than a job's abort (which
// every stop logs): its first line and the error.
std::string LastLoggedError() {
    std::ifstream in(LogFileName(), std::ios::binary);
    std::string line, entry, last;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line.front() == '[') {
            entry = line;
        } else if (line.size() > 2 && line.front() == '(' && line.back() == ')' &&
                   entry.find("] error ") != std::string::npos &&
                   line.rfind("(EQorJobAbort ", 0) != 0) {  // a stop, not a fault
            last = entry + " " + line;
        }
    }
    return last;
}

const char* const kSettingsSql = R"sql(
    SELECT PARAM, STRING_VALUE
    FROM S_EGAIS_SETTINGS
)sql";
const char* const kSchemaHistorySql = R"sql(
    SELECT FIRST 1 SCRIPT_NAME, PROGRAM_VERSION
    FROM QOR_SCHEMA_HISTORY
    ORDER BY SCRIPT_NAME DESC
)sql";
const char* const kOpenRequestsSql = R"sql(
    SELECT REQUEST_TYPE, COUNT(*) AS N, MIN(LAST_MODIFIED) AS OLDEST
    FROM S_EGAIS_REQUEST
    WHERE COALESCE(COMPLETE_FLAG, 0) <> 1
    GROUP BY REQUEST_TYPE
    ORDER BY REQUEST_TYPE
)sql";

}  // namespace

int PrintStatus(std::ostream& out) {
    DefaultToInstalledFolders();
    int code = kStatusAllWell;
    out << "QorEgais " << QOREGAIS_VERSION << "\n";
    out << "Program folder: " << platform::ProgramFolder().string() << "\n";

    const long pid = LockHolder();
    const int state = StatusByte();
    if (pid > 0) {
        out << "Service:        running (pid " << pid << "), status channel " << state << "\n";
    } else {
        code = kStatusNotRunning;
        out << "Service:        not running, status channel "
            << (state == 4 ? "4 (it ended without a stop)" : std::to_string(state)) << "\n";
    }

    // The database, with the settings the service would read (nothing is written).
    bool dbOk = false;
    std::string utmHost = "127.0.0.1", utmPort = "8080";
    try {
        const fs::path ini = platform::IniFilePath();
        if (fs::exists(ini) && ::access(ini.c_str(), R_OK) != 0)
            throw EOSError(EACCES, ini.string() +
                                       " cannot be read: ask as root or as a member "
                                       "of the service's group");
        const TDbParams params = ReadDbParams(ini.string());
        SetDbParams(params);
        out << "Database:       " << params.DbName;
        try {
            TQueryPtr q = NewQuery(TTxMode::Short);
            q->Run(kSettingsSql);
            for (; !q->Eof(); q->Next()) {
                const std::string name = Trim(q->Text("PARAM"));
                if (name == "UTM_ADDRESS" && !Trim(q->Text("STRING_VALUE")).empty())
                    utmHost = Trim(q->Text("STRING_VALUE"));
                if (name == "UTM_PORT" && !Trim(q->Text("STRING_VALUE")).empty())
                    utmPort = Trim(q->Text("STRING_VALUE"));
            }
            dbOk = true;
            out << " reachable";
            try {
                TQueryPtr h = NewQuery(TTxMode::Short);
                h->Run(kSchemaHistorySql);
                if (!h->Eof())
                    out << ", schema up to " << h->Text("SCRIPT_NAME") << " (qoregais-db "
                        << h->Text("PROGRAM_VERSION") << ")";
            } catch (const std::exception&) {
                out << ", no schema history (qoregais-db has not run)";
            }
            out << "\n";
            TQueryPtr r = NewQuery(TTxMode::Short);
            r->Run(kOpenRequestsSql);
            out << "Open requests:";
            bool any = false;
            for (; !r->Eof(); r->Next()) {
                any = true;
                out << "\n  type " << r->Int64("REQUEST_TYPE").value_or(0) << ": "
                    << r->Int64("N").value_or(0);
                if (auto oldest = r->Date("OLDEST"))
                    out << ", the oldest " << Age(SecondsBetween(*oldest, Now())) << " old";
            }
            out << (any ? "\n" : " none\n");
        } catch (const std::exception& e) {
            out << " NOT reachable: " << e.what() << "\n";
        }
        FreeDbProvider();
    } catch (const std::exception& e) {
        out << "Database:       cannot read the settings: " << e.what() << "\n";
    }
    if (!dbOk) code = code == kStatusAllWell ? kStatusTrouble : code;

    // The UTM as the .ini names it (its value wins over the database's).
    {
        TIniFile ini(platform::IniFilePath());
        const std::string host = Trim(ini.ReadString("QOR_SETTINGS", "UTM_ADDRESS", ""));
        const std::string port = Trim(ini.ReadString("QOR_SETTINGS", "UTM_PORT", ""));
        if (!host.empty()) utmHost = host;
        if (!port.empty()) utmPort = port;
        SetSettingProperty("UTM_ADDRESS", utmHost);
        SetSettingProperty("UTM_PORT", utmPort);
        const std::string url = IncomingDocsUrl(false);
        THttpClient http;
        http.SetConnectTimeout(kProbeTimeoutMs);
        http.SetReadTimeout(kProbeTimeoutMs);
        try {
            http.Get(url);
            out << "UTM:            " << url << " reachable\n";
        } catch (const std::exception& e) {
            out << "UTM:            " << url << " NOT reachable: " << e.what() << "\n";
            if (code == kStatusAllWell) code = kStatusTrouble;
        }
    }

    const auto runs = ReadJobRuns();
    out << "Jobs, last run:" << (runs.empty() ? " none recorded\n" : "\n");
    const int64_t now = NowMs();
    for (const TJobRun& run : runs) {
        out << "  " << run.ClassName << ": " << Moment(run.StartedMs);
        if (run.EndedMs == 0)
            out << ", running for " << Age((now - run.StartedMs) / 1000);
        else if (run.Error.empty())
            out << ", ended well";
        else if (run.Error == kStoppedRun)
            out << ", stopped with the service";
        else
            out << ", failed: " << run.Error;
        out << "\n";
    }
    const std::string error = LastLoggedError();
    out << "Last error:     " << (error.empty() ? "none in the log" : error) << "\n";
    return code;
}
