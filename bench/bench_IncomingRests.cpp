// Storing a warehouse rests report of 10,000 positions (each with its product, Form A and
// Form B, of ten producers) through the local server, against the same statements
// executed bare: one prepared statement per kind, the same rows, one transaction. The
// goal is at most 1.5 times the bare statements (the job also parses, archives and marks
// the report).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>

#include "BareStatements.h"
#include "FbTestDb.h"
#include "uCommon.h"
#include "uDbProvider.h"
#include "uEgaisStorage.h"
#include "uEgaisXml.h"
#include "uRestsJobs.h"

namespace {

// Both storings use this count, and the check in BM_RestsJobOverBare demands exactly this many
// rows in RG_EGAIS_RESTS after the job.
constexpr int kPositions = 10000;
// Position i takes producer i % kProducers, so positions 3, 13 and 23 share producer 3, and
// position 10 takes producer 0.
constexpr int kProducers = 10;
// The same id is written into the report's Owner element in Report(), put into the FSRAR_ID
// setting, and given to the bare rest and link rows.
constexpr const char* kFsrarId = "010000000001";

// Left-pads with zeros to the width: Num(42, 5) gives "00042". A number already wider comes back
// unchanged, because the pad count is 0: Num(123456, 4) gives "123456".
std::string Num(int i, int width) {
    std::string s = std::to_string(i);
    return std::string(width > int(s.size()) ? width - s.size() : 0, '0') + s;
}

// Gives "03000000" plus four digits: p = 7 gives "030000000007". Here p only runs from 0 to 9.
std::string ProducerId(int p) {
    return "03000000" + Num(p, 4);
}

// Builds the whole report in memory. Form A, Form B and the alc code carry i padded to 15 and 19
// digits, so they differ for every position, while producers repeat. StoreBare passes the same
// values, so both storings write the same rows.
std::string Report() {
    std::string s =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ns:Documents Version=\"1.0\" "
        "xmlns:ns=\"http://fsrar.ru/WEGAIS/WB_DOC_SINGLE_01\" "
        "xmlns:rst=\"http://fsrar.ru/WEGAIS/ReplyRests_v2\" "
        "xmlns:pref=\"http://fsrar.ru/WEGAIS/ProductRef_v2\" "
        "xmlns:oref=\"http://fsrar.ru/WEGAIS/ClientRef_v2\"><ns:Owner><ns:FSRAR_ID>"
        "010000000001</ns:FSRAR_ID></ns:Owner><ns:Document><ns:ReplyRests_v2><rst:RestsDate>"
        "2026-12-11T20:05:13</rst:RestsDate><rst:Products>";
    // Runs from 1 to kPositions, as StoreBare does, so the ids of the two storings line up.
    for (int i = 1; i <= kPositions; ++i)
        s += "<rst:StockPosition><rst:Quantity>12.5</rst:Quantity><rst:InformF1RegId>FA-" +
             Num(i, 15) + "</rst:InformF1RegId><rst:InformF2RegId>FB-" + Num(i, 15) +
             "</rst:InformF2RegId><rst:Product><pref:FullName>Водка " + std::to_string(i) +
             "</pref:FullName><pref:AlcCode>" + Num(i, 19) +
             "</pref:AlcCode><pref:Capacity>0.5000</pref:Capacity><pref:AlcVolume>40.000"
             "</pref:AlcVolume><pref:ProductVCode>200</pref:ProductVCode><pref:Producer><oref:UL>"
             "<oref:INN>7712345678</oref:INN><oref:KPP>771201001</oref:KPP><oref:ClientRegId>" +
             ProducerId(i % kProducers) +
             "</oref:ClientRegId><oref:FullName>АО «Завод»</oref:FullName><oref:ShortName>"
             "АО «Завод»</oref:ShortName><oref:address><oref:Country>643</oref:Country>"
             "<oref:RegionCode>77</oref:RegionCode><oref:description>г. Москва</oref:description>"
             "</oref:address></oref:UL></pref:Producer></rst:Product></rst:StockPosition>";
    return s + "</rst:Products></ns:ReplyRests_v2></ns:Document></ns:Documents>";
}

// Members are built in declaration order, so Home exists before the body points QOREGAIS_HOME at
// it.
struct TBenchDb {
    TBenchDb() : Db(qortest::FbLocation::Server) {
        setenv("QOREGAIS_HOME", Home.Path().c_str(), 1);
        SetDbParams(Db.Params());
        ClearSettings();
        SetSettingProperty("FSRAR_ID", kFsrarId);
    }
    qortest::TempDir Home;
    qortest::FbTestDb Db;
};

// The function-local static builds the server database on the first call and keeps it for all
// three benchmarks in the process.
TBenchDb& BenchDb() {
    static TBenchDb db;
    return db;
}

// Rests come first, then the Forms, products and counterparties they refer to by id. The UTM links
// are emptied too, so every storing starts from the same empty tables.
void Clean() {
    TQueryPtr q = NewQuery(TTxMode::Short);
    for (const char* table : {"RG_EGAIS_RESTS", "S_EGAIS_INFORMS", "S_EGAIS_PRODUCT",
                              "S_EGAIS_COUNTERPART", "S_EGAIS_UTM_LINKS"}) {
        q->SetSQL(std::string("DELETE FROM ") + table);
        q->ExecQuery();
    }
}

// One storing of the report by the job's reader: parsed report in, rows, archive and
// mark out, committed.
void StoreByJob(const TXmlDocument& xml, int n) {
    TIncomingRestsJob job;
    job.SetLimitJobRunningTime(9900000);
    job.DoBefore();
    TRestsReplyReader reader(job, 1);
    // The link ends in n, which grows by one each iteration, so each storing brings a new link.
    reader.Take({"http://127.0.0.1:8080/opt/out/ReplyRests_v2/" + std::to_string(n), {}, xml});
    job.DoAfter();
}

// Counts in its own short query. It serves as a counter and, in BM_RestsJobOverBare, as the check
// that the job stored every position.
int64_t RestRows() {
    TQueryPtr q = NewQuery(TTxMode::Short);
    q->SetSQL("SELECT COUNT(*) FROM RG_EGAIS_RESTS");
    q->ExecQuery();
    return q->Field(0).AsInt64();
}

void BM_StoreRestsReport(benchmark::State& state) {
    BenchDb();
    // The report is parsed once outside the loop, so the timed part holds only the storing, with
    // Clean paused out.
    const TXmlDocument xml = LoadXmlFrom(Report());
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Clean();
        state.ResumeTiming();
        StoreByJob(xml, ++n);
    }
    // Taken after the loop, so it shows the rows of the last storing.
    state.counters["rows"] = double(RestRows());
}

