// Storing a supplier's version-4 waybill of 2,000 and of 500 positions (each with its
// Form A and Form B and four excise marks in two boxes, all of one producer) through the
// local server, against the same statements executed bare: one prepared statement per
// kind, the same rows (each counterparty and product upserted once), one transaction.
// The goal is at most 1.2 times the bare statements.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "BareStatements.h"
#include "FbTestDb.h"
#include "uCommon.h"
#include "uDbProvider.h"
#include "uEgaisStorage.h"
#include "uEgaisXml.h"
#include "uIncomingWayBillJob.h"
#include "uLogger.h"
#include "uWayBillStatements.h"

namespace {

// The consignee's registration id. The XML, the bare consignee and the FSRAR_ID setting all share
// it.
constexpr const char* kFsrarId = "010000000001";

// Zero-pads to the width: Num(5, 8) gives "00000005". Wider numbers come back unchanged.
std::string Num(int i, int width) {
    std::string s = std::to_string(i);
    return std::string(width > int(s.size()) ? width - s.size() : 0, '0') + s;
}

// Wraps a counterparty in the given tag. INN, KPP and address are fixed, and only the id and name
// vary. The same party rows must result from the XML and from StoreBare's addParty.
std::string Party(const char* tag, const std::string& id, const std::string& name) {
    return std::string("<") + tag +
           "><oref:UL><oref:INN>7712345678</oref:INN><oref:KPP>771201001"
           "</oref:KPP><oref:ClientRegId>" +
           id + "</oref:ClientRegId><oref:FullName>" + name + "</oref:FullName><oref:ShortName>" +
           name +
           "</oref:ShortName><oref:address><oref:Country>"
           "643</oref:Country><oref:RegionCode>77</oref:RegionCode><oref:description>г. Москва"
           "</oref:description></oref:address></oref:UL></" +
           tag + ">";
}

// 3 + 8 + 2 + 55 = 68 characters. Mark(12, 3) is "22N" then "00000012", "03" and 55 X. The code
// differs for every pair (i, k) while i stays under eight digits.
std::string Mark(int i, int k) {
    return "22N" + Num(i, 8) + Num(k, 2) + std::string(55, 'X');
}

// One shipper and one consignee. Every position has the same producer, quantity 4, Form A, Form B
// and four marks in two boxes.
std::string Waybill(int iPositions) {
    std::string s =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ns:Documents "
        "xmlns:ns=\"http://fsrar.ru/WEGAIS/WB_DOC_SINGLE_01\" "
        "xmlns:oref=\"http://fsrar.ru/WEGAIS/ClientRef_v2\" "
        "xmlns:pref=\"http://fsrar.ru/WEGAIS/ProductRef_v2\" "
        "xmlns:wb=\"http://fsrar.ru/WEGAIS/TTNSingle_v4\" "
        "xmlns:ce=\"http://fsrar.ru/WEGAIS/CommonV3\">"
        "<ns:Document><ns:WayBill_v4><wb:Identity>BENCH-1</wb:Identity><wb:Header><wb:Type>"
        "WBInvoiceFromMe</wb:Type><wb:NUMBER>Б-1</wb:NUMBER><wb:Date>2026-12-09</wb:Date>"
        "<wb:ShippingDate>2026-12-10</wb:ShippingDate><wb:Transport><wb:TRAN_TYPE>413</"
        "wb:TRAN_TYPE>"
        "<wb:TRAN_CAR>А123ВС77</wb:TRAN_CAR></wb:Transport>" +
        Party("wb:Shipper", "020000000002", "ООО «Поставщик»") +
        Party("wb:Consignee", kFsrarId, "АО «Лютик»") + "</wb:Header><wb:Content>";
    for (int i = 1; i <= iPositions; ++i) {
        s += "<wb:Position><wb:Identity>" + std::to_string(i) +
             "</wb:Identity><wb:Product>"
             "<pref:FullName>Водка «Тест» " +
             std::to_string(i) + "</pref:FullName><pref:AlcCode>" + Num(i, 19) +
             "</pref:AlcCode><pref:Capacity>0.5000</pref:Capacity><pref:AlcVolume>"
             "40.000</pref:AlcVolume><pref:ProductVCode>200</pref:ProductVCode>" +
             Party("pref:Producer", "030000000003", "АО «Завод»") +
             "</wb:Product><wb:Quantity>4</wb:Quantity><wb:Price>345.50</wb:Price><wb:FARegId>FA-" +
             Num(i, 15) + "</wb:FARegId><wb:InformF2><ce:F2RegId>FB-" + Num(i, 15) +
             "</ce:F2RegId><ce:MarkInfo>";
        // Box b holds marks 2b and 2b + 1 and is numbered i * 2 + b. Position 5 gets BOX-00000010
        // with marks 0 and 1 and BOX-00000011 with marks 2 and 3.
        for (int box = 0; box < 2; ++box)
            s += "<ce:boxpos><ce:boxnumber>BOX-" + Num(i * 2 + box, 8) +
                 "</ce:boxnumber><ce:amclist>"
                 "<ce:amc>" +
                 Mark(i, box * 2) + "</ce:amc><ce:amc>" + Mark(i, box * 2 + 1) +
                 "</ce:amc></ce:amclist></ce:boxpos>";
        s += "</ce:MarkInfo></wb:InformF2></wb:Position>";
    }
    return s + "</wb:Content></ns:WayBill_v4></ns:Document></ns:Documents>";
}

// One server database and the settings for the whole run.
struct TBenchDb {
    // Members are built in declaration order, so Home exists before setenv points QOREGAIS_HOME at
    // it.
    TBenchDb() : Db(qortest::FbLocation::Server) {
        setenv("QOREGAIS_HOME", Home.Path().c_str(), 1);
        SetDbParams(Db.Params());
        ClearSettings();
        SetSettingProperty("FSRAR_ID", kFsrarId);
    }
    qortest::TempDir Home;
    qortest::FbTestDb Db;
};

// One static database serves every benchmark and argument in the process.
TBenchDb& BenchDb() {
    static TBenchDb db;
    return db;
}

// Marks, lines and head come before the Forms, products and counterparties they refer to by id.
// The links come last.
constexpr const char* kTables[] = {
    "RG_EGAIS_DOC_MARKS", "RG_EGAIS_DOC_TABLE",  "RG_EGAIS_DOC_HEAD", "S_EGAIS_INFORMS",
    "S_EGAIS_PRODUCT",    "S_EGAIS_COUNTERPART", "S_EGAIS_UTM_LINKS"};

// Empty tables; each is read through once more after the deletes are committed, so that
// the deleted versions are collected now and not by whichever storing comes next.
void Clean() {
    TQueryPtr q = NewQuery(TTxMode::Short);
    for (const char* table : kTables) {
        q->SetSQL(std::string("DELETE FROM ") + table);
        q->ExecQuery();
    }
    for (const char* table : kTables) {
        q->SetSQL(std::string("SELECT COUNT(*) FROM ") + table);
        q->ExecQuery();
    }
}

// Counts in its own short query. The marks count serves as the check that the job stored the whole
// waybill.
int64_t Count(const char* sTable) {
    TQueryPtr q = NewQuery(TTxMode::Short);
    q->SetSQL(std::string("SELECT COUNT(*) FROM ") + sTable);
    q->ExecQuery();
    return q->Field(0).AsInt64();
}

// The number of the newest transaction of the database (the one that asks).
int64_t LastTransaction() {
    TQueryPtr q = NewQuery(TTxMode::Short);
    q->SetSQL("SELECT CURRENT_TRANSACTION FROM RDB$DATABASE");
    q->ExecQuery();
    return q->Field(0).AsInt64();
}

// The link ends in n, so every storing brings the job a new link.
void StoreByJob(const TXmlDocument& xml, int n) {
    TEgaisIncomingWayBillJob job;
    job.SetLimitJobRunningTime(990000);
    job.DoBefore();
    TWayBillV3Reader reader(job, 4);
    reader.Take({"http://127.0.0.1:8080/opt/out/WayBill_v4/" + std::to_string(n), {}, xml});
    job.DoAfter();
}

// The statements of one storing, each prepared once, in one transaction.
void StoreBare(int iPositions) {
    using namespace incoming;
    // One connection for the whole storing. All the prepared queries share its transaction, which
    // is committed at the end.
    TConnectionGuard connection;
    using qorbench::Prepared;
    TQueryPtr party = Prepared(kAddCounterPartSql), product = Prepared(kAddProductSql),
              head = Prepared(kHeadSql), line = Prepared(kLineSql),
              upsert = Prepared(kInformUpsertSql), select = Prepared(kInformSelectSql),
              link1 = Prepared(kSetInform1Sql), link2 = Prepared(kSetInform2Sql),
              mark = Prepared(kMarkSql),
              utmLink = Prepared(
                  "INSERT INTO S_EGAIS_UTM_LINKS (UTM_LINK, "
                  "FSRAR_ID) VALUES (:LINK, :FSRAR_ID)");
    using qorbench::Run;
    // Returns the id the counterparty statement gives back in its first column.
    auto addParty = [&](const char* id, const char* name) {
        return Run(*party, {{"CLIENTREG_ID", id},
                            {"INN", "7712345678"},
                            {"KPP", "771201001"},
                            {"FULL_NAME", name},
                            {"SHORT_NAME", name},
                            {"COUNTRY", "643"},
                            {"REGION_CODE", "77"},
                            {"DESCRIPTION", "г. Москва"}});
    };
    const TVariant shipper = addParty("020000000002", "ООО «Поставщик»");
    const TVariant consignee = addParty(kFsrarId, "АО «Лютик»");
    // One producer row stands for every position, as in the XML.
    const TVariant producer = addParty("030000000003", "АО «Завод»");
    // Each product is upserted once, before the head, as the file's own description says.
    for (int i = 1; i <= iPositions; ++i) {
        Run(*product, {{"FULL_NAME", "Водка «Тест» " + std::to_string(i)},
                       {"ALC_CODE", Num(i, 19)},
                       {"CAPACITY", "0.5000"},
                       {"ALC_VOLUME", "40.000"},
                       {"V_CODE", "200"},
                       {"PRODUCER", producer}});
    }
    // UTM_DOC_ID joins the XML's Identity, Date and NUMBER: "BENCH-1", "2026-12-09" and "Б-1".
    const TVariant headId = Run(*head, {{"FD_HEAD_ID", 0},
                                        {"UTM_DOC_ID", "BENCH-1/2026-12-09/Б-1"},
                                        {"UTM_DOC_TYPE", 0},
                                        {"DOC_NUMBER", "Б-1"},
                                        {"DOC_DATE", "2026-12-09"},
                                        {"SHIPPING_DATE", "2026-12-10"},
                                        {"SHIPPER", shipper},
                                        {"CONSIGNEE", consignee},
                                        {"TRAN_TYPE", 413},
                                        {"TRAN_CAR", "А123ВС77"},
                                        {"ACT_STATUS", 0},
                                        {"STATUS", 1},
                                        {"QOR_STATE", 255},
                                        {"UTM_LINK", "http://127.0.0.1:8080/opt/out/WayBill_v4/1"},
                                        {"FSRAR_ID", kFsrarId},
                                        {"PROTOCOL_VERSION", 4}});
    for (int i = 1; i <= iPositions; ++i) {
        const TVariant lineId = Run(*line, {{"EGAIS_DOC_HEAD_ID", headId},
                                            {"POSITION_ID", i},
                                            {"ALC_CODE", Num(i, 19)},
                                            {"QUANTITY", "4"},
                                            {"PRICE", "345.50"}});
        TVariant forms[2];
        // For each Form, the upsert returns no id. A separate select by reg id and type fetches
        // it. That id is then tied to the line, with link1 for Form A and link2 for Form B.
        for (int f = 0; f < 2; ++f) {
            const std::string regId = (f ? "FB-" : "FA-") + Num(i, 15);
            const char* type = f ? "B" : "A";
            Run(*upsert, {{"INFORM_TYPE", type},
                          {"INFORM_REG_ID", regId},
                          {"SHIPPER", shipper},
                          {"ALC_CODE", Num(i, 19)}});
            forms[f] = Run(*select, {{"INFORM_REG_ID", regId}, {"INFORM_TYPE", type}});
            Run(f ? *link2 : *link1, {{"INFORM_ID", forms[f]}, {"DOC_TABLE_ID", lineId}});
        }
        // k / 2 gives the box: marks 0 and 1 go to box i * 2, marks 2 and 3 to box i * 2 + 1,
        // matching the XML.
        for (int k = 0; k < 4; ++k)
            Run(*mark, {{"ID", lineId},
                        {"MARK_CODE", Mark(i, k)},
                        {"BOX", "BOX-" + Num(i * 2 + k / 2, 8)},
                        {"FORM1_ID", forms[0]},
                        {"FORM2_ID", forms[1]}});
    }
    // The link is fixed at "/1". Clean empties the links table before each storing, so this never
    // repeats a row.
    Run(*utmLink, {{"LINK", "http://127.0.0.1:8080/opt/out/WayBill_v4/1"}, {"FSRAR_ID", kFsrarId}});
    // All queries share the connection's transaction, so committing through head commits every
    // row.
    head->Transaction().Commit();
}

void BM_StoreWaybillV4(benchmark::State& state) {
    BenchDb();
    const int iPositions = int(state.range(0));
    const TXmlDocument xml = LoadXmlFrom(Waybill(iPositions));
    int n = 0;
    int64_t iTransactions = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Clean();
        // Read after Clean, so the transactions Clean uses are not counted.
        const int64_t iFirst = LastTransaction();
        state.ResumeTiming();
        StoreByJob(xml, ++n);
        state.PauseTiming();
        // The LastTransaction call here starts one transaction of its own, hence the -1. If iFirst
        // is 100 and this read sees 107, the job started 107 - 100 - 1 = 6.
        iTransactions += LastTransaction() - iFirst - 1;
        state.ResumeTiming();
    }
    // Shows the last storing's marks, which should be 4 * iPositions.
    state.counters["marks"] = double(Count("RG_EGAIS_DOC_MARKS"));
    // The transactions the job started for one document (the database is the bench's own).
    state.counters["transactions"] = double(iTransactions) / double(state.iterations());
}

