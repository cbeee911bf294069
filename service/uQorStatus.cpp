#include "uQorStatus.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Exception.h"
#include "uCommon.h"
#include "uDateTime.h"
#include "uDbProvider.h"
#include "uIniFile.h"
#include "uIpc.h"
#include "uLogger.h"
#include "uPlatform.h"
#include "uQorMain.h"
#include "uScheduleJob.h"
#include "uStatusSource.h"

namespace fs = std::filesystem;

namespace {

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

// The settings the status look needs, as the service would take them: the database's
// rows, then the .ini's QOR_SETTINGS, whose values win. A database that cannot be read
// leaves its rows out: the snapshot says why.
void LoadLookSettings() {
    const char* const names[] = {"UTM_ADDRESS", "UTM_PORT", "CYCLE_TIME"};
    std::map<std::string, std::string> values = {{"UTM_ADDRESS", "127.0.0.1"},
                                                 {"UTM_PORT", "8080"}};
    try {
        TQueryPtr q = NewQuery(TTxMode::Short, TTxOwner::Query, TTxAccess::ReadOnly);
        for (q->Run(kSettingsSql); !q->Eof(); q->Next()) {
            const std::string name = Trim(q->Text("PARAM"));
            const std::string value = Trim(q->Text("STRING_VALUE"));
            for (const char* wanted : names)
                if (name == wanted && !value.empty()) values[name] = value;
        }
    } catch (const std::exception&) {
        // Reported with the snapshot's database facts.
    }
    FreeDbProvider();
    TIniFile ini(platform::IniFilePath());
    for (const char* name : names) {
        const std::string value = Trim(ini.ReadString("QOR_SETTINGS", name, ""));
        if (!value.empty()) values[name] = value;
    }
    for (const auto& [name, value] : values) SetSettingProperty(name, value);
}

// The scheduler, then the job kinds of the table with their TASK_FLAGS as the .ini has
// them (a key the .ini lacks counts as its default, as the service writes it).
std::vector<std::pair<std::string, bool>> JobKinds() {
    TIniFile ini(platform::IniFilePath());
    std::vector<std::pair<std::string, bool>> kinds = {{"TScheduleJob", true}};
    for (const TJobTableRow& row : DefaultJobTable()) {
        const std::string flag =
            Trim(ini.ReadString("TASK_FLAGS", row.TaskFlag, row.EnabledByDefault ? "1" : "0"));
        kinds.emplace_back(row.ClassName, flag == "1");
    }
    return kinds;
}

std::string ResultCounts(const std::vector<TClosedRequests>& closed) {
    std::string text;
    std::map<int, std::string> byType;
    for (const TClosedRequests& c : closed) {
        std::string& line = byType[c.Type];
        line += (line.empty() ? "" : ", ") + std::to_string(c.Count) + " " + c.Result;
    }
    for (const auto& [type, line] : byType)
        text += "\n  type " + std::to_string(type) + ": " + line;
    return text.empty() ? " none\n" : text + "\n";
}

// The first line of a text, cut to a width a terminal shows.
std::string FirstLine(const std::string& text) {
    constexpr size_t kWidth = 160;
    std::string line = text.substr(0, text.find_first_of("\r\n"));
    if (line.size() > kWidth) line = line.substr(0, kWidth) + "...";
    return line;
}

std::string DateOnly(int64_t unixMs) {
    return Moment(unixMs).substr(0, 10);
}

void PrintQueue(std::ostream& out, const TQueueFacts& queue) {
    if (!queue.State.Known) {
        out << "Open requests:  unknown: " << queue.State.Reason << "\n";
        return;
    }
    out << "Open requests:";
    for (const TOpenRequests& open : queue.Open)
        out << "\n  type " << open.Type << ": " << open.Count << ", the oldest "
            << Age(open.OldestAgeSeconds) << " old";
    out << (queue.Open.empty() ? " none\n" : "\n");
    out << "Closed in the last 24 h:" << ResultCounts(queue.ClosedLastDay);
    out << "Last failed requests:" << (queue.LastFailures.empty() ? " none\n" : "\n");
    for (const TFailedRequest& failed : queue.LastFailures)
        out << "  request " << failed.Id << " (type " << failed.Type << "), "
            << (failed.ClosedMs ? Moment(failed.ClosedMs) : std::string("?")) << ": "
            << FirstLine(failed.ErrorDescription) << "\n";
}

void PrintUtm(std::ostream& out, const TUtmFacts& utm) {
    const std::string url = utm.Url + "/opt/out";
    if (!utm.State.Known)
        out << "UTM:            " << url << " NOT reachable: " << utm.State.Reason << "\n";
    else if (!utm.Up)
        out << "UTM:            " << url << " NOT reachable: " << utm.Error << "\n";
    else
        out << "UTM:            " << url << " reachable\n";
    if (!utm.Version.empty()) out << "UTM version:    " << utm.Version << "\n";
    if (utm.WaitingOut || utm.WaitingIn) {
        out << "UTM documents: ";
        if (utm.WaitingOut) out << " " << *utm.WaitingOut << " in /opt/out";
        if (utm.WaitingOut && utm.WaitingIn) out << ",";
        if (utm.WaitingIn) out << " " << *utm.WaitingIn << " in /opt/in";
        out << "\n";
    }
    if (!utm.CertificatesState.Known) {
        if (utm.State.Known && utm.Up)
            out << "UTM keys:       unknown: " << utm.CertificatesState.Reason << "\n";
        return;
    }
    std::string keys;
    for (const TUtmCertificate& c : utm.Certificates) {
        keys += (keys.empty() ? "" : "; ") + c.Kind;
        if (c.Valid) keys += *c.Valid ? " valid" : " NOT valid";
        if (c.ExpiresMs) keys += " until " + DateOnly(c.ExpiresMs);
    }
    out << "UTM keys:       " << (keys.empty() ? "none given" : keys) << "\n";
}

void PrintCrpt(std::ostream& out, const TCrptFacts& crpt) {
    if (!crpt.TokensState.Known) {
        out << "CRPT tokens:    unknown: " << crpt.TokensState.Reason << "\n";
    } else {
        out << "CRPT tokens:" << (crpt.Tokens.empty() ? "    none\n" : "\n");
        for (const TCrptToken& t : crpt.Tokens)
            out << "  " << t.Thumbprint << ": "
                << (t.ExpiresMs ? "until " + Moment(t.ExpiresMs) : std::string("none kept"))
                << "\n";
    }
    if (!crpt.CertificatesState.Known) {
        out << "Certificates:   unknown: " << crpt.CertificatesState.Reason << "\n";
    } else {
        out << "Certificates:" << (crpt.Certificates.empty() ? "   none in the store\n" : "\n");
        for (const TStoreCertificate& c : crpt.Certificates)
            out << "  " << c.Thumbprint << "  " << c.Owner << "  until " << DateOnly(c.NotAfterMs)
                << "\n";
    }
}

void PrintJobs(std::ostream& out, const std::vector<TJobFacts>& jobs) {
    const int64_t now = UnixNowMs();
    std::string lines;
    for (const TJobFacts& job : jobs) {
        if (job.LastStartMs == 0) continue;
        lines += "  " + job.Job + ": " + Moment(job.LastStartMs);
        if (job.Running)
            lines += ", running for " + Age((now - job.LastStartMs) / 1000);
        else if (job.Stopped)
            lines += ", stopped with the service";
        else if (job.Error.empty())
            lines += ", ended well";
        else
            lines += ", failed: " + job.Error;
        lines += "\n";
    }
    out << "Jobs, last run:" << (lines.empty() ? " none recorded\n" : "\n" + lines);
}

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