// The statements of one storing, each prepared once, in one transaction.
void StoreBare() {
    // Equals the report's RestsDate, so the bare rows carry the same rest moment as the job's.
    const TDateTime moment = EncodeDateTime({2026, 12, 11, 20, 5, 13});
    // The guard holds one connection for the whole storing. The queries from Prepared belong to
    // the connection's transaction, so they all share one transaction.
    TConnectionGuard connection;
    using qorbench::Prepared;
    TQueryPtr party = Prepared(kAddCounterPartSql), product = Prepared(kAddProductSql),
              inform = Prepared(kRestInformSql), rest = Prepared(kRestUpsertSql),
              link = Prepared(
                  "INSERT INTO S_EGAIS_UTM_LINKS (UTM_LINK, FSRAR_ID) VALUES (:LINK, "
                  ":FSRAR_ID)");
    using qorbench::Run;
    // Holds the ids the counterparty statement returns, indexed by p as ProducerId(p) is.
    TVariant producers[kProducers];
    for (int p = 0; p < kProducers; ++p)
        producers[p] = Run(*party, {{"CLIENTREG_ID", ProducerId(p)},
                                    {"INN", "7712345678"},
                                    {"KPP", "771201001"},
                                    {"FULL_NAME", "АО «Завод»"},
                                    {"SHORT_NAME", "АО «Завод»"},
                                    {"COUNTRY", "643"},
                                    {"REGION_CODE", "77"},
                                    {"DESCRIPTION", "г. Москва"}});
    for (int i = 1; i <= kPositions; ++i) {
        const TVariant producer = producers[(i % kProducers)];
        // Run gives back the first column of the statement's row. That is the product id that the
        // Forms and the rest refer to.
        const TVariant productId = Run(*product, {{"FULL_NAME", "Водка " + std::to_string(i)},
                                                  {"ALC_CODE", Num(i, 19)},
                                                  {"CAPACITY", "0.5000"},
                                                  {"ALC_VOLUME", "40.000"},
                                                  {"V_CODE", "200"},
                                                  {"PRODUCER", producer}});
        TVariant forms[2];
        // f = 0 stores Form A, f = 1 stores Form B, each tied to the product.
        for (int f = 0; f < 2; ++f)
            forms[f] = Run(*inform, {{"INFORM_TYPE", f ? "B" : "A"},
                                     {"INFORM_REG_ID", (f ? "FB-" : "FA-") + Num(i, 15)},
                                     {"ALC_CODE", Num(i, 19)},
                                     {"EGAIS_PRODUCT_ID", productId}});
        // Rests leave IMPORTER null and put the place at 1.
        Run(*rest, {{"REST_MOMENT", moment},
                    {"EGAIS_PRODUCT_ID", productId},
                    {"INFORMA_ID", forms[0]},
                    {"INFORMB_ID", forms[1]},
                    {"PRODUCER", producer},
                    {"IMPORTER", TVariant()},
                    {"QUANTITY", 12.5},
                    {"REST_PLACE", 1},
                    {"FSRAR_ID", kFsrarId}});
    }
    // Records one link, as the job does. Its fixed "/0" causes no clash, because Clean empties the
    // links table before each storing.
    Run(*link, {{"LINK", "http://127.0.0.1:8080/opt/out/ReplyRests_v2/0"}, {"FSRAR_ID", kFsrarId}});
    // Every query belongs to the connection's single transaction, so committing through any one of
    // them commits all the rows.
    party->Transaction().Commit();
}

