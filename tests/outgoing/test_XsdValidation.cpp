// Every document the service sends, built from data shaped as the back office really
// holds it, checked against the regulator's schemas: the UTM refuses a document that
// breaks them, and the shop would only learn it from a rejecting ticket hours later.
#include <gtest/gtest.h>

#include <iostream>
#include <vector>

#include "BuilderDb.h"
#include "TestSupport.h"
#include "XsdValidator.h"
#include "uDbProvider.h"
#include "uEgaisDocumentBuilder.h"
#include "uSchemaRefusal.h"

namespace {

// Marks as the schemas' amc pattern allows them: the 150-character PDF417 code (two
// 3-digit codes, an 8-digit serial, month, year, a 3-digit code and 129 of [0-9A-Z]) and
// the 68-character one. The waybills send only marks longer than 67 characters.
// Counterparties: 12-digit FSRAR ids, INN of 10 or 12 digits, KPP of 9, two-digit
// regions (one padded as old cards hold it), a foreign consignee, a card whose kind is
// set explicitly to TS although it carries Russian tax numbers.
const char* const kFixture = R"(
INSERT INTO S_EGAIS_COUNTERPART (ID, CLIENTREG_ID, INN, KPP, FULL_NAME, SHORT_NAME, COUNTRY, REGION_CODE, DESCRIPTION, TYPE_PREFIX) VALUES
  (1, '030000123456', '7701234567', '770101001', 'ООО "Ромашка" & <Сыны>', 'Ромашка', '643', '77', 'г. Москва, ул. Ленина, д. 1', NULL);
INSERT INTO S_EGAIS_COUNTERPART (ID, CLIENTREG_ID, INN, KPP, FULL_NAME, SHORT_NAME, COUNTRY, REGION_CODE, DESCRIPTION, TYPE_PREFIX) VALUES
  (2, '030000654321', '5001234567', '500101001', 'АО «Лютик»', 'Лютик', '643', ' 50 ', 'Московская обл., г. Химки', NULL);
INSERT INTO S_EGAIS_COUNTERPART (ID, CLIENTREG_ID, INN, KPP, FULL_NAME, SHORT_NAME, COUNTRY, REGION_CODE, DESCRIPTION, TYPE_PREFIX) VALUES
  (3, '050000000001', '123456789012', NULL, 'ТОО ''Алматы Спирт''', NULL, '398', ' 00 ', 'Казахстан, г. Алматы', NULL);
INSERT INTO S_EGAIS_COUNTERPART (ID, CLIENTREG_ID, INN, KPP, FULL_NAME, SHORT_NAME, COUNTRY, REGION_CODE, DESCRIPTION, TYPE_PREFIX) VALUES
  (4, '010000000004', '7801234567', '780101001', 'ЗАО Ликёрка', 'Ликёрка', '643', ' 78', 'Санкт-Петербург, пр. Обуховской обороны, д. 5', 'UL');
INSERT INTO S_EGAIS_COUNTERPART (ID, CLIENTREG_ID, INN, KPP, FULL_NAME, SHORT_NAME, COUNTRY, REGION_CODE, DESCRIPTION, TYPE_PREFIX) VALUES
  (5, '030000000005', '7705555555', '770501001', 'ООО Поставщик', NULL, '643', '77', 'г. Москва, ул. Тверская, д. 7', NULL);
INSERT INTO S_EGAIS_COUNTERPART (ID, CLIENTREG_ID, INN, KPP, FULL_NAME, SHORT_NAME, COUNTRY, REGION_CODE, DESCRIPTION, TYPE_PREFIX) VALUES
  (6, '030000000006', '7706666666', '770601001', 'ООО Импортёр', NULL, '643', '77', 'г. Москва, ул. Арбат, д. 2', NULL);
INSERT INTO S_EGAIS_COUNTERPART (ID, CLIENTREG_ID, INN, KPP, FULL_NAME, SHORT_NAME, COUNTRY, REGION_CODE, DESCRIPTION, TYPE_PREFIX) VALUES
  (7, '040000000007', NULL, NULL, 'Weinkellerei Mueller GmbH', 'Mueller', '276', NULL, 'Deutschland, Mainz, Rheinstrasse 3', NULL);
INSERT INTO S_EGAIS_COUNTERPART (ID, CLIENTREG_ID, INN, KPP, FULL_NAME, SHORT_NAME, COUNTRY, REGION_CODE, DESCRIPTION, TYPE_PREFIX) VALUES
  (8, '050000000008', '600900114077', '600901001', 'ОАО Минск Кристалл', NULL, '112', '77', 'Беларусь, г. Минск', 'TS');

INSERT INTO S_EGAIS_PRODUCT (ID, FULL_NAME, SHORT_NAME, ALC_CODE, CAPACITY, ALC_VOLUME, V_CODE, PRODUCER, IMPORTER) VALUES
  (1, 'Водка "Столичная" 0,5 л', 'Столичная', '0000000000012345678', 0.5, 40, '200', 4, NULL);
INSERT INTO S_EGAIS_PRODUCT (ID, FULL_NAME, SHORT_NAME, ALC_CODE, CAPACITY, ALC_VOLUME, V_CODE, PRODUCER, IMPORTER) VALUES
  (2, 'Пиво светлое <разливное>', NULL, '0300000000087654321', NULL, 4.5, '261', 3, 6);
INSERT INTO S_EGAIS_PRODUCT (ID, FULL_NAME, SHORT_NAME, ALC_CODE, CAPACITY, ALC_VOLUME, V_CODE, PRODUCER, IMPORTER) VALUES
  (3, 'Водка "Кристалл" 0,7 л', NULL, '0150000000000000003', 0.7, 40, '200', 8, 6);

INSERT INTO S_EGAIS_INFORMS (ID, INFORM_TYPE, INFORM_REG_ID) VALUES (1, 'A', 'FA-000000012345671');
INSERT INTO S_EGAIS_INFORMS (ID, INFORM_TYPE, INFORM_REG_ID) VALUES (2, 'B', 'FB-000000012345672');
INSERT INTO S_EGAIS_INFORMS (ID, INFORM_TYPE, INFORM_REG_ID) VALUES (3, 'A', 'FA-000000012345673');
INSERT INTO S_EGAIS_INFORMS (ID, INFORM_TYPE, INFORM_REG_ID) VALUES (4, 'B', 'FB-000000012345674');

INSERT INTO RG_EGAIS_DOC_HEAD (ID, FSRAR_ID, UTM_DOC_TYPE, UTM_DOC_ID, DOC_NUMBER, R_DATETIME, SHIPPING_DATE, UNIT_TYPE,
    SHIPPER, CONSIGNEE, SUPPLIER, TRAN_TYPE, TRAN_COMPANY, TRAN_CAR, TRAN_TRAILER, TRAN_CUSTOMER, TRAN_DRIVER,
    TRAN_LOADPOINT, TRAN_UNLOADPOINT, TRAN_REDIRECT, TRAN_FORWARDER, BASE, NOTE) VALUES
  (1, '030000123456', 1, 'WB-0001', 'ТН-15/3', '2024-03-05 14:30:00', '2024-03-06', 'Packed',
   1, 2, 5, '413', 'ООО "Перевозчик"', 'А123ВС77', 'АВ1234 77', 'ООО Ромашка', 'Иванов И.И.',
   'г. Москва, ул. Ленина, д. 1', 'Московская обл., г. Химки, склад №2', NULL, 'Петров',
   'Договор №5 от 01.01.2024', 'Примечание: <срочно> & "быстро"');
INSERT INTO RG_EGAIS_DOC_TABLE (ID, EGAIS_DOC_HEAD_ID, POSITION_ID, EGAIS_PRODUCT_ID, QUANTITY, PRICE, PACK, PART_NUMBER, INFORM1_ID, INFORM2_ID) VALUES
  (11, 1, 1, 1, -12, 345.5, 'P-1', NULL, 1, 2);
INSERT INTO RG_EGAIS_DOC_TABLE (ID, EGAIS_DOC_HEAD_ID, POSITION_ID, EGAIS_PRODUCT_ID, QUANTITY, PRICE, PACK, PART_NUMBER, INFORM1_ID, INFORM2_ID) VALUES
  (12, 1, 2, 2, 2.125, 0.1, NULL, 'П-7', 3, 4);
INSERT INTO RG_EGAIS_DOC_PDF417 (ID, EGAIS_DOC_TABLE_ID, MARK_CODE) VALUES (101, 11, RPAD('101102000000010524001', 150, 'A0Z9'));
INSERT INTO RG_EGAIS_DOC_PDF417 (ID, EGAIS_DOC_TABLE_ID, MARK_CODE) VALUES (102, 11, '1234567890123456789012345678901234567891');
INSERT INTO RG_EGAIS_DOC_PDF417 (ID, EGAIS_DOC_TABLE_ID, MARK_CODE) VALUES (103, 11, RPAD('101102000000020524001', 150, 'B1Y8'));
INSERT INTO RG_EGAIS_DOC_PDF417 (ID, EGAIS_DOC_TABLE_ID, MARK_CODE) VALUES (104, 12, RPAD('22N0000123456789ABCDEFG10120000000001', 68, 'Zz9'));

INSERT INTO RG_EGAIS_DOC_HEAD (ID, FSRAR_ID, UTM_DOC_TYPE, UTM_DOC_ID, DOC_NUMBER, R_DATETIME, SHIPPING_DATE, UNIT_TYPE,
    SHIPPER, CONSIGNEE, TRAN_COMPANY, TRAN_CAR, TRAN_CUSTOMER, TRAN_DRIVER, TRAN_LOADPOINT, TRAN_UNLOADPOINT, BASE, NOTE) VALUES
  (2, '030000123456', 1, 'WB-0002', 'ТН-16', '2024-03-05 14:30:00', '2024-03-06', NULL,
   1, 7, NULL, NULL, 'Weinkellerei Mueller GmbH', NULL, 'г. Москва, ул. Ленина, д. 1', NULL,
   RPAD('Основание: договор поставки №12 ', 1000, 'ёж'), RPAD('Самовывоз получателем. ', 1000, 'ёжик '));
INSERT INTO RG_EGAIS_DOC_TABLE (ID, EGAIS_DOC_HEAD_ID, POSITION_ID, EGAIS_PRODUCT_ID, QUANTITY, PRICE, INFORM1_ID, INFORM2_ID) VALUES
  (21, 2, 1, 1, 6, 345.5, 1, 2);

INSERT INTO RG_EGAIS_DOC_HEAD (ID, FSRAR_ID, UTM_DOC_TYPE, UTM_DOC_ID, DOC_NUMBER, R_DATETIME, SHIPPING_DATE, UNIT_TYPE,
    SHIPPER, CONSIGNEE, TRAN_COMPANY, TRAN_CAR, TRAN_DRIVER) VALUES
  (3, '030000123456', 7, 'WB-0003', 'ТН-17', '2024-03-05 14:30:00', '2024-03-06', NULL,
   1, 4, 'ООО "Перевозчик"', 'А123ВС77', 'Иванов И.И.');
INSERT INTO RG_EGAIS_DOC_TABLE (ID, EGAIS_DOC_HEAD_ID, POSITION_ID, EGAIS_PRODUCT_ID, QUANTITY, PRICE, INFORM1_ID, INFORM2_ID) VALUES
  (31, 3, 1, 3, 1, 510, 3, 4);

INSERT INTO RG_EGAIS_DOC_HEAD (ID, UTM_DOC_TYPE, PROTOCOL_VERSION, WB_REG_ID, ACT_NUMBER, ACT_STATUS, ACT_DATE, ACT_NOTE) VALUES
  (10, 0, 4, 'TTN-0123456789', 'АКТ-1', 0, '2024-03-07 12:30:00', 'Бой: 2 бут. & <недостача>');
INSERT INTO RG_EGAIS_DOC_HEAD (ID, UTM_DOC_TYPE, PROTOCOL_VERSION, WB_REG_ID, ACT_NUMBER, ACT_STATUS, ACT_DATE, ACT_NOTE) VALUES
  (11, 0, 4, 'TTN-0123456790', 'АКТ-2', 1, NULL, NULL);
INSERT INTO RG_EGAIS_DOC_HEAD (ID, UTM_DOC_TYPE, PROTOCOL_VERSION, WB_REG_ID, ACT_NUMBER, ACT_STATUS, ACT_DATE, ACT_NOTE) VALUES
  (12, 0, 4, 'TTN-0123456791', 'АКТ-3', -1, '2024-03-07 12:30:00', RPAD('Отказ: ', 1000, 'бой '));
INSERT INTO RG_EGAIS_DOC_TABLE (ID, EGAIS_DOC_HEAD_ID, POSITION_ID, QUANTITY, REAL_QUANTITY, INFORM1_ID, INFORM2_ID) VALUES (111, 10, 1, 12, 10, 1, 2);
INSERT INTO RG_EGAIS_DOC_TABLE (ID, EGAIS_DOC_HEAD_ID, POSITION_ID, QUANTITY, REAL_QUANTITY, INFORM1_ID, INFORM2_ID) VALUES (112, 10, 2, 0.5, 0.5, 3, 4);
INSERT INTO RG_EGAIS_DOC_MARKS (ID, EGAIS_DOC_HEAD_ID, EGAIS_DOC_TABLE_ID, MARK_CODE, CHECKED) VALUES (201, 10, 111, RPAD('101102000000010524001', 150, 'A0Z9'), 0);
INSERT INTO RG_EGAIS_DOC_MARKS (ID, EGAIS_DOC_HEAD_ID, EGAIS_DOC_TABLE_ID, MARK_CODE, CHECKED) VALUES (202, 10, 111, RPAD('101102000000020524001', 150, 'B1Y8'), 1);
INSERT INTO RG_EGAIS_DOC_MARKS (ID, EGAIS_DOC_HEAD_ID, EGAIS_DOC_TABLE_ID, MARK_CODE, CHECKED) VALUES (203, 10, 111, RPAD('22N0000123456789ABCDEFG10120000000001', 68, 'Zz9'), 0);
INSERT INTO RG_EGAIS_DOC_MARKS (ID, EGAIS_DOC_HEAD_ID, EGAIS_DOC_TABLE_ID, MARK_CODE, CHECKED) VALUES (204, 10, 112, '1234567890123456789012345678901234567890', 0);

INSERT INTO RG_EGAIS_DOC_HEAD (ID, UTM_DOC_TYPE, WB_REG_ID, ACT_NUMBER, ACT_STATUS, ACT_DATE, ACT_NOTE) VALUES
  (13, 1, 'TTN-0123456792', 'ОТЗ-1', -1, NULL, 'Отзыв накладной');

INSERT INTO RG_EGAIS_DOC_HEAD (ID, UTM_DOC_TYPE, WB_REG_ID, ACT_NUMBER, ACT_DATE, ACT_NOTE) VALUES
  (30, 6, 'TTN-0123456793', 'АКТ-30', '2024-03-09 08:00:00', 'Согласны & <подписано>');
INSERT INTO RG_EGAIS_DOC_HEAD (ID, UTM_DOC_TYPE, WB_REG_ID, ACT_NUMBER, ACT_DATE, ACT_NOTE) VALUES
  (31, 6, 'TTN-0123456794', 'АКТ-31', NULL, RPAD('Не согласны: ', 1000, 'пересорт '));

INSERT INTO RG_EGAIS_DOC_HEAD (ID, DOC_NUMBER, R_DATETIME) VALUES (80, 'ЗМ-2026/17', '2026-12-11 09:05:07');
INSERT INTO RG_EGAIS_DOC_TABLE (ID, EGAIS_DOC_HEAD_ID, POSITION_ID, FSM_AM_MARK, FSM_AM_TYPE, FSM_AM_RANK, FSM_AM_NUMBER) VALUES
  (801, 80, 1, RPAD('101102000000010524001', 150, 'A0Z9'), '102', '102', '000000010');
INSERT INTO RG_EGAIS_DOC_TABLE (ID, EGAIS_DOC_HEAD_ID, POSITION_ID, FSM_AM_MARK, FSM_AM_TYPE, FSM_AM_RANK, FSM_AM_NUMBER) VALUES
  (802, 80, 2, RPAD('22N0000123456789ABCDEFG10120000000001', 68, 'Zz9'), '002', '100', '123456789');
INSERT INTO S_EGAIS_REQUEST (ID, REQUEST_TYPE, REQUEST_DATA) VALUES (8001, 36, 'FB-000000012345672');
INSERT INTO S_EGAIS_REQUEST (ID, REQUEST_TYPE, REQUEST_DATA, EGAIS_DOC_ID) VALUES (8002, 13, 'FA-000000012345671', 1);
INSERT INTO S_EGAIS_REQUEST (ID, REQUEST_TYPE, REQUEST_DATA, EGAIS_DOC_ID) VALUES (8003, 14, 'FB-000000012345672', 1);
INSERT INTO S_EGAIS_REQUEST (ID, REQUEST_TYPE, REQUEST_DATA, FSRAR_ID) VALUES (8004, 29, 'TTN-0123456789', '030000123456');
)";

