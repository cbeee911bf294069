// Building a large version-4 waybill, alone in its marks table and beside 100,000 marks
// of other documents (the cost must not grow with them), and a warehouse charge-on act
// of as many lines, which reads each line's Form A and marks too; from an embedded
// database, and from the local server, where every statement is a round trip.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <map>
#include <memory>

#include "FbTestDb.h"
#include "UnrelatedMarks.h"
#include "uCommon.h"
#include "uDbProvider.h"
#include "uEgaisDocumentBuilder.h"

namespace {

constexpr int kLines = 5000;

// One waybill (header 1) and one warehouse charge-on act (header 2) of kLines lines
// each, every line with a Form A, a Form B and two excise marks.
std::string WaybillSql() {
    return R"(
INSERT INTO S_EGAIS_COUNTERPART (ID, CLIENTREG_ID, INN, KPP, FULL_NAME, SHORT_NAME, COUNTRY, REGION_CODE, DESCRIPTION)
  VALUES (1, '030000123456', '7701234567', '770101001', 'ООО "Ромашка"', 'Ромашка', '643', '77', 'г. Москва, ул. Ленина, д. 1');
INSERT INTO S_EGAIS_COUNTERPART (ID, CLIENTREG_ID, INN, KPP, FULL_NAME, COUNTRY, REGION_CODE, DESCRIPTION)
  VALUES (2, '030000654321', '5001234567', '500101001', 'АО «Лютик»', '643', '50', 'Московская обл., г. Химки');
INSERT INTO S_EGAIS_PRODUCT (ID, FULL_NAME, SHORT_NAME, ALC_CODE, CAPACITY, ALC_VOLUME, V_CODE, PRODUCER)
  VALUES (1, 'Водка "Столичная" 0,5 л', 'Столичная', '0000000000012345678', 0.5, 40, '200', 2);
INSERT INTO RG_EGAIS_DOC_HEAD (ID, UTM_DOC_TYPE, UTM_DOC_ID, DOC_NUMBER, R_DATETIME, SHIPPING_DATE, SHIPPER, CONSIGNEE,
    TRAN_COMPANY, TRAN_CAR, TRAN_CUSTOMER, TRAN_DRIVER, TRAN_LOADPOINT, TRAN_UNLOADPOINT, TRAN_FORWARDER, BASE, NOTE)
  VALUES (1, 1, 'WB-1', '1', '2024-03-05 14:30:00', '2024-03-06', 1, 2, 'ООО Перевозчик', 'А123ВС77',
    'ООО Ромашка', 'Иванов', 'Москва', 'Химки', 'Петров', 'Договор', 'Примечание');
INSERT INTO RG_EGAIS_DOC_HEAD (ID, UTM_DOC_TYPE, ACT_NUMBER, ACT_DATE, ACT_NOTE)
  VALUES (2, 2, 'ACT-1', '2024-03-05', 'Постановка на баланс');
SET TERM ^ ;
EXECUTE BLOCK AS
DECLARE I INTEGER = 1;
BEGIN
  WHILE (I <= )" +
           std::to_string(kLines) + R"() DO
  BEGIN
    INSERT INTO S_EGAIS_INFORMS (ID, INFORM_TYPE, INFORM_REG_ID, QUANTITY, BOTTLING_DATE, TTN_NUMBER, TTN_DATE)
      VALUES (:I * 2, 'A', 'FA-' || LPAD(:I, 15, '0'), 120, '2023-12-01', 'TTN-' || :I, '2023-12-10');
    INSERT INTO S_EGAIS_INFORMS (ID, INFORM_TYPE, INFORM_REG_ID) VALUES (:I * 2 + 1, 'B', 'FB-' || LPAD(:I, 15, '0'));
    INSERT INTO RG_EGAIS_DOC_TABLE (ID, EGAIS_DOC_HEAD_ID, POSITION_ID, EGAIS_PRODUCT_ID, QUANTITY, PRICE, PACK, INFORM1_ID, INFORM2_ID)
      VALUES (:I, 1, :I, 1, :I * 0.25, 345.5, 'P-' || :I, :I * 2, :I * 2 + 1);
    INSERT INTO RG_EGAIS_DOC_PDF417 (ID, EGAIS_DOC_TABLE_ID, MARK_CODE) VALUES (:I * 2, :I, RPAD(:I, 150, 'A'));
    INSERT INTO RG_EGAIS_DOC_PDF417 (ID, EGAIS_DOC_TABLE_ID, MARK_CODE) VALUES (:I * 2 + 1, :I, RPAD(:I, 150, 'B'));
    INSERT INTO RG_EGAIS_DOC_TABLE (ID, EGAIS_DOC_HEAD_ID, POSITION_ID, EGAIS_PRODUCT_ID, QUANTITY, INFORM1_ID, INFORM2_ID)
      VALUES (100000 + :I, 2, :I, 1, 12, :I * 2, :I * 2 + 1);
    INSERT INTO RG_EGAIS_DOC_PDF417 (ID, EGAIS_DOC_TABLE_ID, MARK_CODE) VALUES (200000 + :I * 2, 100000 + :I, RPAD(:I, 150, 'D'));
    INSERT INTO RG_EGAIS_DOC_PDF417 (ID, EGAIS_DOC_TABLE_ID, MARK_CODE) VALUES (200001 + :I * 2, 100000 + :I, RPAD(:I, 150, 'E'));
    I = I + 1;
  END
END^
SET TERM ; ^
)";
}

// Builds document kind `type` of header `id`, the database beside state.range(0) marks
// of other documents, on the local server when state.range(1) is 1.
void BuildLargeDocument(benchmark::State& state, TDocType type, int64_t id) {
    static std::map<std::pair<int64_t, int64_t>, std::unique_ptr<qortest::FbTestDb>> dbs;
    std::unique_ptr<qortest::FbTestDb>& db = dbs[{state.range(0), state.range(1)}];
    if (!db)
        db = std::make_unique<qortest::FbTestDb>(
            state.range(1) ? qortest::FbLocation::Server : qortest::FbLocation::Embedded,
            WaybillSql() + qorbench::UnrelatedMarksSql(static_cast<int>(state.range(0))));
    SetDbParams(db->Params());
    FreeDbProvider();
    SetSettingProperty("FSRAR_ID", "030000123456");

    size_t bytes = 0;
    for (auto _ : state) {
        TDocBuilder builder;
        TXmlDocument doc = builder.BuildDocumentFromDb(type, id);
        benchmark::DoNotOptimize(doc);
        state.PauseTiming();
        bytes = doc.xml().size();
        state.ResumeTiming();
    }
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["lines"] = kLines;
    state.counters["unrelated_marks"] = static_cast<double>(state.range(0));
    state.SetLabel(state.range(1) ? "server" : "embedded");
    state.counters["xml_bytes"] = static_cast<double>(bytes);
    state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    state.SetItemsProcessed(state.iterations() * kLines);
    FreeDbProvider();
}

void BM_BuildWayBillV4(benchmark::State& state) {
    BuildLargeDocument(state, dtOutgoingWayBillV4, 1);
}
BENCHMARK(BM_BuildWayBillV4)
    ->Args({0, 0})
    ->Args({100000, 0})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond);

void BM_BuildChargeOnAct(benchmark::State& state) {
    BuildLargeDocument(state, dtChargeOnAct, 2);
}
BENCHMARK(BM_BuildChargeOnAct)
    ->Args({0, 0})
    ->Args({100000, 0})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
