#pragma once
// The database's part of the status snapshot: the schema, the request queue, the CRPT
// tokens and the card sync, read with a few statements in one short read-only
// transaction on the calling thread's connection.
#include <vector>

#include "uStatusSnapshot.h"

// Request type of the card movements (cardsync/).
// How many failed requests the snapshot names.
inline constexpr int kLastFailuresShown = 20;

struct TDatabaseLook {
    TDatabaseFacts Database;  // DownSinceMs is the caller's to keep
    TQueueFacts Queue;        // ClosedSinceStart is counted in the process, not read here
    TFactState TokensState;
    std::vector<TCrptToken> Tokens;
    TCardSyncFacts CardSync;
};

// One reading. A database that cannot be reached leaves every part unknown with the
// reason, and the calling thread's connection is dropped so that the next reading
// connects again; a statement that fails otherwise leaves its own part unknown.
TDatabaseLook ReadDatabaseFacts();
