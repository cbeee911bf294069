/*
 * Checks the query documents the builder makes from database rows. A built document must match its
 * expected XML file once both are put in canonical form. The TTN-version setting must name a
 * waybill format for versions 1 to 4 and leave it empty otherwise. A parameter holding quotes and
 * markup characters must come back as the same text. A query missing its data must fail with its
 * message. The fixture feeds kFixture to the builder database through the ExtraSql override.
 */
#include <gtest/gtest.h>

#include "BuilderDb.h"
#include "BuilderResults.h"
#include "TestSupport.h"
#include "XmlCanon.h"
#include "uEgaisDocumentBuilder.h"

using qortest::CanonicalXml;

namespace {

using namespace qortest::docbuild;

// Mark-code query document 50 with two lines (inserted out of ID order) and 51 without
// any; requests 60 to 63 with a Form B, none, blanks and a number holding quotes; 64 to
// 66 a Form A, a Form B and a waybill's registration number, 67 to 69 without them.
const char* const kFixture = R"(
INSERT INTO RG_EGAIS_DOC_HEAD (ID, DOC_NUMBER, R_DATETIME) VALUES (50, 'ЗМ-2026/17', '2026-12-11 09:05:07');
INSERT INTO RG_EGAIS_DOC_TABLE (ID, EGAIS_DOC_HEAD_ID, POSITION_ID, FSM_AM_MARK, FSM_AM_TYPE, FSM_AM_RANK, FSM_AM_NUMBER) VALUES
  (502, 50, 2, '22N00001XY', '003', '0101', '42');
INSERT INTO RG_EGAIS_DOC_TABLE (ID, EGAIS_DOC_HEAD_ID, POSITION_ID, FSM_AM_MARK, FSM_AM_TYPE, FSM_AM_RANK, FSM_AM_NUMBER) VALUES
  (501, 50, 1, '100123456789', '002', '100', '123456789');
INSERT INTO RG_EGAIS_DOC_HEAD (ID, DOC_NUMBER, R_DATETIME) VALUES (51, 'ЗМ-2026/18', '2026-12-11 09:05:07');

INSERT INTO S_EGAIS_REQUEST (ID, REQUEST_TYPE, REQUEST_DATA) VALUES (60, 36, 'FB-000000012345672');
INSERT INTO S_EGAIS_REQUEST (ID, REQUEST_TYPE, REQUEST_DATA) VALUES (61, 36, NULL);
INSERT INTO S_EGAIS_REQUEST (ID, REQUEST_TYPE, REQUEST_DATA) VALUES (62, 36, '   ');
INSERT INTO S_EGAIS_REQUEST (ID, REQUEST_TYPE, REQUEST_DATA) VALUES (63, 36, 'FB-''1"2<3>&');
INSERT INTO S_EGAIS_REQUEST (ID, REQUEST_TYPE, REQUEST_DATA) VALUES (64, 13, 'FA-000000041111111');
INSERT INTO S_EGAIS_REQUEST (ID, REQUEST_TYPE, REQUEST_DATA) VALUES (65, 14, 'FB-000000041111111');
INSERT INTO S_EGAIS_REQUEST (ID, REQUEST_TYPE, REQUEST_DATA) VALUES (66, 29, 'TTN-0412345671');
INSERT INTO S_EGAIS_REQUEST (ID, REQUEST_TYPE, REQUEST_DATA) VALUES (67, 13, NULL);
INSERT INTO S_EGAIS_REQUEST (ID, REQUEST_TYPE, REQUEST_DATA) VALUES (68, 14, '');
INSERT INTO S_EGAIS_REQUEST (ID, REQUEST_TYPE, REQUEST_DATA) VALUES (69, 29, NULL);
)";

class QueryDocumentDb : public qortest::BuilderDbTest {
protected:
    std::string ExtraSql() const override { return kFixture; }
};

TEST_F(QueryDocumentDb, EachQueryCarriesItsParameterOrItsMarks) {
    struct Case {
        TDocType Kind;
        int64_t Id;
        const char* Expected;
    };
    const Case cases[] = {
        {dtQueryMarkCodes, 50, "query_mark_codes.xml"},  // the lines in ID order
        {dtQueryMarkRest, 60, "query_mark_rest.xml"},   {dtQueryFormA, 64, "query_form_a.xml"},
        {dtQueryFormB, 65, "query_form_b.xml"},         {dtResendWaybill, 66, "resend_waybill.xml"},
        {dtSetTTNVersion, 4, "info_version_ttn.xml"},  // the version in place of an ID
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Expected);
        // Both sides go through CanonicalXml, so the documents are compared in canonical form
        // rather than by their raw text.
        EXPECT_EQ(CanonicalXml(ExpectedDocument(c.Expected)), CanonicalXml(Built(c.Kind, c.Id)));
    }
}

TEST_F(QueryDocumentDb, EachVersionNamesItsWaybillFormatAndNoOtherAny) {
    const std::pair<int64_t, const char*> versions[] = {
        {1, "WayBill"}, {2, "WayBill_v2"}, {3, "WayBill_v3"}, {4, "WayBill_v4"}, {0, ""}, {5, ""}};
    for (auto [version, format] : versions) {
        SCOPED_TRACE(version);
        TDocBuilder builder;
        TXmlDocument doc = builder.BuildDocumentFromDb(dtSetTTNVersion, version);
        TXmlNode used = doc.selectSingleNode("//*[local-name()='WBTypeUsed']");
        // ASSERT_TRUE returns from the whole test, so a missing element for one version also skips
        // the versions after it.
        ASSERT_TRUE(used);
        EXPECT_EQ(format, used.text());
    }
}

TEST_F(QueryDocumentDb, AParameterIsWrittenAsTextWhateverItHolds) {
    TDocBuilder builder;
    // Request 63 holds an apostrophe, a double quote, angle brackets and an ampersand; comparing
    // text() checks that they come back unchanged.
    TXmlDocument doc = builder.BuildDocumentFromDb(dtQueryMarkRest, 63);
    TXmlNode value = doc.selectSingleNode("//qp:Value");
    ASSERT_TRUE(value);
    EXPECT_EQ("FB-'1\"2<3>&", value.text());
}

TEST_F(QueryDocumentDb, AQueryWithoutItsDataIsNotBuilt) {
    struct Case {
        TDocType Kind;
        int64_t Id;
        const char* Error;
    };
    // The mark-code error ends with the document ID with no space before it, and a request holding
    // only blanks counts as unfilled, just as NULL does.
    const Case cases[] = {
        {dtQueryMarkCodes, 51, "Документ для отправки запроса не найден.51"},  // no lines
        {dtQueryMarkCodes, 99, "Документ для отправки запроса не найден.99"},  // no header
        {dtQueryMarkRest, 61, "Параметр запроса справочника не заполнен."},
        {dtQueryMarkRest, 62, "Параметр запроса справочника не заполнен."},
        {dtQueryMarkRest, 99, "Параметр запроса справочника не заполнен."},  // no request
        {dtQueryFormA, 67, "Параметр запроса справки не заполнен."},
        {dtQueryFormB, 68, "Параметр запроса справки не заполнен."},
        {dtResendWaybill, 69, "Параметр запроса ТТН не заполнен."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(DocTypeName(c.Kind) + " " + std::to_string(c.Id));
        EXPECT_EQ(c.Error, BuilderError(c.Kind, c.Id));
    }
}

}  // namespace