// Clean is paused out, so only StoreBare is timed.
void BM_BareStatements(benchmark::State& state) {
    BenchDb();
    const int iPositions = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        Clean();
        state.ResumeTiming();
        StoreBare(iPositions);
    }
}

// Both storings of the same rows in every iteration, by turns the one or the other first;
// the counters give each one's mean time and the median of the iterations' job time over
// bare time (goal: at most 1.2), which a disk shared with other work disturbs least.
void BM_WaybillJobOverBare(benchmark::State& state) {
    BenchDb();
    const int iPositions = int(state.range(0));
    const TXmlDocument xml = LoadXmlFrom(Waybill(iPositions));
    using TClock = std::chrono::steady_clock;
    TClock::duration tJob{}, tBare{};
    std::vector<double> ratios;
    int n = 0;
    for (auto _ : state) {
        TClock::duration job{}, bare{};
        // (k + n) % 2 == 0 picks the job. Iteration 0 runs the job and then bare; iteration 1 runs
        // bare first. So neither storing always pays for going first.
        for (int k = 0; k < 2; ++k) {
            Clean();
            const TClock::time_point t0 = TClock::now();
            if ((k + n) % 2 == 0) {
                // n + 1 gives the link: 1 in the first iteration. n grows only after both
                // storings.
                StoreByJob(xml, n + 1);
                job = TClock::now() - t0;
                // Any other count of marks ends the benchmark at once with an error, because the
                // ratio would mean nothing.
                if (Count("RG_EGAIS_DOC_MARKS") != 4 * iPositions) {
                    state.SkipWithError("the job stored another count of marks");
                    return;
                }
            } else {
                StoreBare(iPositions);
                bare = TClock::now() - t0;
            }
        }
        ++n;
        tJob += job;
        tBare += bare;
        // Each iteration adds its own ratio, so one disturbed iteration moves only one entry.
        ratios.push_back(std::chrono::duration<double>(job).count() /
                         std::chrono::duration<double>(bare).count());
        state.SetIterationTime(std::chrono::duration<double>(job + bare).count());
    }
    const auto ms = [&state](TClock::duration d) {
        return std::chrono::duration<double, std::milli>(d).count() / double(state.iterations());
    };
    // Sorting gives the median. With 9 iterations, index 9 / 2 = 4 is the middle ratio.
    std::sort(ratios.begin(), ratios.end());
    state.counters["job_ms"] = ms(tJob);
    state.counters["bare_ms"] = ms(tBare);
    // With an even count, index size / 2 takes the upper of the two middle ratios.
    state.counters["job_over_bare"] = ratios.empty() ? 0 : ratios[ratios.size() / 2];
}

BENCHMARK(BM_StoreWaybillV4)->Arg(2000)->Arg(500)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BareStatements)->Arg(2000)->Arg(500)->Unit(benchmark::kMillisecond)->Iterations(3);
// Nine iterations give the median a middle value with four on each side. UseManualTime reports the
// summed times of both storings.
BENCHMARK(BM_WaybillJobOverBare)
    ->Arg(2000)
    ->Arg(500)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(9);

}  // namespace
