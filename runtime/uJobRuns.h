#pragma once
// When each job kind last ran and how its run ended, kept for `qoregais --status`: the
// file QorEgais.jobs in the runtime folder, one line per job class, rewritten whole
// (written beside and renamed over) at the start and the end of every run.
#include <cstdint>
#include <string>
#include <vector>

struct TJobRun {
    std::string ClassName;
    int64_t StartedMs = 0;  // Unix time in milliseconds
    int64_t EndedMs = 0;    // 0 while the run goes on
    std::string Error;      // "" when the run ended well: the error's class and text
};

// Records the start or the end of a run of the job class; never raises (a runtime
// folder that cannot be written only loses the record).
void RecordJobStart(const std::string& className);
void RecordJobEnd(const std::string& className, const std::string& error);
// Reads the file of the runtime folder; empty when there is none.
std::vector<TJobRun> ReadJobRuns();
// Forgets what this process recorded (tests).
void ClearJobRuns();

inline constexpr const char* kJobRunsFileName = "QorEgais.jobs";