// The inventory documents: a charge-on act (40, also repealed) whose lines carry a
// complete Form A, a UL, a Kazakh and a Belarusian producer and an imported product; a
// write-off act (41, also repealed) with a return's negative quantity, a NULL price and
// marks of 150 and 68 characters; a transfer (42); a registered waybill (43) to repeal;
// a mark-code act (44).
const char* const kInventoryFixture = R"(
INSERT INTO S_EGAIS_INFORMS (ID, INFORM_TYPE, INFORM_REG_ID, QUANTITY, BOTTLING_DATE, TTN_NUMBER, TTN_DATE, EGAIS_FIX_NUM, EGAIS_FIX_DATE) VALUES
  (5, 'A', 'FA-000000012345675', 120, '2015-06-01', 'ТТН-15/7', '2015-07-01', '0123456789012345', '2015-07-02');

INSERT INTO RG_EGAIS_DOC_HEAD (ID, UTM_DOC_TYPE, WB_REG_ID, ACT_NUMBER, ACT_DATE, ACT_NOTE, BASE) VALUES
  (40, 2, 'INV-0000000040', 'ПБ-40', '2024-03-07 12:30:00', RPAD('Инвентаризация: ', 1000, 'ёж '), 'AWO-0000000007');
INSERT INTO RG_EGAIS_DOC_TABLE (ID, EGAIS_DOC_HEAD_ID, POSITION_ID, EGAIS_PRODUCT_ID, QUANTITY, PRICE, INFORM1_ID, INFORM2_ID) VALUES (401, 40, 1, 1, 12, 345.5, 5, 2);
INSERT INTO RG_EGAIS_DOC_TABLE (ID, EGAIS_DOC_HEAD_ID, POSITION_ID, EGAIS_PRODUCT_ID, QUANTITY, PRICE, INFORM1_ID, INFORM2_ID) VALUES (402, 40, 2, 2, 6, 120, 5, 4);
INSERT INTO RG_EGAIS_DOC_TABLE (ID, EGAIS_DOC_HEAD_ID, POSITION_ID, EGAIS_PRODUCT_ID, QUANTITY, PRICE, INFORM1_ID, INFORM2_ID) VALUES (403, 40, 3, 3, 1, 510, 5, 4);
INSERT INTO RG_EGAIS_DOC_PDF417 (ID, EGAIS_DOC_TABLE_ID, MARK_CODE) VALUES (4001, 401, RPAD('101102000000010524001', 150, 'A0Z9'));
INSERT INTO RG_EGAIS_DOC_PDF417 (ID, EGAIS_DOC_TABLE_ID, MARK_CODE) VALUES (4002, 401, '1234567890123456789012345678901234567891');
INSERT INTO RG_EGAIS_DOC_PDF417 (ID, EGAIS_DOC_TABLE_ID, MARK_CODE) VALUES (4003, 402, RPAD('101102000000020524001', 150, 'B1Y8'));

INSERT INTO RG_EGAIS_DOC_HEAD (ID, UTM_DOC_TYPE, WB_REG_ID, ACT_NUMBER, ACT_DATE, ACT_NOTE, BASE) VALUES
  (41, 3, 'AWO-0000000041', 'АС-41', '2024-03-08', 'Бой при разгрузке', 'Порча');
INSERT INTO RG_EGAIS_DOC_TABLE (ID, EGAIS_DOC_HEAD_ID, POSITION_ID, EGAIS_PRODUCT_ID, QUANTITY, PRICE, INFORM1_ID, INFORM2_ID) VALUES (411, 41, 1, 1, -3, 10, 5, 2);
INSERT INTO RG_EGAIS_DOC_TABLE (ID, EGAIS_DOC_HEAD_ID, POSITION_ID, EGAIS_PRODUCT_ID, QUANTITY, PRICE, INFORM1_ID, INFORM2_ID) VALUES (412, 41, 2, 2, 2.125, NULL, 5, 4);
INSERT INTO RG_EGAIS_DOC_PDF417 (ID, EGAIS_DOC_TABLE_ID, MARK_CODE) VALUES (4101, 411, RPAD('101102000000030524001', 150, 'C2X7'));
INSERT INTO RG_EGAIS_DOC_PDF417 (ID, EGAIS_DOC_TABLE_ID, MARK_CODE) VALUES (4102, 411, RPAD('22N0000123456789ABCDEFG10120000000001', 68, 'Zz9'));