void BM_RestsBareStatements(benchmark::State& state) {
    BenchDb();
    for (auto _ : state) {
        state.PauseTiming();
        Clean();
        state.ResumeTiming();
        StoreBare();
    }
}

// Both storings of the same rows one after the other in every iteration; the counters
// give each one's mean time and the job's time over the bare statements' (goal: at most
// 1.5).
void BM_RestsJobOverBare(benchmark::State& state) {
    // Manual time counts only the two storings. Clean and the row check stay unmeasured.
    BenchDb();
    const TXmlDocument xml = LoadXmlFrom(Report());
    using TClock = std::chrono::steady_clock;
    TClock::duration tJob{}, tBare{};
    int n = 0;
    for (auto _ : state) {
        Clean();
        const TClock::time_point t0 = TClock::now();
        StoreByJob(xml, ++n);
        const TClock::time_point t1 = TClock::now();
        // The ratio means nothing unless the job stored every position. A short count stops the
        // run with an error.
        if (RestRows() != kPositions) {
            state.SkipWithError("the job stored another count of rows");
            break;
        }
        Clean();
        const TClock::time_point t2 = TClock::now();
        StoreBare();
        const TClock::time_point t3 = TClock::now();
        tJob += t1 - t0;
        tBare += t3 - t2;
        // The reported iteration time is the sum of both storings.
        state.SetIterationTime(std::chrono::duration<double>((t1 - t0) + (t3 - t2)).count());
    }
    // Gives the mean per iteration: a total of 9,000 ms over 3 iterations gives 3,000.
    const auto ms = [&state](TClock::duration d) {
        return std::chrono::duration<double, std::milli>(d).count() / double(state.iterations());
    };
    state.counters["job_ms"] = ms(tJob);
    state.counters["bare_ms"] = ms(tBare);
    // Guards the division against a bare time of zero.
    state.counters["job_over_bare"] = ms(tBare) > 0 ? ms(tJob) / ms(tBare) : 0;
}

// Each benchmark runs a fixed three iterations. UseManualTime makes the third one report the
// SetIterationTime values.
BENCHMARK(BM_StoreRestsReport)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RestsBareStatements)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RestsJobOverBare)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace
