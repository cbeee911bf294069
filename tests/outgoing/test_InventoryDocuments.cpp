// The bodies of the inventory documents: charge-on and write-off acts of both
// registers, transfers both ways, the three repeal requests and the mark-code acts.
#include <gtest/gtest.h>

#include "BuilderDb.h"
#include "BuilderResults.h"
#include "DbQueries.h"
#include "XmlCanon.h"
#include "XsdValidator.h"
#include "uDbProvider.h"
#include "uEgaisDocumentBuilder.h"
#include "uEgaisXml.h"

using qortest::CanonicalXml;

namespace {

using namespace qortest::docbuild;

// A producer with tax numbers (1), a Kazakh one (2, written as TS without numbers) whose
// product is imported by 3, and a card without registration id (4). Form A 1 is
// complete, 3 lacks its shipping document's date, 5 has all a charge-on act needs but no
// fixation; 2 and 4 are Form Bs.
// Marks: 150 characters as the schemas take them, and a short one (40) that the acts
// leave out.
const char* const kFixture = R"(
INSERT INTO S_EGAIS_COUNTERPART (ID, CLIENTREG_ID, INN, KPP, FULL_NAME, SHORT_NAME, COUNTRY, REGION_CODE, DESCRIPTION) VALUES
  (1, '010000000001', '7801234567', '780101001', 'ЗАО "Ликёрка" & <Ко>', 'Ликёрка', '643', ' 78', 'Санкт-Петербург, пр. Обуховской обороны, д. 5');
INSERT INTO S_EGAIS_COUNTERPART (ID, CLIENTREG_ID, INN, KPP, FULL_NAME, SHORT_NAME, COUNTRY, REGION_CODE, DESCRIPTION) VALUES
  (2, '050000000002', '123456789012', NULL, 'ТОО Алматы Спирт', NULL, '398', NULL, 'Казахстан, г. Алматы');
INSERT INTO S_EGAIS_COUNTERPART (ID, CLIENTREG_ID, INN, KPP, FULL_NAME, SHORT_NAME, COUNTRY, REGION_CODE, DESCRIPTION) VALUES
  (3, '030000000003', '7706666666', '770601001', 'ООО Импортёр', NULL, '643', '77', 'г. Москва, ул. Арбат, д. 2');
INSERT INTO S_EGAIS_COUNTERPART (ID, CLIENTREG_ID, INN, KPP, FULL_NAME, SHORT_NAME, COUNTRY, REGION_CODE, DESCRIPTION) VALUES
  (4, NULL, '7707777777', '770701001', 'ООО Без кода', NULL, '643', '77', 'г. Москва');

INSERT INTO S_EGAIS_PRODUCT (ID, FULL_NAME, SHORT_NAME, ALC_CODE, CAPACITY, ALC_VOLUME, V_CODE, PRODUCER, IMPORTER) VALUES
  (1, 'Водка "Столичная" 0,5 л', 'Столичная', '0000000000012345678', 0.5, 40, '200', 1, NULL);
INSERT INTO S_EGAIS_PRODUCT (ID, FULL_NAME, SHORT_NAME, ALC_CODE, CAPACITY, ALC_VOLUME, V_CODE, PRODUCER, IMPORTER) VALUES
  (2, 'Коньяк казахский 0,7 л', NULL, '0150000000000000002', 0.7, 40, '229', 2, 3);
INSERT INTO S_EGAIS_PRODUCT (ID, FULL_NAME, SHORT_NAME, ALC_CODE, CAPACITY, ALC_VOLUME, V_CODE, PRODUCER, IMPORTER) VALUES
  (3, 'Пиво разливное', NULL, '0300000000087654321', NULL, 4.5, '261', 4, NULL);

INSERT INTO S_EGAIS_INFORMS (ID, INFORM_TYPE, INFORM_REG_ID, QUANTITY, BOTTLING_DATE, TTN_NUMBER, TTN_DATE, EGAIS_FIX_NUM, EGAIS_FIX_DATE) VALUES
  (1, 'A', 'FA-000000012345671', 120, '2015-06-01', 'ТТН-15', '2015-07-01', '0123456789', '2015-07-02');
INSERT INTO S_EGAIS_INFORMS (ID, INFORM_TYPE, INFORM_REG_ID) VALUES (2, 'B', 'FB-000000012345672');
INSERT INTO S_EGAIS_INFORMS (ID, INFORM_TYPE, INFORM_REG_ID, QUANTITY, BOTTLING_DATE, TTN_NUMBER) VALUES
  (3, 'A', 'FA-000000012345673', 60, '2015-05-01', 'ТТН-9');
INSERT INTO S_EGAIS_INFORMS (ID, INFORM_TYPE, INFORM_REG_ID) VALUES (4, 'B', 'FB-000000012345674');
INSERT INTO S_EGAIS_INFORMS (ID, INFORM_TYPE, INFORM_REG_ID, QUANTITY, BOTTLING_DATE, TTN_NUMBER, TTN_DATE) VALUES
  (5, 'A', 'FA-000000012345675', 24, '2015-04-01', 'ТТН-4', '2015-04-02');

INSERT INTO RG_EGAIS_DOC_HEAD (ID, UTM_DOC_TYPE, WB_REG_ID, ACT_NUMBER, ACT_DATE, ACT_NOTE, BASE) VALUES
  (1, 2, 'ACO-0000000001', 'ПБ-1', '2024-03-07 12:30:00', 'Инвентаризация & <склад>', 'АСП-0000000007');
INSERT INTO RG_EGAIS_DOC_TABLE (ID, EGAIS_DOC_HEAD_ID, POSITION_ID, EGAIS_PRODUCT_ID, QUANTITY, INFORM1_ID, INFORM2_ID) VALUES (11, 1, 1, 1, 12, 1, 2);
INSERT INTO RG_EGAIS_DOC_TABLE (ID, EGAIS_DOC_HEAD_ID, POSITION_ID, EGAIS_PRODUCT_ID, QUANTITY, INFORM1_ID, INFORM2_ID) VALUES (12, 1, 2, 2, 6, 1, 4);
INSERT INTO RG_EGAIS_DOC_PDF417 (ID, EGAIS_DOC_TABLE_ID, MARK_CODE) VALUES (103, 11, RPAD('101102000000020524001', 150, 'B1Y8'));
INSERT INTO RG_EGAIS_DOC_PDF417 (ID, EGAIS_DOC_TABLE_ID, MARK_CODE) VALUES (101, 11, RPAD('101102000000010524001', 150, 'A0Z9'));
INSERT INTO RG_EGAIS_DOC_PDF417 (ID, EGAIS_DOC_TABLE_ID, MARK_CODE) VALUES (102, 11, '1234567890123456789012345678901234567891');

INSERT INTO RG_EGAIS_DOC_HEAD (ID, UTM_DOC_TYPE, ACT_NUMBER, ACT_DATE) VALUES (2, 2, 'ПБ-2', '2024-03-08');
INSERT INTO RG_EGAIS_DOC_TABLE (ID, EGAIS_DOC_HEAD_ID, POSITION_ID, EGAIS_PRODUCT_ID, QUANTITY, INFORM1_ID, INFORM2_ID) VALUES (21, 2, 1, 1, 1, NULL, 4);
INSERT INTO RG_EGAIS_DOC_TABLE (ID, EGAIS_DOC_HEAD_ID, POSITION_ID, EGAIS_PRODUCT_ID, QUANTITY, INFORM1_ID, INFORM2_ID) VALUES (22, 2, 2, 1, 2, 3, 4);

INSERT INTO RG_EGAIS_DOC_HEAD (ID, UTM_DOC_TYPE, ACT_NUMBER, ACT_DATE) VALUES (7, 2, 'ПБ-7', '2024-03-08');
INSERT INTO RG_EGAIS_DOC_TABLE (ID, EGAIS_DOC_HEAD_ID, POSITION_ID, EGAIS_PRODUCT_ID, QUANTITY, INFORM1_ID, INFORM2_ID) VALUES (71, 7, 1, 1, 2, 5, 4);

INSERT INTO RG_EGAIS_DOC_HEAD (ID, UTM_DOC_TYPE, ACT_NUMBER, ACT_DATE) VALUES (12, 2, 'ПБ-12', '2024-03-08');
INSERT INTO RG_EGAIS_DOC_TABLE (ID, EGAIS_DOC_HEAD_ID, POSITION_ID, EGAIS_PRODUCT_ID, QUANTITY, INFORM1_ID, INFORM2_ID) VALUES (121, 12, 1, 3, 3, 1, 2);

INSERT INTO RG_EGAIS_DOC_HEAD (ID, UTM_DOC_TYPE, ACT_NUMBER, ACT_DATE) VALUES (3, 2, 'ПБ-3', '2024-03-08');
INSERT INTO RG_EGAIS_DOC_TABLE (ID, EGAIS_DOC_HEAD_ID, POSITION_ID, EGAIS_PRODUCT_ID, QUANTITY) VALUES (31, 3, 1, 1, 1);
INSERT INTO RG_EGAIS_DOC_TABLE (ID, EGAIS_DOC_HEAD_ID, POSITION_ID, EGAIS_PRODUCT_ID, QUANTITY) VALUES (32, 3, 2, 1, 0);

INSERT INTO RG_EGAIS_DOC_HEAD (ID, UTM_DOC_TYPE, WB_REG_ID, ACT_NUMBER, ACT_DATE, ACT_NOTE, BASE) VALUES
  (4, 3, 'AWO-0000000004', 'АС-4', '2024-03-09 08:00:00', 'Бой при разгрузке', 'Порча');
INSERT INTO RG_EGAIS_DOC_TABLE (ID, EGAIS_DOC_HEAD_ID, POSITION_ID, EGAIS_PRODUCT_ID, QUANTITY, PRICE, INFORM1_ID, INFORM2_ID) VALUES (41, 4, 1, 1, -3, 10, 1, 2);
INSERT INTO RG_EGAIS_DOC_TABLE (ID, EGAIS_DOC_HEAD_ID, POSITION_ID, EGAIS_PRODUCT_ID, QUANTITY, PRICE, INFORM1_ID, INFORM2_ID) VALUES (42, 4, 2, 2, 2.125, NULL, 3, 4);
INSERT INTO RG_EGAIS_DOC_PDF417 (ID, EGAIS_DOC_TABLE_ID, MARK_CODE) VALUES (401, 41, RPAD('101102000000030524001', 150, 'C2X7'));
INSERT INTO RG_EGAIS_DOC_PDF417 (ID, EGAIS_DOC_TABLE_ID, MARK_CODE) VALUES (402, 41, '1234567890123456789012345678901234567892');

INSERT INTO RG_EGAIS_DOC_HEAD (ID, UTM_DOC_TYPE, ACT_NUMBER, ACT_DATE, BASE) VALUES (5, 3, 'АС-5', '2024-03-09', 'Недостача');
INSERT INTO RG_EGAIS_DOC_TABLE (ID, EGAIS_DOC_HEAD_ID, POSITION_ID, EGAIS_PRODUCT_ID, QUANTITY, PRICE, INFORM1_ID, INFORM2_ID) VALUES (51, 5, 1, 1, 0.004, 1, 1, NULL);

INSERT INTO RG_EGAIS_DOC_HEAD (ID, UTM_DOC_TYPE, ACT_NUMBER, ACT_DATE, BASE) VALUES (6, 3, 'АС-6', '2024-03-09', 'Недостача');
INSERT INTO RG_EGAIS_DOC_TABLE (ID, EGAIS_DOC_HEAD_ID, POSITION_ID, EGAIS_PRODUCT_ID, QUANTITY, PRICE, INFORM2_ID) VALUES (61, 6, 1, 1, NULL, 5, 2);

INSERT INTO RG_EGAIS_DOC_HEAD (ID, UTM_DOC_TYPE, ACT_NUMBER, ACT_DATE) VALUES (8, 8, 'ПР-8', '2024-03-10');
INSERT INTO RG_EGAIS_DOC_TABLE (ID, EGAIS_DOC_HEAD_ID, POSITION_ID, EGAIS_PRODUCT_ID, QUANTITY, INFORM1_ID, INFORM2_ID) VALUES (81, 8, 1, 1, 5, 1, 2);
INSERT INTO RG_EGAIS_DOC_TABLE (ID, EGAIS_DOC_HEAD_ID, POSITION_ID, EGAIS_PRODUCT_ID, QUANTITY, INFORM1_ID, INFORM2_ID) VALUES (82, 8, 2, 2, 2, 3, 4);

INSERT INTO RG_EGAIS_DOC_HEAD (ID, UTM_DOC_TYPE, ACT_NUMBER, ACT_DATE) VALUES (9, 9, 'ПР-9', '2024-03-10');
INSERT INTO RG_EGAIS_DOC_TABLE (ID, EGAIS_DOC_HEAD_ID, POSITION_ID, EGAIS_PRODUCT_ID, QUANTITY, INFORM1_ID, INFORM2_ID) VALUES (91, 9, 1, 1, -1, 1, NULL);

INSERT INTO RG_EGAIS_DOC_HEAD (ID, UTM_DOC_TYPE, WB_REG_ID) VALUES (10, 0, 'TTN-0000000010');
INSERT INTO S_EGAIS_REQUEST (ID, EGAIS_DOC_ID, REQUEST_TYPE, LAST_MODIFIED) VALUES (100, 10, 22, '2016-03-01 14:05:09');
INSERT INTO S_EGAIS_REQUEST (ID, EGAIS_DOC_ID, REQUEST_TYPE, LAST_MODIFIED, COMPLETE_FLAG) VALUES (110, 1, 22, '2016-02-01 10:00:00', 1);
INSERT INTO S_EGAIS_REQUEST (ID, EGAIS_DOC_ID, REQUEST_TYPE, LAST_MODIFIED) VALUES (112, 1, 22, '2016-03-04 10:11:12');
INSERT INTO S_EGAIS_REQUEST (ID, EGAIS_DOC_ID, REQUEST_TYPE, LAST_MODIFIED) VALUES (111, 1, 22, '2016-03-02 09:08:07');
INSERT INTO S_EGAIS_REQUEST (ID, EGAIS_DOC_ID, REQUEST_TYPE, LAST_MODIFIED) VALUES (140, 4, 23, '2016-03-03 23:59:58');
INSERT INTO S_EGAIS_REQUEST (ID, EGAIS_DOC_ID, REQUEST_TYPE, LAST_MODIFIED) VALUES (141, 4, 22, '2016-03-01 00:00:00');
INSERT INTO S_EGAIS_REQUEST (ID, EGAIS_DOC_ID, REQUEST_TYPE, LAST_MODIFIED) VALUES (199, 99, 22, '2016-03-01 00:00:00');

INSERT INTO RG_EGAIS_DOC_HEAD (ID, UTM_DOC_TYPE, ACT_NUMBER, ACT_DATE, ACT_NOTE) VALUES (13, 2, 'ФМ-13', '2024-03-11', 'Марки & <коробки>');
INSERT INTO RG_EGAIS_DOC_TABLE (ID, EGAIS_DOC_HEAD_ID, POSITION_ID, INFORM1_ID, INFORM2_ID) VALUES (132, 13, 2, 3, 4);
INSERT INTO RG_EGAIS_DOC_TABLE (ID, EGAIS_DOC_HEAD_ID, POSITION_ID, INFORM1_ID, INFORM2_ID) VALUES (131, 13, 1, 1, 2);
INSERT INTO RG_EGAIS_DOC_MARKS (ID, EGAIS_DOC_HEAD_ID, EGAIS_DOC_TABLE_ID, MARK_CODE) VALUES (302, 13, 131, RPAD('101102000000050524001', 150, 'E4V5'));
INSERT INTO RG_EGAIS_DOC_MARKS (ID, EGAIS_DOC_HEAD_ID, EGAIS_DOC_TABLE_ID, MARK_CODE) VALUES (301, 13, 131, RPAD('101102000000040524001', 150, 'D3W6'));
INSERT INTO RG_EGAIS_DOC_MARKS (ID, EGAIS_DOC_HEAD_ID, EGAIS_DOC_TABLE_ID, MARK_CODE) VALUES (303, 13, 132, RPAD('22N0000123456789ABCDEFG10120000000001', 68, 'Zz9'));

INSERT INTO RG_EGAIS_DOC_HEAD (ID, UTM_DOC_TYPE, ACT_NUMBER, ACT_DATE) VALUES (14, 2, 'ФМ-14', '2024-03-11');
INSERT INTO RG_EGAIS_DOC_TABLE (ID, EGAIS_DOC_HEAD_ID, POSITION_ID, INFORM1_ID, INFORM2_ID) VALUES (141, 14, 1, 1, NULL);
)";