INSERT INTO RG_EGAIS_DOC_HEAD (ID, UTM_DOC_TYPE, ACT_NUMBER, ACT_DATE) VALUES (42, 8, 'ПР-42', '2024-03-10');
INSERT INTO RG_EGAIS_DOC_TABLE (ID, EGAIS_DOC_HEAD_ID, POSITION_ID, EGAIS_PRODUCT_ID, QUANTITY, INFORM1_ID, INFORM2_ID) VALUES (421, 42, 1, 1, 5, 5, 2);
INSERT INTO RG_EGAIS_DOC_TABLE (ID, EGAIS_DOC_HEAD_ID, POSITION_ID, EGAIS_PRODUCT_ID, QUANTITY, INFORM1_ID, INFORM2_ID) VALUES (422, 42, 2, 3, 0.5, 5, 4);

INSERT INTO RG_EGAIS_DOC_HEAD (ID, UTM_DOC_TYPE, WB_REG_ID) VALUES (43, 0, 'TTN-0000000043');
INSERT INTO S_EGAIS_REQUEST (ID, EGAIS_DOC_ID, REQUEST_TYPE, LAST_MODIFIED) VALUES (4300, 43, 22, '2016-03-01 14:05:09');
INSERT INTO S_EGAIS_REQUEST (ID, EGAIS_DOC_ID, REQUEST_TYPE, LAST_MODIFIED) VALUES (4000, 40, 22, '2016-03-02 00:00:00');
INSERT INTO S_EGAIS_REQUEST (ID, EGAIS_DOC_ID, REQUEST_TYPE, LAST_MODIFIED) VALUES (4100, 41, 23, '2016-03-03 23:59:59');

