// One refresh of the status snapshot's database part (its statements in one short
// read-only transaction, as the status source runs them every 5 s at most) on the local
// server with forced writes, a back office's set-up, over 100,000 closed requests and
// 1,000 open ones. The closed ones spread over the last days at 1,000, 2,000 or 4,000
// closings a day (a busy store's and more), each closed as the service closes it, with
// its reply, one in twenty failed, one in ten sent followed by a ticket's reply; the open
// ones of eight types, the oldest 1,000 minutes old. Once with the index statistics as
// the indexes got them (made on empty tables, then filled), once recomputed, as after a
// restore or qoregais-db on a full database.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "FbTestDb.h"
#include "uDbProvider.h"
#include "uStatusDatabase.h"

namespace {

constexpr int kClosed = 100000;
constexpr int kOpen = 1000;

std::string FillSql(int closingsPerDay) {
    return R"(
SET TERM ^ ;
EXECUTE BLOCK AS
DECLARE I INTEGER = 1;
DECLARE T INTEGER;
DECLARE AGE INTEGER;
BEGIN
  WHILE (I <= )" +
           std::to_string(kClosed) + R"() DO
  BEGIN
    T = DECODE(MOD(I, 8), 0, 6, 1, 8, 2, 10, 3, 11, 4, 13, 5, 14, 6, 20, 50);
    AGE = I * )" +
           std::to_string(86400.0 / closingsPerDay) + R"(;
    INSERT INTO S_EGAIS_REQUEST (ID, REQUEST_TYPE, COMPLETE_FLAG, LAST_MODIFIED,
                                 QOR_CLOSE_TIME, QOR_CLOSE_RESULT)
      VALUES (:I, :T, 1, DATEADD(SECOND, -:AGE - 60, CURRENT_TIMESTAMP),
              DATEADD(SECOND, -:AGE, CURRENT_TIMESTAMP), IIF(MOD(:I, 20) = 0, -1, 1));
    INSERT INTO S_EGAIS_REPLY (REPLY_TYPE, REQUEST_ID, RESULT_CODE, ERROR_DESCRIPTION, REPLY_TIME)
      VALUES (:T, :I, IIF(MOD(:I, 20) = 0, -1, 1),
              IIF(MOD(:I, 20) = 0, 'Error 400: the document does not pass the schema', 'Sent'),
              DATEADD(SECOND, -:AGE, CURRENT_TIMESTAMP));
    IF (MOD(I, 10) = 1) THEN
      INSERT INTO S_EGAIS_REPLY (REPLY_TYPE, REQUEST_ID, RESULT_CODE, ERROR_DESCRIPTION, REPLY_TIME)
        VALUES (16, :I, 1, 'Accepted', DATEADD(SECOND, -:AGE + 30, CURRENT_TIMESTAMP));
    I = I + 1;
  END
  I = 1;
  WHILE (I <= )" +
           std::to_string(kOpen) + R"() DO
  BEGIN
    INSERT INTO S_EGAIS_REQUEST (ID, REQUEST_TYPE, COMPLETE_FLAG, LAST_MODIFIED)
      VALUES (1000000 + :I, DECODE(MOD(:I, 8), 0, 6, 1, 8, 2, 10, 3, 13, 4, 14, 5, 20, 6, 38, 52),
              IIF(MOD(:I, 2) = 0, NULL, 0), DATEADD(MINUTE, -:I, CURRENT_TIMESTAMP));
    I = I + 1;
  END
  INSERT INTO S_CHESTNII_ZNAK (THUMBPRINT, LIFE_TOKEN) VALUES ('A1', DATEADD(HOUR, 5, CURRENT_TIMESTAMP));
  INSERT INTO S_CHESTNII_ZNAK (THUMBPRINT, LIFE_TOKEN) VALUES ('B2', NULL);
END^
SET TERM ; ^
)";
}

const char* const kIndexesSql = R"sql(
    SELECT TRIM(RDB$INDEX_NAME)
    FROM RDB$INDICES
    WHERE RDB$RELATION_NAME IN ('S_EGAIS_REQUEST', 'S_EGAIS_REPLY')
)sql";

// The filled database of one rate of closings, made once per rate.
struct TStatusWorld {
    qortest::FbTestDb Db;
    explicit TStatusWorld(int closingsPerDay)
        : Db(qortest::FbLocation::Server, FillSql(closingsPerDay)) {
        Db.ForceWrites();
        SetDbParams(Db.Params());
        FreeDbProvider();
    }
    ~TStatusWorld() { FreeDbProvider(); }
    void RecomputeStatistics() {
        std::vector<std::string> names;
        TQueryPtr q = NewQuery(TTxMode::Short);
        for (q->Run(kIndexesSql); !q->Eof(); q->Next()) names.push_back(q->Field(0).AsString());
        // A statement of DDL takes no parameters: the names come from the catalog.
        for (const std::string& name : names)
            NewQuery(TTxMode::Short)->Run("SET STATISTICS INDEX \"" + name + "\"");
    }
};

TStatusWorld& World(int closingsPerDay) {
    static int rate = 0;
    static std::unique_ptr<TStatusWorld> world;
    if (rate != closingsPerDay) {
        world.reset();
        world = std::make_unique<TStatusWorld>(closingsPerDay);
        rate = closingsPerDay;
    }
    return *world;
}

// Arguments: the closings a day, and whether the statistics are recomputed.
void BM_StatusRefresh(benchmark::State& state) {
    TStatusWorld& world = World(int(state.range(0)));
    if (state.range(1) != 0) world.RecomputeStatistics();
    // The source's thread keeps its connection and its prepared statements.
    TDatabaseLook look = ReadDatabaseFacts();
    if (!look.Database.Up) {
        state.SkipWithError(look.Database.State.Reason.c_str());
        return;
    }
    for (auto _ : state) {
        look = ReadDatabaseFacts();
        benchmark::DoNotOptimize(look);
    }
    int64_t closedLastDay = 0;
    for (const TClosedRequests& c : look.Queue.ClosedLastDay) closedLastDay += c.Count;
    if (!look.Database.Up || look.Queue.LastFailures.size() != 20 || closedLastDay == 0)
        state.SkipWithError("the refresh did not read what the database holds");
    state.counters["closed"] = kClosed;
    state.counters["open"] = kOpen;
    state.counters["closed_last_day"] = double(closedLastDay);
    state.SetLabel(state.range(1) ? "server, forced writes on, statistics recomputed"
                                  : "server, forced writes on, statistics of the empty tables");
}
BENCHMARK(BM_StatusRefresh)
    ->ArgNames({"per_day", "recomputed"})
    ->Args({1000, 0})
    ->Args({1000, 1})
    ->Args({2000, 0})
    ->Args({2000, 1})
    ->Args({4000, 0})
    ->Args({4000, 1})
    ->Iterations(20)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