// Every test here reads the rows of kFixture, which ExtraSql hands to the base fixture; the heads,
// lines, forms and requests named in the tests below are those rows.
class InventoryDocuments : public qortest::BuilderDbTest {
protected:
    std::string ExtraSql() const override { return kFixture; }
};

// Builds the document's text with Built and parses it, so that tests can query the result with
// XPath instead of comparing strings.
TXmlDocument BuiltXml(TDocType kind, int64_t id) {
    return LoadXmlFrom(Built(kind, id));
}

// The texts of every element of that local name, in document order, joined by "|".
std::string Texts(const TXmlDocument& doc, const std::string& sLocalName) {
    // Joins with a separator only between items, so two matches "a" and "b" give "a|b", one match
    // gives its text alone and no match gives "". Matching on local-name() ignores whatever
    // namespace prefix the builder puts on the element.
    std::string joined;
    // The name goes through XPathLiteral rather than being pasted between quotes, so the
    // expression stays well formed whatever quote characters the name holds.
    TXmlNodeList nodes = doc.selectNodes("//*[local-name()=" + XPathLiteral(sLocalName) + "]");
    for (int i = 0; i < nodes.length(); ++i) {
        if (i) joined += "|";
        joined += nodes.item(i).text();
    }
    return joined;
}

// The number of nodes the expression selects. The callers write their paths with local-name() so
// that prefixes do not affect the count.
int Count(const TXmlDocument& doc, const std::string& sXPath) {
    return doc.selectNodes(sXPath).length();
}