INSERT INTO RG_EGAIS_DOC_HEAD (ID, UTM_DOC_TYPE, ACT_NUMBER, ACT_DATE, ACT_NOTE) VALUES (44, 2, 'ФМ-44', '2024-03-11', 'Марки');
INSERT INTO RG_EGAIS_DOC_TABLE (ID, EGAIS_DOC_HEAD_ID, POSITION_ID, INFORM1_ID, INFORM2_ID) VALUES (441, 44, 1, 5, 2);
INSERT INTO RG_EGAIS_DOC_TABLE (ID, EGAIS_DOC_HEAD_ID, POSITION_ID, INFORM1_ID, INFORM2_ID) VALUES (442, 44, 2, 5, 4);
INSERT INTO RG_EGAIS_DOC_MARKS (ID, EGAIS_DOC_HEAD_ID, EGAIS_DOC_TABLE_ID, MARK_CODE) VALUES (4401, 44, 441, RPAD('101102000000040524001', 150, 'D3W6'));
INSERT INTO RG_EGAIS_DOC_MARKS (ID, EGAIS_DOC_HEAD_ID, EGAIS_DOC_TABLE_ID, MARK_CODE) VALUES (4402, 44, 441, RPAD('101102000000050524001', 150, 'E4V5'));
INSERT INTO RG_EGAIS_DOC_MARKS (ID, EGAIS_DOC_HEAD_ID, EGAIS_DOC_TABLE_ID, MARK_CODE) VALUES (4403, 44, 442, RPAD('22N0000123456789ABCDEFG10120000000002', 68, 'Yy8'));
INSERT INTO S_EGAIS_REQUEST (ID, REQUEST_TYPE, REQUEST_DATA) VALUES (1601, 18, '0000000000012345678');
INSERT INTO S_EGAIS_REQUEST (ID, REQUEST_TYPE, REQUEST_DATA) VALUES (1602, 4, '500101001234');
)";

