#pragma once
// What the service knows of its own health at one moment: the service and its jobs, the
// database, the request queue, the UTM, the CRPT tokens and certificates, the card sync.
// One snapshot feeds the status page, the metrics and `qoregais --status`, so the three
// never disagree. A fact that could not be read is not zero: its part says it is
// unknown, with the reason.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Whether a part of the snapshot could be read; when not, why (an error text, never a
// PIN, a password or a token).
struct TFactState {
    bool Known = false;
    std::string Reason;  // "" when known
};

struct TJobFacts {
    std::string Job;          // the job's class name, "TWayBillJob"
    bool Enabled = false;     // its task flag is on
    int64_t LastStartMs = 0;  // Unix time in milliseconds, 0: it has not run yet
    int64_t LastEndMs = 0;    // 0 while the run goes on or before the first run
    bool Running = false;
    bool Stopped = false;  // the last run was ended by a stop of the service
    std::string Error;     // "" when the last run ended well: the error's class and text
};

struct TServiceFacts {
    std::string Version;
    int64_t StartedMs = 0;  // Unix time in milliseconds
    long Pid = 0;
    bool Running = false;  // false when `--status` finds no running service
    int64_t CycleMs = 0;   // the scheduler's cycle (CYCLE_TIME): a job runs once a cycle
    std::vector<TJobFacts> Jobs;
};

struct TDatabaseFacts {
    TFactState State;  // Known && Up: the database answered this refresh
    bool Up = false;
    std::string LastScript;         // the last schema script applied, "" when none is recorded
    std::string LastScriptVersion;  // the version of qoregais-db that applied it
    int64_t CheckedMs = 0;          // when the facts were read
    int64_t DownSinceMs = 0;        // the first failed read of the current outage, 0 when up
};

struct TOpenRequests {
    int Type = 0;
    int64_t Count = 0;
    int64_t OldestAgeSeconds = 0;
    int64_t Over10Minutes = 0;  // how many of them have waited longer than 10 minutes
    int64_t Over30Minutes = 0;  // ... and longer than 30 minutes
};

struct TClosedRequests {
    int Type = 0;
    std::string Result;  // "sent" or "failed"
    int64_t Count = 0;
};

struct TFailedRequest {
    int64_t Id = 0;
    int Type = 0;
    int64_t ClosedMs = 0;          // Unix time in milliseconds
    std::string ErrorDescription;  // as the database holds it: escape it where shown
};

struct TQueueFacts {
    TFactState State;
    std::vector<TOpenRequests> Open;                // by type, ascending
    std::vector<TClosedRequests> ClosedLastDay;     // by type and result
    std::vector<TClosedRequests> ClosedSinceStart;  // counters since the service started
    std::vector<TFailedRequest> LastFailures;       // at most 20, the newest first
};

struct TUtmCertificate {
    std::string Kind;           // "rsa" or "gost"
    std::optional<bool> Valid;  // rsa.isValid when the UTM gives it
    int64_t ExpiresMs = 0;      // Unix time in milliseconds, 0 when the UTM gives none
};

struct TUtmFacts {
    TFactState State;  // Known: the UTM was asked; Up tells how it answered
    bool Up = false;
    std::string Url;                            // the UTM's base address, "http://host:port"
    std::string Version;                        // from /info/version, "" when unknown
    std::vector<TUtmCertificate> Certificates;  // from /api/info/list
    TFactState CertificatesState;
    std::optional<int64_t> WaitingOut;  // documents listed in /opt/out (the refresh job's copy)
    std::optional<int64_t> WaitingIn;   // documents listed in /opt/in
    int64_t CheckedMs = 0;
    int64_t DownSinceMs = 0;  // the first failed look of the current outage, 0 when up
    std::string Error;        // why the last look found it down, "" when up
};

struct TCrptToken {
    std::string Thumbprint;
    int64_t ExpiresMs = 0;  // S_CHESTNII_ZNAK.LIFE_TOKEN, 0 when no token is kept
};

struct TStoreCertificate {
    std::string Thumbprint;
    std::string Owner;  // the owner's CN
    int64_t NotAfterMs = 0;
};

struct TCrptFacts {
    TFactState TokensState;
    std::vector<TCrptToken> Tokens;
    TFactState CertificatesState;
    std::vector<TStoreCertificate> Certificates;
};

struct TCardSyncFacts {
    TFactState State;
    int64_t Open = 0;
    int64_t OldestAgeSeconds = 0;  // 0 when none is open
};

struct TStatusSnapshot {
    int64_t TakenMs = 0;  // Unix time in milliseconds
    TServiceFacts Service;
    TDatabaseFacts Database;
    TQueueFacts Queue;
    TUtmFacts Utm;
    TCrptFacts Crpt;
    TCardSyncFacts CardSync;
};