// Both sides pass through CanonicalXml, so the comparison is between canonical forms rather than
// raw strings. The raw output is streamed on failure so that a mismatch shows exactly what the
// builder wrote.
TEST_F(InventoryDocuments, EachDocumentMatchesItsExpectedFile) {
    struct Case {
        TDocType Kind;
        int64_t Id;
        const char* Expected;
    };
    // The ids are header ids for the acts, but request ids for the three repeals: 100 serves
    // header 10 (a waybill), 111 serves charge-on act 1, and 140 is the type-23 request of
    // write-off act 4. The warehouse and shop variants share one header (1, 4, 8 and 13), so each
    // pair shows how the two registers differ on the same data.
    const Case cases[] = {
        {dtChargeOnAct, 1, "chargeon.xml"},
        {dtChargeOnShop, 1, "chargeon_shop.xml"},
        {dtWriteOffAct, 4, "writeoff.xml"},
        {dtWriteOffShopAct, 4, "writeoff_shop.xml"},
        {dtTransferToShop, 8, "transfer_to_shop.xml"},
        {dtTransferFromShop, 8, "transfer_from_shop.xml"},
        {dwRepealWaybillAct, 100, "repeal_wb.xml"},
        {dwRepealActChargeOn, 111, "repeal_aco.xml"},
        {dtRepealActWriteOff, 140, "repeal_awo.xml"},
        {dtActFixBarCode, 13, "fix_barcode.xml"},
        {dtActUnFixBarCode, 13, "unfix_barcode.xml"},
    };
    // SCOPED_TRACE tags every failure with the expected file's name, since all eleven cases run in
    // one test body.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Expected);
        const std::string text = Built(c.Kind, c.Id);
        EXPECT_EQ(CanonicalXml(ExpectedDocument(c.Expected)), CanonicalXml(text)) << text;
    }
}

