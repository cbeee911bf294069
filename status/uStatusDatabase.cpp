#include "uStatusDatabase.h"

#include <ctime>
#include <optional>

#include "uDateTime.h"
#include "uDbProvider.h"
#include "uRequestTypes.h"

namespace {

const char* const kLastScriptSql = R"sql(
    SELECT FIRST 1 SCRIPT_NAME, PROGRAM_VERSION
    FROM QOR_SCHEMA_HISTORY
    ORDER BY SCRIPT_NAME DESC
)sql";

// The open requests (COMPLETE_FLAG null or other than 1) by type, the oldest's age by the
// database's clock. The flag is compared so that IX_S_EGAIS_REQUEST_COMPLETE finds only
// the open ones, never the many closed; the type is grouped as an expression (+ 0), so
// that the server sorts those few instead of walking IX_S_EGAIS_REQUEST_QUEUE over every
// request of the table for the grouping.
const char* const kOpenRequestsSql = R"sql(
    SELECT
        REQUEST_TYPE + 0 AS REQUEST_TYPE,
        COUNT(*) AS OPEN_COUNT,
        DATEDIFF(SECOND FROM MIN(LAST_MODIFIED) TO CURRENT_TIMESTAMP) AS OLDEST_AGE,
        SUM(IIF(LAST_MODIFIED < DATEADD(-10 MINUTE TO CURRENT_TIMESTAMP), 1, 0)) AS OVER_10_MIN,
        SUM(IIF(LAST_MODIFIED < DATEADD(-30 MINUTE TO CURRENT_TIMESTAMP), 1, 0)) AS OVER_30_MIN
    FROM S_EGAIS_REQUEST
    WHERE COMPLETE_FLAG IS NULL
        OR COMPLETE_FLAG < 1
        OR COMPLETE_FLAG > 1
    GROUP BY 1
    ORDER BY 1
)sql";

// The requests closed in the last day by type and result (1 sent, -1 failed), from the
// closing's moment and result that the service writes on the request: only the day's
// closings are read, by IX_S_EGAIS_REQUEST_CLOSE. A request reopened since is open, not
// closed. The flag and the type are compared and grouped as expressions (+ 0), so that
// the server neither joins IX_S_EGAIS_REQUEST_COMPLETE's many closed requests in nor walks
// IX_S_EGAIS_REQUEST_QUEUE for the grouping.
const char* const kClosedLastDaySql = R"sql(
    SELECT
        REQUEST_TYPE + 0 AS REQUEST_TYPE,
        QOR_CLOSE_RESULT + 0 AS CLOSE_RESULT,
        COUNT(*) AS CLOSED_COUNT
    FROM S_EGAIS_REQUEST
    WHERE QOR_CLOSE_TIME >= DATEADD(-1 DAY TO CURRENT_TIMESTAMP)
        AND COMPLETE_FLAG + 0 = 1
    GROUP BY 1, 2
    ORDER BY 1, 2 DESC
)sql";

// The newest closed requests whose first reply is a failure. The order names both columns
// of the descending IX_S_EGAIS_REPLY_RESULT_TIME, so that the server walks that index from
// the newest failure and stops after the first rows.
const char* const kLastFailuresSql = R"sql(
    SELECT FIRST (:SHOWN)
        R.ID,
        R.REQUEST_TYPE,
        DATEDIFF(MILLISECOND FROM P.REPLY_TIME TO CURRENT_TIMESTAMP) AS CLOSED_AGE_MS,
        P.ERROR_DESCRIPTION
    FROM S_EGAIS_REPLY P
        JOIN S_EGAIS_REQUEST R ON R.ID = P.REQUEST_ID
    WHERE P.RESULT_CODE = -1
        AND R.COMPLETE_FLAG = 1
        AND P.ID = (
            SELECT MIN(E.ID)
            FROM S_EGAIS_REPLY E
            WHERE E.REQUEST_ID = P.REQUEST_ID
        )
    ORDER BY P.RESULT_CODE DESC, P.REPLY_TIME DESC
)sql";

// The token's expiry per certificate; the token and the PIN are never read.
const char* const kCrptTokensSql = R"sql(
    SELECT THUMBPRINT, LIFE_TOKEN
    FROM S_CHESTNII_ZNAK
    ORDER BY ID
)sql";

// A local moment of this machine (the service writes LIFE_TOKEN so) in Unix milliseconds.
int64_t LocalToUnixMs(TDateTime moment) {
    const TDateTimeParts p = DecodeDateTime(moment);
    std::tm tm{};
    tm.tm_year = p.Year - 1900;
    tm.tm_mon = p.Month - 1;
    tm.tm_mday = p.Day;
    tm.tm_hour = p.Hour;
    tm.tm_min = p.Minute;
    tm.tm_sec = p.Second;
    tm.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&tm)) * 1000 + p.MilliSecond;
}

TFactState Unknown(const std::exception& e) {
    return {false, e.what()};
}

// A failure that is the connection's, not the statement's, ends the whole reading.
void RethrowLost(const std::exception& e) {
    if (IsConnectionLostError(e)) throw;
}