    // The settings the service would read (nothing is written), then one snapshot as the
    // service's status endpoint takes it, with its own look at /opt/out.
    std::string dbName, settingsError;
    try {
        const fs::path ini = platform::IniFilePath();
        if (fs::exists(ini) && ::access(ini.c_str(), R_OK) != 0)
            throw EOSError(EACCES, ini.string() +
                                       " cannot be read: ask as root or as a member "
                                       "of the service's group");
        const TDbParams params = ReadDbParams(ini.string());
        SetDbParams(params);
        dbName = params.DbName;
        LoadLookSettings();
    } catch (const std::exception& e) {
        settingsError = e.what();
    }
    TStatusSnapshot snapshot;
    {
        TStatusSourceOptions options;
        options.Jobs = JobKinds;
        options.ReadOutList = true;
        TStatusSource source(std::move(options));
        snapshot = source.Snapshot();
    }
    FreeDbProvider();

    const TDatabaseFacts& db = snapshot.Database;
    if (!settingsError.empty()) {
        out << "Database:       cannot read the settings: " << settingsError << "\n";
    } else if (!db.State.Known || !db.Up) {
        out << "Database:       " << dbName << " NOT reachable: " << db.State.Reason << "\n";
    } else {
        out << "Database:       " << dbName << " reachable";
        if (db.LastScript.empty())
            out << ", no schema history (qoregais-db has not run)";
        else
            out << ", schema up to " << db.LastScript << " (qoregais-db " << db.LastScriptVersion
                << ")";
        out << "\n";
        PrintQueue(out, snapshot.Queue);
        if (snapshot.CardSync.State.Known && snapshot.CardSync.Open > 0)
            out << "Card sync:      " << snapshot.CardSync.Open << " open, the oldest "
                << Age(snapshot.CardSync.OldestAgeSeconds) << " old\n";
    }
    if (!settingsError.empty() || !db.State.Known || !db.Up)
        code = code == kStatusAllWell ? kStatusTrouble : code;

    PrintUtm(out, snapshot.Utm);
    if (!snapshot.Utm.State.Known || !snapshot.Utm.Up)
        code = code == kStatusAllWell ? kStatusTrouble : code;
    if (settingsError.empty()) PrintCrpt(out, snapshot.Crpt);

    PrintJobs(out, snapshot.Service.Jobs);
    const std::string error = LastLoggedError();
    out << "Last error:     " << (error.empty() ? "none in the log" : error) << "\n";
    return code;
}