// EGAIS takes a warehouse charge-on position only with its Form A's quantity, bottling
// date and shipping document's number and date: without one of them the act is refused
// before it is sent, naming the position and the value.
TEST_F(InventoryDocuments, AWarehouseChargeOnLineLackingItsFormAIsRefused) {
    // Each case names the act to build and at most one column of Form A 5 to overwrite before the
    // build; Error is the builder's whole message, compared exactly.
    struct Case {
        const char* Name;
        int64_t Id;
        const char* Column;  // of Form A 5 set to Value for the case; nullptr: none
        TVariant Value;
        std::string Error;
    };
    // The common start of every message about Form A 5. Act 7's only line uses that form, so its
    // position number is always 1.
    const std::string kFormA5 = "В справке А FA-000000012345675 позиции №1 не заполнено поле ";
    const Case cases[] = {
        // Act 2's line 1 has only a Form B, which is no Form A.
        {"a line without Form A", 2, nullptr, TVariant(), "У позиции №1 нет справки А"},
        {"no quantity", 7, "QUANTITY", TVariant(), kFormA5 + "«количество» (QUANTITY)"},
        {"no bottling date", 7, "BOTTLING_DATE", TVariant(),
         kFormA5 + "«дата розлива» (BOTTLING_DATE)"},
        {"a blank shipping document's number", 7, "TTN_NUMBER", " ",
         kFormA5 + "«номер ТТН» (TTN_NUMBER)"},
        {"no shipping document's date", 7, "TTN_DATE", TVariant(),
         kFormA5 + "«дата ТТН» (TTN_DATE)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // A string of one space counts as missing just as NULL does: the "blank number" case
        // expects the same kind of message as the NULL cases.
        if (c.Column)
            qortest::Exec(
                std::string("UPDATE S_EGAIS_INFORMS SET ") + c.Column + " = :VALUE WHERE ID = 5",
                {{"VALUE", c.Value}});
        EXPECT_EQ(c.Error, BuilderError(dtChargeOnAct, c.Id));
        // Restores all four fields to their kFixture values after every case, so that each case
        // breaks exactly one field. Without this, the damage from one case would carry into the
        // next and change which field the message names.
        qortest::Exec(
            "UPDATE S_EGAIS_INFORMS SET QUANTITY = 24, BOTTLING_DATE = '2015-04-01', TTN_NUMBER = "
            "'ТТН-4', TTN_DATE = '2015-04-02' WHERE ID = 5");
    }
}

// A Form A without its fixation is written without it, and a shop act carries no Form
// at all: both acts hold to the schemas.
TEST_F(InventoryDocuments, AChargeOnActWithoutFixationOrFormsStillValidates) {
    // Form A 5 has quantity, bottling date and both shipping-document fields but no EGAIS_FIX_NUM
    // or EGAIS_FIX_DATE.
    const std::string warehouse = Built(dtChargeOnAct, 7);
    TXmlNode formA = LoadXmlFrom(warehouse).selectSingleNode("//*[local-name()='InformF1']");
    ASSERT_TRUE(formA);
    std::string children;
    // Concatenates each child as name=text; the expected string lists exactly four children, so no
    // fixation element may appear under InformF1.
    for (TXmlNode n = formA.firstChild(); n; n = n.nextSibling())
        children += n.localName() + "=" + n.text() + ";";
    EXPECT_EQ("Quantity=24;BottlingDate=2015-04-01;TTNNumber=ТТН-4;TTNDate=2015-04-02;", children);
    // Act 2's lines have no Form A, or an incomplete one: the shop act does not ask.
    const std::string shop = Built(dtChargeOnShop, 2);
    EXPECT_EQ(0, Count(LoadXmlFrom(shop), "//*[local-name()='InformF1F2']"));

    // The warehouse act without fixation and the shop act without Forms must both pass the schema
    // check.
    for (const std::string& text : {warehouse, shop}) EXPECT_TRUE(qortest::SchemaValid(text));
}

// Act 12's single line is product 3, whose producer is counterpart 4 with a NULL CLIENTREG_ID.
// Both builders keep the one Product element and drop its Producer element.
TEST_F(InventoryDocuments, AProducerWithoutRegistrationIdIsLeftOutOfBothChargeOnActs) {
    for (TDocType kind : {dtChargeOnAct, dtChargeOnShop}) {
        SCOPED_TRACE(DocTypeName(kind));
        TXmlDocument doc = BuiltXml(kind, 12);
        EXPECT_EQ(1, Count(doc, "//*[local-name()='Product']"));
        EXPECT_EQ(0, Count(doc, "//*[local-name()='Producer']"));
    }
}

TEST_F(InventoryDocuments, WriteOffAndTransferEdges) {
    // A warehouse line without Form B keeps its empty Form elements; the shop act leaves
    // out a sum of 0.004; a transfer line without Form B has none and keeps its sign.
    TXmlDocument writeOff = BuiltXml(dtWriteOffAct, 5);
    // The empty InformF2 is kept inside InformF1F2 rather than dropped: the not(*) predicate only
    // matches an element with no child elements.
    EXPECT_EQ(1,
              Count(writeOff, "//*[local-name()='InformF1F2']/*[local-name()='InformF2'][not(*)]"));
    EXPECT_EQ("0.004", Texts(writeOff, "SumSale"));
    TXmlDocument shop = BuiltXml(dtWriteOffShopAct, 5);
    // The shop write-off of the same act writes no SumSale at all.
    EXPECT_EQ(0, Count(shop, "//*[local-name()='SumSale']"));
    EXPECT_EQ("30", Texts(BuiltXml(dtWriteOffShopAct, 4), "SumSale"));  // line 2: NULL price

    // Act 9's one line has quantity -1 and no Form B. The quantity keeps its minus sign here,
    // unlike the write-off sum above.
    TXmlDocument transfer = BuiltXml(dtTransferFromShop, 9);
    EXPECT_EQ("-1", Texts(transfer, "Quantity"));
    EXPECT_EQ(0, Count(transfer, "//*[local-name()='InformF2']"));
    // No element whose qualified name carries the tts prefix may appear in this transfer.
    EXPECT_EQ(0, Count(transfer, "//*[starts-with(name(), 'tts:')]"));
}

TEST_F(InventoryDocuments, AMarkCodeActLineWithoutMarksOrFormBKeepsItsElements) {
    // Act 14's only line has no rows in RG_EGAIS_DOC_MARKS and a NULL INFORM2_ID. The unfix act
    // still writes an empty MarkInfo and an Inform2RegId with empty text.
    TXmlDocument doc = BuiltXml(dtActUnFixBarCode, 14);
    EXPECT_EQ(1, Count(doc, "//*[local-name()='MarkInfo'][not(*)]"));
    EXPECT_EQ(1, Count(doc, "//*[local-name()='Inform2RegId'][.='']"));
}

// Each builder has its own wording for the same fault, so the cases pin each message exactly, in
// Russian or English as that builder writes it.
TEST_F(InventoryDocuments, DataThatCannotBeSentGivesTheBuildersErrors) {
    const std::string kNoQuantity =
        "Количество товара для списания у одной или нескольких позиций не указано";
    struct Case {
        TDocType Kind;
        int64_t Id;
        std::string Error;
    };
    const Case cases[] = {
        {dtChargeOnShop, 3, kNoQuantity},
        {dtWriteOffAct, 6, kNoQuantity},
        {dtWriteOffShopAct, 6, kNoQuantity},
        {dtChargeOnAct, 4, "Couldn't obtain document record"},  // a write-off, not a charge-on
        {dtChargeOnShop, 99, "Couldn't obtain document record"},
        {dtWriteOffAct, 1, "Couldn't obtain document record"},
        {dtWriteOffShopAct, 99, "Couldn't obtain document record"},
        {dtTransferToShop, 4, "Не могу получить заголовок документа"},
        {dwRepealWaybillAct, 199, "Не могу прочитать заголовок документа"},
        {dtRepealActWriteOff, 141, "Не могу прочитать запрос"},  // a type-22 request
        {dtRepealActWriteOff, 99, "Не могу прочитать запрос"},
        {dtActFixBarCode, 99, "Couldn't obtain document record"},
    };
    // DocTypeName plus the id identifies the failing case in the trace.
    for (const Case& c : cases) {
        SCOPED_TRACE(DocTypeName(c.Kind) + " ID=" + std::to_string(c.Id));
        EXPECT_EQ(c.Error, BuilderError(c.Kind, c.Id));
    }
}

// Request 110 of act 1 is already complete, so 111 (2016-03-02) and 112 (2016-03-04) are the two
// open ones. Building for 112 takes its own id and LAST_MODIFIED, written as 2016-03-04T10:11:12,
// while ACORegId comes from the header's WB_REG_ID.
TEST_F(InventoryDocuments, ARepealIsNumberedByTheRequestItServes) {
    // Charge-on act 1 has two open repeal requests, 111 and the newer 112: each request
    // gives the document its own number and moment, whichever is older.
    TXmlDocument doc = BuiltXml(dwRepealActChargeOn, 112);
    EXPECT_EQ("112", Texts(doc, "RequestNumber"));
    EXPECT_EQ("2016-03-04T10:11:12", Texts(doc, "RequestDate"));
    EXPECT_EQ("ACO-0000000001", Texts(doc, "ACORegId"));
    // Building for the older request 111 gives 111, not the newest open request's number.
    EXPECT_EQ("111", Texts(BuiltXml(dwRepealActChargeOn, 111), "RequestNumber"));
}

}  // namespace
