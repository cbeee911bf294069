// What a back office's bad rows come to: each closes its request as failed with a reason
// in Russian that names the document, the line and what to mend, logged once at error
// level, and nothing reaches the UTM; the emulator, which checks what it takes as the
// UTM does, would refuse every one of them.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ActJobFixture.h"
#include "JobFactories.h"
#include "uDateTime.h"
#include "uEgaisOutGoingWayBillJob.h"
#include "uEgaisOutgoingActJob.h"
#include "uEgaisWriteOffActJob.h"
#include "uLogger.h"

namespace {

using qortest::Exec;
using qortest::kOurFsrarId;

// The kinds of document the table covers: how its header and request are made, and the
// job that serves it. Each makes header 1 with one line (ID 10, POSITION_ID 1) of
// product 1 with Forms A 1 and B 2 of the base, and request 10.
enum class TKind { Waybill, Act, ChargeOn, WriteOff };

// Pairs the factory of the job that serves a kind with the request type queued for it: 6 for the
// waybill, 8 for the act, 17 for charge-on and 19 for write-off.
struct KindRow {
    qortest::TJobFactory Job;
    int RequestType;
};

// The switch returns for every TKind. The trailing return is reached only for a value outside the
// enum, and its row has an empty Job.
KindRow RowOf(TKind kind) {
    switch (kind) {
        case TKind::Waybill:
            return {qortest::Make<TEgaisOutGoingWayBillJob>(), 6};
        case TKind::Act:
            return {qortest::Make<TEgaisOutgoingActJob>(), 8};
        case TKind::ChargeOn:
            // The charge-on job is made as TFreshChargeOnJob, so each case gets a job holding its
            // own TChargeOnPace.
            return {qortest::Make<qortest::TFreshChargeOnJob>(), 17};
        case TKind::WriteOff:
            return {qortest::Make<TEgaisWriteOffActJob>(), 19};
    }
    return {};
}

void AddDocument(TKind kind) {
    if (kind == TKind::Waybill) {
        qortest::AddWaybill(1);
        // This gives the waybill's line ID 10, the same as the other kinds' line, so every case
        // starts from one line shape.
        Exec("UPDATE RG_EGAIS_DOC_TABLE SET ID = 10 WHERE EGAIS_DOC_HEAD_ID = 1");
    } else {
        // A supplier's waybill 1 answered with an act (UTM_DOC_TYPE 0), or an act of ours
        // of kind 2 (charge-on) or 3 (write-off).
        const int utmDocType = kind == TKind::Act ? 0 : kind == TKind::ChargeOn ? 2 : 3;
        // One header row serves the act, charge-on and write-off cases alike. BASE holds the
        // write-off reason that WriteOffForAReasonEgaisDoesNotKnow replaces, and ACT_NUMBER "А-1"
        // is the number every act reason names.
        Exec(
            "INSERT INTO RG_EGAIS_DOC_HEAD (ID, FSRAR_ID, UTM_DOC_TYPE, PROTOCOL_VERSION, "
            "SHIPPER, CONSIGNEE, STATUS, WB_REG_ID, ACT_NUMBER, ACT_STATUS, ACT_DATE, BASE) "
            "VALUES (1, :FSRAR_ID, :KIND, 4, 2, 1, 5, 'TTN-1', 'А-1', 1, '2026-12-10', 'Порча')",
            {{"FSRAR_ID", kOurFsrarId}, {"KIND", utmDocType}});
        // QUANTITY equals REAL_QUANTITY (6), PRICE is 10, Form A is 1 and Form B is 2. The defects
        // below each break one of these.
        Exec(
            "INSERT INTO RG_EGAIS_DOC_TABLE (ID, EGAIS_DOC_HEAD_ID, POSITION_ID, "
            "EGAIS_PRODUCT_ID, QUANTITY, REAL_QUANTITY, PRICE, INFORM1_ID, INFORM2_ID) VALUES "
            "(10, 1, 1, 1, 6, 6, 10, 1, 2)");
        // Form A 1 gets its quantity, bottling date and TTN fields filled, so that the base
        // document carries values for these Form A fields and the case's own defect is the one the
        // reply names.
        Exec(
            "UPDATE S_EGAIS_INFORMS SET QUANTITY = 120, BOTTLING_DATE = '2015-06-01', "
            "TTN_NUMBER = 'ТТН-15', TTN_DATE = '2015-07-01' WHERE ID = 1");
    }
    // Request 10 points at header 1 with the request type of the kind's job, which is the only
    // request each job finds.
    qortest::AddRequest(10, 1, RowOf(kind).RequestType);
}

// The date a waybill may not be later than, as the refusal writes it.
std::string LatestDate() {
    // 366 * 86400 seconds is 366 days from now, and the first 10 characters of the formatted
    // moment are its date part. Because of this, the expected reason depends on the day the test
    // runs.
    return FormatLogMoment(IncSecond(Now(), 366 * 86400)).substr(0, 10);
}

// Sql holds statements run in order after the base document and request exist. Reason is a
// function so that a case whose text holds today's date can compute it when checked.
struct DefectCase {
    const char* Name;
    TKind Kind;
    std::vector<const char*> Sql;  // what makes the defect
    std::function<std::string()> Reason;
};

// Lets gtest print a parameter as its case name rather than as raw bytes.
void PrintTo(const DefectCase& c, std::ostream* os) {
    *os << c.Name;
}

// Captures only the pointer, which is safe here because every caller passes a string literal, and
// that literal lives for the whole program.
std::function<std::string()> Text(const char* reason) {
    return [reason] { return std::string(reason); };
}

class BadData : public qortest::ActJobTest, public ::testing::WithParamInterface<DefectCase> {
protected:
    // The logger runs around each test because the test counts the error lines the job writes.
    BadData() { InitLogger(); }
    ~BadData() override { ShutdownLogger(); }