// Fixture whose database holds both SQL scripts. Every id named in SentKinds refers to rows
// defined in them.
class XsdDb : public qortest::BuilderDbTest {
protected:
    // kFixture comes first. The inventory rows refer to products 1 to 3 and Form B records 2 and 4
    // that kFixture defines, next to the inventory script's own Form A 5.
    std::string ExtraSql() const override { return std::string(kFixture) + kInventoryFixture; }
};

// Every kind the service sends, each from data of the fixture that shows what the kind may
// hold.
struct SentCase {
    // The kind handed to BuildDocumentFromDb and named in traces through DocTypeName.
    TDocType Kind;
    // The row the builder starts from. This is a header id for waybills, acts, transfers and the
    // mark-code query, and an S_EGAIS_REQUEST id for the queries, repeals and resend. It is the
    // format version for dtSetTTNVersion and 0 for both rests queries.
    int64_t Id;
    // Printed next to each result, so the output shows which data variation a case covered.
    const char* What;
};

// A function-local static built on the first call and shared by both schema tests. A kind added
// here goes through both the validation and the refusal check.
const std::vector<SentCase>& SentKinds() {
    // Several kinds reuse one header: header 1 serves all four waybill formats and headers 10 to
    // 12 serve all four reception-act formats. Differences between formats therefore show on the
    // same data, and each format also gets the variations (NULL dates, long notes, marks, foreign
    // parties) listed in What.
    static const std::vector<SentCase> cases = {
        {dtOutgoingWaybill, 1, "full waybill, supplier, importer, padded regions"},
        {dtOutgoingWaybill, 3, "return, NULL unit type, explicit TS producer"},
        {dtOutgoingWaybillV2, 1, "full waybill"},
        {dtOutgoingWaybillV2, 2, "foreign consignee, NULL car, long note and base"},
        {dtOutgoingWayBillV3, 1, "full waybill with 150- and 68-character marks"},
        {dtOutgoingWayBillV3, 2, "foreign consignee, NULL car, long note and base"},
        {dtOutgoingWayBillV4, 1, "full waybill with 150- and 68-character marks"},
        {dtOutgoingWayBillV4, 2, "foreign consignee, NULL car, long note and base"},
        {dtOutgoingWayBillV4, 3, "return, explicit TS producer with INN and KPP"},
        {dtReceptionAct, 10, "differences"},
        {dtReceptionAct, 11, "accepted, NULL date"},
        {dtReceptionAct, 12, "rejected, long note"},
        {dtReceptionActV2, 10, "differences"},
        {dtReceptionActV2, 11, "accepted, NULL date"},
        {dtReceptionActV2, 12, "rejected, long note"},
        {dtReceptionActV3, 10, "differences with marks"},
        {dtReceptionActV3, 11, "accepted, NULL date"},
        {dtReceptionActV3, 12, "rejected, long note"},
        {dtReceptionActV4, 10, "differences with marks"},
        {dtReceptionActV4, 11, "accepted, NULL date"},
        {dtReceptionActV4, 12, "rejected, long note"},
        {dwWithdrawSendedWaybill, 13, "withdrawal, NULL date"},
        {dtConfirmAct, 30, "confirmation of a partner's act"},
        {dtRejectAct, 31, "rejection, NULL date, long note"},
        {dtQueryMarkCodes, 80, "marks of a 150- and a 68-character code"},
        {dtQueryMarkRest, 8001, "marks on balance under a Form B"},
        {dtQueryFormA, 8002, "Form A by its registration number"},
        {dtQueryFormB, 8003, "Form B by its registration number"},
        {dtResendWaybill, 8004, "resend of a waybill by its registration number"},
        {dtSetTTNVersion, 1, "waybill format version 1"},
        {dtSetTTNVersion, 2, "waybill format version 2"},
        {dtSetTTNVersion, 3, "waybill format version 3"},
        {dtSetTTNVersion, 4, "waybill format version 4"},
        {dtChargeOnAct, 40, "Form A, UL, TS and imported products, marks, long note"},
        {dtChargeOnShop, 40, "the same act for the shop"},
        {dtWriteOffAct, 41, "negative quantity, NULL price, 150- and 68-character marks"},
        {dtWriteOffShopAct, 41, "the same act for the shop"},
        {dtTransferToShop, 42, "transfer to the shop"},
        {dtTransferFromShop, 42, "transfer from the shop"},
        {dwRepealWaybillAct, 4300, "repeal of a waybill"},
        {dwRepealActChargeOn, 4000, "repeal of a charge-on act"},
        {dtRepealActWriteOff, 4100, "repeal of a write-off act"},
        {dtActFixBarCode, 44, "fixing 150- and 68-character marks"},
        {dtActUnFixBarCode, 44, "releasing them"},
        {dtDictionary, 1, "partner query by INN"},
        {dtDictionaryEx, 1, "partner query by participant id"},
        {dtQueryAP_AlcCode, 1601, "product query by code"},
        {dtQueryAP_AlcCode_v1, 1601, "product query by code, first format"},
        {dtQueryAP_INN, 1602, "products of a producer INN"},
        {dtRests, 0, "warehouse rests"},
        {dtShopRests, 0, "shop floor rests"},
    };
    return cases;
}