void ReadSchema(TDbTransaction& tx, TDatabaseFacts& facts) {
    try {
        TQuery& q = tx.Run(kLastScriptSql);
        if (!q.Eof()) {
            facts.LastScript = q.Text("SCRIPT_NAME");
            facts.LastScriptVersion = q.Text("PROGRAM_VERSION");
        }
    } catch (const std::exception& e) {
        RethrowLost(e);
        // No QOR_SCHEMA_HISTORY: qoregais-db has not run on this database.
    }
}

void ReadOpen(TDbTransaction& tx, TDatabaseLook& look) {
    try {
        for (TQuery& q = tx.Run(kOpenRequestsSql); !q.Eof(); q.Next()) {
            TOpenRequests open;
            open.Type = int(q.Int64("REQUEST_TYPE").value_or(0));
            open.Count = q.Int64("OPEN_COUNT").value_or(0);
            open.OldestAgeSeconds = q.Int64("OLDEST_AGE").value_or(0);
            open.Over10Minutes = q.Int64("OVER_10_MIN").value_or(0);
            open.Over30Minutes = q.Int64("OVER_30_MIN").value_or(0);
            look.Queue.Open.push_back(open);
            if (open.Type == otCardSync) {
                look.CardSync.Open = open.Count;
                look.CardSync.OldestAgeSeconds = open.OldestAgeSeconds;
            }
        }
        look.Queue.State = {true, ""};
        look.CardSync.State = {true, ""};
    } catch (const std::exception& e) {
        RethrowLost(e);
        look.Queue.Open.clear();
        look.Queue.State = Unknown(e);
        look.CardSync = {};
        look.CardSync.State = Unknown(e);
    }
}

void ReadClosed(TDbTransaction& tx, TQueueFacts& queue, int64_t takenMs) {
    if (!queue.State.Known) return;
    try {
        for (TQuery& q = tx.Run(kClosedLastDaySql); !q.Eof(); q.Next()) {
            const std::optional<int64_t> result = q.Int64("CLOSE_RESULT");
            if (result != 1 && result != -1) continue;  // no closing the service wrote
            queue.ClosedLastDay.push_back({int(q.Int64("REQUEST_TYPE").value_or(0)),
                                           *result < 0 ? "failed" : "sent",
                                           q.Int64("CLOSED_COUNT").value_or(0)});
        }

        for (TQuery& q = tx.Run(kLastFailuresSql, {{"SHOWN", kLastFailuresShown}}); !q.Eof();
             q.Next()) {
            TFailedRequest failed;
            failed.Id = q.Int64("ID").value_or(0);
            failed.Type = int(q.Int64("REQUEST_TYPE").value_or(0));
            if (const auto age = q.Int64("CLOSED_AGE_MS")) failed.ClosedMs = takenMs - *age;
            failed.ErrorDescription = q.Text("ERROR_DESCRIPTION");
            queue.LastFailures.push_back(failed);
        }
    } catch (const std::exception& e) {
        RethrowLost(e);
        queue.ClosedLastDay.clear();
        queue.LastFailures.clear();
        queue.State = Unknown(e);
    }
}

void ReadTokens(TDbTransaction& tx, TDatabaseLook& look) {
    try {
        for (TQuery& q = tx.Run(kCrptTokensSql); !q.Eof(); q.Next()) {
            TCrptToken token;
            token.Thumbprint = q.Text("THUMBPRINT");
            if (const auto expires = q.Date("LIFE_TOKEN"))
                token.ExpiresMs = LocalToUnixMs(*expires);
            look.Tokens.push_back(token);
        }
        look.TokensState = {true, ""};
    } catch (const std::exception& e) {
        RethrowLost(e);
        look.Tokens.clear();
        look.TokensState = Unknown(e);
    }
}

TDatabaseLook Unreachable(const std::exception& e, int64_t takenMs) {
    TDatabaseLook look;
    look.Database.State = Unknown(e);
    look.Database.CheckedMs = takenMs;
    look.Queue.State = Unknown(e);
    look.TokensState = Unknown(e);
    look.CardSync.State = Unknown(e);
    return look;
}

}  // namespace

TDatabaseLook ReadDatabaseFacts() {
    const int64_t takenMs = UnixNowMs();
    try {
        TDatabaseLook look;
        {
            TDbTransaction tx(TTxAccess::ReadOnly);
            ReadSchema(tx, look.Database);
            ReadOpen(tx, look);
            ReadClosed(tx, look.Queue, takenMs);
            ReadTokens(tx, look);
            tx.Commit();
        }
        look.Database.State = {true, ""};
        look.Database.Up = true;
        look.Database.CheckedMs = takenMs;
        return look;
    } catch (const std::exception& e) {
        // The thread's attachment may be dead: the next reading attaches anew.
        try {
            GetDbProvider().UnlockConnection();
        } catch (const std::exception&) {
            // A connection that cannot even be closed is replaced all the same.
        }
        return Unreachable(e, takenMs);
    }
}