    // The error lines of the log that hold the text.
    static int ErrorLinesWith(const std::string& text) {
        // Counts only entries at level "error" that contain the text. The test expects exactly 1,
        // so a reason logged twice, or logged at another level, fails the test.
        int lines = 0;
        for (const qortest::LogEntry& e : qortest::LogEntries())
            if (e.Level == "error" && e.Message.find(text) != std::string::npos) ++lines;
        return lines;
    }
};

TEST_P(BadData, ClosesTheRequestAsFailedWithTheRowToMendAndPostsNothing) {
    const DefectCase& c = GetParam();
    AddDocument(c.Kind);
    // The defect is applied after the request is queued, so HeaderDeletedAfterItsRequest finds
    // request 10 pointing at a header that no longer exists.
    for (const char* sql : c.Sql) Exec(sql);
    const KindRow row = RowOf(c.Kind);
    // The unique_ptr made by the factory lives until the end of this statement, so the job is
    // destroyed right after Perform returns.
    RunJob(*row.Job());

    EXPECT_TRUE(Utm.Posted().empty());
    EXPECT_EQ(1, Complete(10));
    // The one reply, of the type the job answers a failure with.
    ASSERT_EQ(1, Replies(10));
    // These queries need no WHERE clause because exactly one reply row was asserted just above.
    EXPECT_EQ("-1", qortest::Value("SELECT RESULT_CODE FROM S_EGAIS_REPLY").AsString());
    const std::string reason = c.Reason();
    EXPECT_EQ(reason, qortest::Value("SELECT ERROR_DESCRIPTION FROM S_EGAIS_REPLY").AsString());
    // Exactly one error line carrying the reason is expected, matching the single logging of each
    // refusal.
    EXPECT_EQ(1, ErrorLinesWith(reason));
}

// The waybill reasons name the document "ТН-1", and the act reasons name "А-1" and the line
// number. Each case's SQL changes exactly one thing in the base document, except
// HeaderDeletedAfterItsRequest, which deletes the lines before the header.
INSTANTIATE_TEST_SUITE_P(
    Defects, BadData,
    ::testing::Values(
        DefectCase{"DanglingShipper",
                   TKind::Waybill,
                   {"UPDATE RG_EGAIS_DOC_HEAD SET SHIPPER = 77"},
                   Text("Накладная ТН-1: грузоотправитель не найден (S_EGAIS_COUNTERPART, ID = "
                        "77)")},
        DefectCase{"NullShipper",
                   TKind::Waybill,
                   {"UPDATE RG_EGAIS_DOC_HEAD SET SHIPPER = NULL"},
                   Text("Накладная ТН-1: грузоотправитель не указан (RG_EGAIS_DOC_HEAD.SHIPPER)")},
        DefectCase{"DanglingConsignee",
                   TKind::Waybill,
                   {"UPDATE RG_EGAIS_DOC_HEAD SET CONSIGNEE = 78"},
                   Text("Накладная ТН-1: грузополучатель не найден (S_EGAIS_COUNTERPART, ID = "
                        "78)")},
        DefectCase{"NullConsignee",
                   TKind::Waybill,
                   {"UPDATE RG_EGAIS_DOC_HEAD SET CONSIGNEE = NULL"},
                   Text("Накладная ТН-1: грузополучатель не указан "
                        "(RG_EGAIS_DOC_HEAD.CONSIGNEE)")},
        DefectCase{"DanglingProduct",
                   TKind::Waybill,
                   {"UPDATE RG_EGAIS_DOC_TABLE SET EGAIS_PRODUCT_ID = 99"},
                   Text("Накладная ТН-1, строка 1: продукция не найдена (S_EGAIS_PRODUCT, ID = "
                        "99)")},
        DefectCase{"NullProduct",
                   TKind::Waybill,
                   {"UPDATE RG_EGAIS_DOC_TABLE SET EGAIS_PRODUCT_ID = NULL"},
                   Text("Накладная ТН-1, строка 1: продукция не указана "
                        "(RG_EGAIS_DOC_TABLE.EGAIS_PRODUCT_ID)")},
        DefectCase{"NullShippingDate",
                   TKind::Waybill,
                   {"UPDATE RG_EGAIS_DOC_HEAD SET SHIPPING_DATE = NULL"},
                   Text("Накладная ТН-1: дата отгрузки не указана (ShippingDate)")},
        DefectCase{"NullQuantity",
                   TKind::Waybill,
                   {"UPDATE RG_EGAIS_DOC_TABLE SET QUANTITY = NULL"},
                   Text("Накладная ТН-1, строка 1: количество не указано (Quantity)")},
        DefectCase{"NullPrice",
                   TKind::Waybill,
                   {"UPDATE RG_EGAIS_DOC_TABLE SET PRICE = NULL"},
                   Text("Накладная ТН-1, строка 1: цена не указана (Price)")},
        DefectCase{"ZeroQuantity",
                   TKind::Waybill,
                   {"UPDATE RG_EGAIS_DOC_TABLE SET QUANTITY = 0"},
                   Text("Накладная ТН-1, строка 1: количество должно быть больше нуля "
                        "(Quantity = 0)")},
        DefectCase{"LineWithoutFormB",
                   TKind::Waybill,
                   {"UPDATE RG_EGAIS_DOC_TABLE SET INFORM2_ID = NULL"},
                   Text("Накладная ТН-1, строка 1: справка Б не указана (InformF2)")},
        DefectCase{"SamePositionTwice",
                   TKind::Waybill,
                   {"INSERT INTO RG_EGAIS_DOC_TABLE (ID, EGAIS_DOC_HEAD_ID, POSITION_ID, "
                    "EGAIS_PRODUCT_ID, QUANTITY, PRICE, INFORM1_ID, INFORM2_ID) VALUES (11, 1, "
                    "1, 1, 2, 10, 1, 2)"},
                   Text("Накладная ТН-1, строка 1 повторяется")},
        DefectCase{"NoLines",
                   TKind::Waybill,
                   {"DELETE FROM RG_EGAIS_DOC_TABLE"},
                   Text("Накладная ТН-1: в документе нет строк (Position)")},
        DefectCase{"ProductNameLongerThanTheSchemaTakes",
                   TKind::Waybill,
                   {"UPDATE S_EGAIS_PRODUCT SET FULL_NAME = 'Водка ' || LPAD('', 300, 'ы')"},
                   Text("Накладная ТН-1, строка 1: наименование продукции длиннее 255 знаков "
                        "(FullName = Водка ыыыыыыыыыыыыыыыыыыыыыыыыыыыыыыыыыы…)")},
        DefectCase{"ConsigneeInnWithLetters",
                   TKind::Waybill,
                   {"UPDATE S_EGAIS_COUNTERPART SET INN = '50012345AB' WHERE ID = 2"},
                   Text("Накладная ТН-1: ИНН грузополучателя не соответствует формату ИНН "
                        "(INN = 50012345AB)")},
        DefectCase{"ConsigneeWithoutItsEgaisId",
                   TKind::Waybill,
                   {"UPDATE S_EGAIS_COUNTERPART SET CLIENTREG_ID = NULL WHERE ID = 2"},
                   Text("Накладная ТН-1: у грузополучателя не указан код участника ЕГАИС "
                        "(S_EGAIS_COUNTERPART.CLIENTREG_ID, ID = 2)")},
        DefectCase{"ShippingDateFarAhead",
                   TKind::Waybill,
                   {"UPDATE RG_EGAIS_DOC_HEAD SET SHIPPING_DATE = '2150-01-01'"},
                   [] {
                       // The bound is recomputed when checked, from the same now-plus-366-days
                       // rule, and the job's refusal must quote it along with the stored
                       // 2150-01-01.
                       return "Накладная ТН-1: дата отгрузки позже " + LatestDate() +
                              " (SHIPPING_DATE = 2150-01-01)";
                   }},
        DefectCase{"HeaderDeletedAfterItsRequest",
                   TKind::Waybill,
                   {"DELETE FROM RG_EGAIS_DOC_TABLE", "DELETE FROM RG_EGAIS_DOC_HEAD"},
                   Text("Не могу получить заголовок накладной.")},
        DefectCase{"ActLineWithNegativeQuantity",
                   TKind::Act,
                   {"UPDATE RG_EGAIS_DOC_HEAD SET ACT_STATUS = 0",
                    "UPDATE RG_EGAIS_DOC_TABLE SET REAL_QUANTITY = -1"},
                   Text("Акт приёма накладной А-1, строка 1: принятое количество должно быть не "
                        "меньше 0 (RealQuantity = -1)")},
        DefectCase{"ActWithDifferencesWithoutTheQuantityReceived",
                   TKind::Act,
                   {"UPDATE RG_EGAIS_DOC_HEAD SET ACT_STATUS = 0",
                    "UPDATE RG_EGAIS_DOC_TABLE SET REAL_QUANTITY = NULL"},
                   Text("Акт приёма накладной А-1, строка 1: принятое количество не указано "
                        "(RealQuantity)")},
        DefectCase{"ChargeOnLineOfAMissingProduct",
                   TKind::ChargeOn,
                   {"UPDATE RG_EGAIS_DOC_TABLE SET EGAIS_PRODUCT_ID = 99"},
                   Text("Акт постановки на баланс А-1, строка 1: продукция не найдена "
                        "(S_EGAIS_PRODUCT, ID = 99)")},
        DefectCase{"ChargeOnWithoutLines",
                   TKind::ChargeOn,
                   {"DELETE FROM RG_EGAIS_DOC_TABLE"},
                   Text("Акт постановки на баланс А-1: в документе нет строк (Position)")},
        DefectCase{"ChargeOnProductNameTooLong",
                   TKind::ChargeOn,
                   {"UPDATE S_EGAIS_PRODUCT SET FULL_NAME = LPAD('', 256, 'ы')"},
                   Text("Акт постановки на баланс А-1, строка 1: наименование продукции длиннее "
                        "255 знаков (FullName = ыыыыыыыыыыыыыыыыыыыыыыыыыыыыыыыыыыыыыыыы…)")},
        DefectCase{"WriteOffForAReasonEgaisDoesNotKnow",
                   TKind::WriteOff,
                   {"UPDATE RG_EGAIS_DOC_HEAD SET BASE = 'Съели'"},
                   Text("Акт списания А-1: причина списания не из допустимых значений "
                        "(TypeWriteOff = Съели)")},
        DefectCase{"WriteOffWithoutLines",
                   TKind::WriteOff,
                   {"DELETE FROM RG_EGAIS_DOC_TABLE"},
                   Text("Акт списания А-1: в документе нет строк (Position)")},
        // The back office matches this text of the builder's own as it stands.
        DefectCase{"WriteOffOfZero",
                   TKind::WriteOff,
                   {"UPDATE RG_EGAIS_DOC_TABLE SET QUANTITY = 0"},
                   Text("Количество товара для списания у одной или нескольких позиций не "
                        "указано")},
        DefectCase{"WriteOffLineWithoutFormB",
                   TKind::WriteOff,
                   {"UPDATE RG_EGAIS_DOC_TABLE SET INFORM2_ID = NULL"},
                   Text("Акт списания А-1, строка 1: номер справки Б не указан (F2RegId)")}),
    [](const auto& info) { return std::string(info.param.Name); });

// Control characters pasted into a text cannot travel in XML 1.0: they are left out of the
// document, which is posted, and the UTM takes it.
TEST_F(BadData, ControlCharactersAreDroppedFromTextsAndTheWaybillIsPosted) {
    AddDocument(TKind::Waybill);
    // ASCII_CHAR(1) and ASCII_CHAR(27) are not allowed in XML 1.0 text, but ASCII_CHAR(9), the
    // tab, is. That is why the expected Note keeps "\t" and loses the other two.
    Exec(
        "UPDATE RG_EGAIS_DOC_HEAD SET NOTE = 'При' || ASCII_CHAR(1) || 'мечание' || "
        "ASCII_CHAR(27) || ASCII_CHAR(9) || '!'");
    RunJob(*RowOf(TKind::Waybill).Job());
    ASSERT_EQ(1u, Utm.Posted().size());
    EXPECT_EQ("Примечание\t!", TextIn(Utm.Posted()[0].Body, "Note"));
    // Result code 1 on the type-6 reply confirms the UTM accepted the cleaned waybill.
    EXPECT_EQ("1", Reply(10, 6, "RESULT_CODE"));
}

}  // namespace