// Builds every case and checks it with SchemaValid. EXPECT_TRUE keeps the loop going after a
// failure, so one run reports each failing kind, not just the first.
TEST_F(XsdDb, EveryKindTheServiceSendsValidates) {
    for (const SentCase& c : SentKinds()) {
        // The trace text joins kind name and id, so a failure inside the loop points at its case.
        const std::string sName = DocTypeName(c.Kind) + " ID=" + std::to_string(c.Id);
        SCOPED_TRACE(sName);
        TDocBuilder builder;
        const std::string text = builder.BuildDocumentFromDb(c.Kind, c.Id).xml();
        const ::testing::AssertionResult valid = qortest::SchemaValid(text);
        EXPECT_TRUE(valid);
        // A line is printed for passing cases too, giving the full list of kinds that were
        // checked.
        std::cout << (valid ? "valid:   " : "INVALID: ") << sName << " (" << c.What << ")\n";
    }
}

// A document of any kind that the schemas refuse never reaches the UTM: the check before
// every post refuses it, and the refusal names the document by its kind.
TEST_F(XsdDb, EveryKindTheSchemasRefuseIsRefusedByItsName) {
    // For each kind, appends an element the schemas do not expect to the document body. It then
    // requires CheckAgainstSchemas to throw ESchemaRefusal with a message that begins with that
    // kind's title.
    for (const SentCase& c : SentKinds()) {
        SCOPED_TRACE(DocTypeName(c.Kind) + " ID=" + std::to_string(c.Id));
        TDocBuilder builder;
        TXmlDocument doc = builder.BuildDocumentFromDb(c.Kind, c.Id);
        // Matching Document by local-name keeps the path independent of its namespace prefix. The
        // path takes the root's Document child and then that element's first child element.
        TXmlNode element = doc.selectSingleNode("/*/*[local-name()='Document']/*[1]");
        // ASSERT_TRUE stops the whole test here, so a kind whose body cannot be found ends the
        // loop early.
        ASSERT_TRUE(element);
        // The extra element goes after every child the body already has.
        element.appendChild(doc.createElement("ns:Unexpected"));
        // DocumentTitle maps the body's local name to a title. A title starting with "Документ "
        // is what a kind without its own title gets, and the next check rejects it.
        const std::string title = DocumentTitle(element.localName());
        EXPECT_NE(title.rfind("Документ ", 0), 0u) << "a kind without a title: " << title;
        try {
            // If the call returns, the schemas took the document and the case fails with "taken".
            // An exception of any other type leaves the test.
            CheckAgainstSchemas(doc.xml());
            ADD_FAILURE() << "taken";
        } catch (const ESchemaRefusal& e) {
            // rfind(title, 0) == 0 holds only when the message starts with the title. A message
            // that mentions the title further in still fails.
            EXPECT_EQ(std::string(e.what()).rfind(title, 0), 0u) << e.what();
        }
    }
}

TEST(XsdFiles, ExpectedOutgoingDocumentsValidate) {
    // Runs every file under tests/outgoing/expected in the source tree through schema validation,
    // so a file there that breaks the schemas fails this test.
    qortest::ExpectFolderValid(qortest::SourceDir() / "tests/outgoing/expected");
}

}  // namespace
