#pragma once
// Velmok: one CRPT task per run under the account of whoever starts it (whose certificate
// store is the one used), with the service's QorEgais.ini and database. "TOKEN" refreshes
// the certificate list and then the kept tokens, "EVENTS" the list and then answers the
// queued certificate-list and signing requests once, "LIST" prints what the certificate
// store holds (as `qoregais --certificates`, with its exit code) without touching the
// database, any other word refreshes the list only, and no argument does nothing. Its lines go to
// Log/Velmok_yyyy_mm_dd.LOG of the program folder.
#include <filesystem>
#include <string>

#include "Exception.h"

// The log file cannot be written.
QOR_DECLARE_EXCEPTION(EVelmokLogError, Exception)

// Exit codes: the task ran (its own failures are in the log), or why it could not.
enum TVelmokExit {
    veDone = 0,
    veIniFailed = 1,       // QorEgais.ini cannot be read
    veDatabaseFailed = 2,  // the database cannot be reached
    veLogFailed = 3,       // the log file cannot be written
    veFailed = 4,          // an unexpected error, logged
};

// Velmok's own log: each line "dd.mm.yyyy hh:nn:ss => message" appended to the day's
// file in one write, so that runs that overlap neither lock each other out nor mix their
// lines; the Log folder is made when missing.
class TVelmokLog {
public:
    explicit TVelmokLog(std::filesystem::path folder);
    // Raises EVelmokLogError when the line cannot be written.
    void Write(const std::string& message) const;
    std::filesystem::path FileName() const;

private:
    std::filesystem::path FFolder;
};

// Runs the task the first argument names (trimmed, letter case included).
int VelmokMain(int argc, const char* const* argv);
