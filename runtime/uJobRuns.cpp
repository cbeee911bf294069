/*
 * Keeps the latest run of each job class in a process-wide map, and every record rewrites the
 * whole file from that map under one lock. ReadJobRuns reads the file back without the lock.
 * ClearJobRuns empties the map but leaves the file as it is.
 */
#include "uJobRuns.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "uDateTime.h"
#include "uPlatform.h"

namespace {

std::mutex gRunsLock;  // guards gRuns and the writing of the file
std::map<std::string, TJobRun> gRuns;

// One line per job: class, start, end, error; tabs and line breaks of the error text
// become blanks.
std::string Flat(const std::string& s) {
    // Tabs and line breaks would split a record into extra fields or lines, so they are turned
    // into blanks.
    std::string out = s;
    for (char& c : out)
        if (c == '\t' || c == '\r' || c == '\n') c = ' ';
    return out;
}

void Save() {
    const std::filesystem::path file = platform::RuntimeFolder() / kJobRunsFileName;
    // The file is written beside its final name and renamed over it, so a reader never sees a
    // half-written file.
    std::filesystem::path tmp = file;
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        for (const auto& [name, run] : gRuns)
            out << Flat(name) << '\t' << run.StartedMs << '\t' << run.EndedMs << '\t'
                << Flat(run.Error) << '\n';
        // A failed write keeps the previous file; the .tmp file is left where it is.
        if (!out) return;
    }
    std::error_code ec;
    // The error_code overload is used so that a failed rename is ignored rather than thrown.
    std::filesystem::rename(tmp, file, ec);
}

}  // namespace

void RecordJobStart(const std::string& className) {
    try {
        std::lock_guard<std::mutex> g(gRunsLock);
        // operator[] creates the entry the first time a class runs.
        TJobRun& run = gRuns[className];
        run.ClassName = className;
        run.StartedMs = UnixNowMs();
        // EndedMs of 0 marks the run as still going.
        run.EndedMs = 0;
        run.Error.clear();
        Save();
    } catch (const std::exception&) {
        // The record is for the operator's status query only; the job runs regardless.
    }
}

void RecordJobEnd(const std::string& className, const std::string& error) {
    try {
        std::lock_guard<std::mutex> g(gRunsLock);
        TJobRun& run = gRuns[className];
        run.ClassName = className;
        run.EndedMs = UnixNowMs();
        run.Error = error;
        Save();
    } catch (const std::exception&) {
        // As above.
    }
}

std::vector<TJobRun> ReadJobRuns() {
    std::vector<TJobRun> runs;
    std::ifstream in(platform::RuntimeFolder() / kJobRunsFileName, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        TJobRun run;
        std::string started, ended;
        // A line with fewer than three tab-separated fields is skipped.
        if (!std::getline(fields, run.ClassName, '\t') || !std::getline(fields, started, '\t') ||
            !std::getline(fields, ended, '\t'))
            continue;
        // The rest of the line is the error text, which is empty after a run that ended well.
        std::getline(fields, run.Error);
        try {
            // For example, "TJob\t1700\t0\t" gives StartedMs 1700, EndedMs 0 and an empty error; a
            // field that is not a number makes stoll throw, and the line is skipped.
            run.StartedMs = std::stoll(started);
            run.EndedMs = std::stoll(ended);
        } catch (const std::exception&) {
            continue;
        }
        runs.push_back(run);
    }
    return runs;
}

void ClearJobRuns() {
    std::lock_guard<std::mutex> g(gRunsLock);
    gRuns.clear();
}
