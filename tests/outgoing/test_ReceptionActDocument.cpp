/*
 * Checks that the reception-act and ticket builders turn RG_EGAIS_DOC_HEAD rows, with their lines,
 * forms and marks, into the expected EGAIS XML, or else into the builder's own error text.
 * ReceptionActDb passes kFixture to the BuilderDbTest fixture through ExtraSql, so every test
 * reads the same header IDs. Each test calls Built or BuilderError with a document kind and a
 * header ID. Built XML is compared after CanonicalXml on both sides. The header-only acts are
 * derived from the differences-act file by editing its IsAccept and Content nodes, so the expected
 * files need not repeat them.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "BuilderDb.h"
#include "BuilderResults.h"
#include "DbQueries.h"
#include "XmlCanon.h"
#include "uCommon.h"
#include "uDateTime.h"
#include "uDbProvider.h"
#include "uEgaisDocumentBuilder.h"
#include "uEgaisXml.h"
#include "uText.h"

using qortest::CanonicalXml;

namespace {

using namespace qortest::docbuild;

// Incoming waybill 1 answered with differences, 2 and 3 with the same header accepted
// and rejected; the others each lack something. 30 to 32 are partners' acts about our
// waybills (UTM_DOC_TYPE 6) and one header of another kind.
const char* const kFixture = R"(
INSERT INTO S_EGAIS_INFORMS (ID, INFORM_TYPE, INFORM_REG_ID) VALUES (1, 'A', 'FA-000000000000001');
INSERT INTO S_EGAIS_INFORMS (ID, INFORM_TYPE, INFORM_REG_ID) VALUES (2, 'B', 'FB-000000000000001');
INSERT INTO S_EGAIS_INFORMS (ID, INFORM_TYPE, INFORM_REG_ID) VALUES (3, 'B', 'FB-000000000000002');

INSERT INTO RG_EGAIS_DOC_HEAD (ID, UTM_DOC_TYPE, PROTOCOL_VERSION, WB_REG_ID, ACT_NUMBER, ACT_STATUS, ACT_DATE, ACT_NOTE) VALUES
  (1, 0, 4, 'TTN-0000000001', 'АКТ-1', 0, '2024-03-07 12:30:00', 'Бой: 2 бут. & <недостача>');
INSERT INTO RG_EGAIS_DOC_HEAD (ID, UTM_DOC_TYPE, PROTOCOL_VERSION, WB_REG_ID, ACT_NUMBER, ACT_STATUS, ACT_DATE, ACT_NOTE) VALUES
  (2, 0, 4, 'TTN-0000000001', 'АКТ-1', 1, '2024-03-07 12:30:00', 'Бой: 2 бут. & <недостача>');
INSERT INTO RG_EGAIS_DOC_HEAD (ID, UTM_DOC_TYPE, PROTOCOL_VERSION, WB_REG_ID, ACT_NUMBER, ACT_STATUS, ACT_DATE, ACT_NOTE) VALUES
  (3, 0, 4, 'TTN-0000000001', 'АКТ-1', -1, '2024-03-07 12:30:00', 'Бой: 2 бут. & <недостача>');
INSERT INTO RG_EGAIS_DOC_HEAD (ID, UTM_DOC_TYPE, WB_REG_ID, ACT_NUMBER, ACT_STATUS) VALUES (4, 0, 'TTN-4', '4', NULL);
INSERT INTO RG_EGAIS_DOC_HEAD (ID, UTM_DOC_TYPE, WB_REG_ID, ACT_NUMBER, ACT_STATUS) VALUES (5, 0, 'TTN-5', '5', 2);
INSERT INTO RG_EGAIS_DOC_HEAD (ID, UTM_DOC_TYPE, WB_REG_ID, ACT_NUMBER, ACT_STATUS) VALUES (6, 0, NULL, '6', 1);
INSERT INTO RG_EGAIS_DOC_HEAD (ID, UTM_DOC_TYPE, WB_REG_ID, ACT_NUMBER, ACT_STATUS) VALUES (7, 0, 'TTN-7', '7', 0);
INSERT INTO RG_EGAIS_DOC_HEAD (ID, UTM_DOC_TYPE, WB_REG_ID, ACT_STATUS) VALUES (8, 0, 'TTN-8', 1);

INSERT INTO RG_EGAIS_DOC_TABLE (ID, EGAIS_DOC_HEAD_ID, POSITION_ID, QUANTITY, REAL_QUANTITY, INFORM1_ID, INFORM2_ID) VALUES (11, 1, 1, 12, 10, 1, 2);
INSERT INTO RG_EGAIS_DOC_TABLE (ID, EGAIS_DOC_HEAD_ID, POSITION_ID, QUANTITY, REAL_QUANTITY, INFORM1_ID, INFORM2_ID) VALUES (12, 1, 2, 0.5, 0.5, 1, 3);
INSERT INTO RG_EGAIS_DOC_TABLE (ID, EGAIS_DOC_HEAD_ID, POSITION_ID, QUANTITY, REAL_QUANTITY, INFORM1_ID, INFORM2_ID) VALUES (21, 2, 1, 12, 10, 1, 2);
INSERT INTO RG_EGAIS_DOC_TABLE (ID, EGAIS_DOC_HEAD_ID, POSITION_ID, QUANTITY, REAL_QUANTITY, INFORM1_ID, INFORM2_ID) VALUES (31, 3, 1, 12, 10, 1, 2);
INSERT INTO RG_EGAIS_DOC_TABLE (ID, EGAIS_DOC_HEAD_ID, POSITION_ID, QUANTITY, REAL_QUANTITY, INFORM1_ID, INFORM2_ID) VALUES (71, 7, 1, 1, 1, 1, NULL);

INSERT INTO RG_EGAIS_DOC_MARKS (ID, EGAIS_DOC_HEAD_ID, EGAIS_DOC_TABLE_ID, MARK_CODE, CHECKED) VALUES (103, 1, 11, RPAD('101102000000030524001', 150, 'K'), 0);
INSERT INTO RG_EGAIS_DOC_MARKS (ID, EGAIS_DOC_HEAD_ID, EGAIS_DOC_TABLE_ID, MARK_CODE, CHECKED) VALUES (102, 1, 11, RPAD('101102000000020524001', 150, 'K'), 1);
INSERT INTO RG_EGAIS_DOC_MARKS (ID, EGAIS_DOC_HEAD_ID, EGAIS_DOC_TABLE_ID, MARK_CODE, CHECKED) VALUES (101, 1, 11, RPAD('101102000000010524001', 150, 'K'), 0);
INSERT INTO RG_EGAIS_DOC_MARKS (ID, EGAIS_DOC_HEAD_ID, EGAIS_DOC_TABLE_ID, MARK_CODE, CHECKED) VALUES (104, 1, 12, RPAD('101102000000040524001', 150, 'K'), 1);

INSERT INTO RG_EGAIS_DOC_HEAD (ID, UTM_DOC_TYPE, WB_REG_ID, ACT_NUMBER, ACT_DATE, ACT_NOTE) VALUES
  (30, 6, 'TTN-0000000030', 'АКТ-30', '2024-03-09 08:00:00', 'Согласны & <подписано>');
INSERT INTO RG_EGAIS_DOC_HEAD (ID, UTM_DOC_TYPE, WB_REG_ID) VALUES (31, 1, 'TTN-0000000031');
INSERT INTO RG_EGAIS_DOC_HEAD (ID, UTM_DOC_TYPE) VALUES (32, 6);
INSERT INTO RG_EGAIS_DOC_HEAD (ID, UTM_DOC_TYPE, WB_REG_ID, ACT_NUMBER, ACT_STATUS, ACT_NOTE) VALUES
  (33, 6, 'TTN-0000000033', 'АКТ-33', 1, RPAD('Ёжик ', 1000, 'ёлка '));
)";

// Adds only the fixture rows; the database handling comes from BuilderDbTest.
class ReceptionActDb : public qortest::BuilderDbTest {
protected:
    // Every test below depends on the IDs and values in kFixture, so a change there changes their
    // expectations.
    std::string ExtraSql() const override { return kFixture; }
};

// Pairs a reception-act kind with the file holding its expected act for header 1.
struct ActVersion {
    TDocType Kind;
    const char* Expected;  // the differences act of waybill 1
};
// The two loops over this table build each of the four reception-act kinds in turn.
const ActVersion kVersions[] = {
    {dtReceptionAct, "act_v1.xml"},
    {dtReceptionActV2, "act_v2.xml"},
    {dtReceptionActV3, "act_v3.xml"},
    {dtReceptionActV4, "act_v4.xml"},
};

// Matches on local-name() so that the callers need no namespace prefixes, which differ between act
// versions and tickets. XPathLiteral quotes the name before it goes into the expression. The
// result converts to bool, which the tests use to check that a node was found.
TXmlNode Named(const TXmlDocument& doc, const std::string& sLocalName) {
    return doc.selectSingleNode("//*[local-name()=" + XPathLiteral(sLocalName) + "][1]");
}

TEST_F(ReceptionActDb, DifferencesGivePositionsWithFormBQuantityAndMissingMarks) {
    // Line 11 lists its two unconfirmed marks in ID order; line 12's only mark is
    // confirmed, so it has no MarkInfo. Versions 1 and 2 carry no marks at all.
    for (const ActVersion& v : kVersions) {
        // A failure then names the expected file, and so the version that broke.
        SCOPED_TRACE(v.Expected);
        // Header 1 has status 0, the differences act.
        const std::string text = Built(v.Kind, 1);
        // rfind(prefix, 0) returns 0 only when the text begins with the declaration, so no byte
        // may come before it.
        EXPECT_EQ(0u, text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0));
        // Both sides go through CanonicalXml, so only what it normalizes may differ. The raw built
        // text is printed on failure.
        EXPECT_EQ(CanonicalXml(ExpectedDocument(v.Expected)), CanonicalXml(text)) << text;
    }
}

TEST_F(ReceptionActDb, AcceptanceAndRejectionCarryTheHeaderOnly) {
    // Waybills 2 and 3 differ from 1 only in ACT_STATUS: their acts are 1's act with
    // their own IsAccept and an empty content, although the waybills have lines.
    const std::pair<int64_t, const char*> statuses[] = {{2, "Accepted"}, {3, "Rejected"}};
    // 4 versions by 2 statuses gives 8 builds.
    for (const ActVersion& v : kVersions) {
        for (auto [id, isAccept] : statuses) {
            SCOPED_TRACE(std::string(v.Expected) + " " + isAccept);
            // The expected document is reloaded on each pass, because the edits below change it in
            // place.
            TXmlDocument expected = LoadXmlFrom(ExpectedDocument(v.Expected));
            // IsAccept follows ACT_STATUS: 1 gives Accepted and -1 gives Rejected.
            Named(expected, "IsAccept").setText(isAccept);
            // Content is kept as an element but left with no children, which matches a built act
            // that has no positions.
            TXmlNode content = Named(expected, "Content");
            while (content.firstChild()) content.removeChild(content.firstChild());
            // The built act is compared with the edited file, both in canonical form.
            EXPECT_EQ(CanonicalXml(expected.xml()), CanonicalXml(Built(v.Kind, id)));
        }
    }
}

TEST_F(ReceptionActDb, DataThatCannotBeSentGivesTheBuildersErrors) {
    // Header 7's only line has INFORM2_ID NULL, which gives this refusal for the differences act.
    const std::string kNoFormB =
        "Для некоторых позиций накладной нет справок Б. Нет возможности отправить акт "
        "расхождений.";
    // One builder call and the exact message it must give.
    struct Case {
        TDocType kind;
        int64_t id;
        std::string error;
    };
    // Header 6 lacks WB_REG_ID and ID 99 does not exist; for V3 both give the WbRegid message. The
    // message carries "(0)" or "(1)" for dtReceptionAct and dwWithdrawSendedWaybill but no suffix
    // for V2 and V4. ACT_STATUS NULL (header 4) and 2 (header 5) are refused, while 0, 1 and -1
    // build. Header 31 has UTM_DOC_TYPE 1, not 6, so the ticket builders cannot read it as a
    // header, the same as with the missing 99.
    const Case cases[] = {
        {dtReceptionAct, 6, "Документ: 6(0) не готов к отправке (WbRegid is null)"},
        {dwWithdrawSendedWaybill, 6, "Документ: 6(1) не готов к отправке (WbRegid is null)"},
        {dtReceptionActV2, 6, "Документ: 6 не готов к отправке (WbRegid is null)"},
        {dtReceptionActV4, 6, "Документ: 6 не готов к отправке (WbRegid is null)"},
        {dtReceptionActV3, 99, "Документ: 99 не готов к отправке (WbRegid is null)"},
        {dtReceptionAct, 4, "invalid document status"},
        {dtReceptionActV4, 4, "invalid document status"},
        {dtReceptionActV3, 5, "invalid document status"},
        {dtReceptionAct, 7, kNoFormB},
        {dtReceptionActV2, 7, kNoFormB},
        {dtReceptionActV4, 7, kNoFormB},
        {dtConfirmAct, 31, "Не могу прочитать заголовок документа"},
        {dtRejectAct, 99, "Не могу прочитать заголовок документа"},
    };
    for (const Case& c : cases) {
        // The trace names the kind and ID, because the cases repeat both.
        SCOPED_TRACE(DocTypeName(c.kind) + " ID=" + std::to_string(c.id));
        // The messages are compared exactly, so any change in wording fails this test.
        EXPECT_EQ(c.error, BuilderError(c.kind, c.id));
    }
}

// Header 8 has no ACT_NUMBER, ACT_DATE or ACT_NOTE.
TEST_F(ReceptionActDb, ANullActDateIsTodayAndNullTextsAreEmpty) {
    // Taking the date before and after the build lets a run that crosses midnight still pass.
    const std::string before = FormatXmlDate(Now());
    TXmlDocument doc = LoadXmlFrom(Built(dtReceptionActV4, 8));
    const std::string after = FormatXmlDate(Now());
    const std::string date = Named(doc, "ActDate").text();
    EXPECT_TRUE(date == before || date == after) << date;
    // ACTNUMBER must be present even though it is empty, so the assertion checks that the node
    // exists before reading its text.
    ASSERT_TRUE(Named(doc, "ACTNUMBER"));
    EXPECT_EQ("", Named(doc, "ACTNUMBER").text());
    // Note is likewise written as an empty element rather than left out.
    ASSERT_TRUE(Named(doc, "Note"));
    EXPECT_EQ("", Named(doc, "Note").text());
}

TEST_F(ReceptionActDb, ConfirmationAndRejectionOfAPartnersAct) {
    // One ticket layout serves both kinds; each case fills the five @…@ marks.
    const std::string kExpected = R"(<?xml version="1.0" encoding="UTF-8"?>
<ns:Documents xmlns:wt="http://fsrar.ru/WEGAIS/ConfirmTicket"
    xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"
    xmlns:ns="http://fsrar.ru/WEGAIS/WB_DOC_SINGLE_01" Version="1.0">
  <ns:Owner><ns:FSRAR_ID>030000123456</ns:FSRAR_ID></ns:Owner>
  <ns:Document>
    <ns:ConfirmTicket>
      <wt:Header>
        <wt:IsConfirm>@RESULT@</wt:IsConfirm>
        <wt:TicketNumber>@NUMBER@</wt:TicketNumber>
        <wt:TicketDate>@DATE@</wt:TicketDate>
        <wt:WBRegId>@REGID@</wt:WBRegId>
        <wt:Note>@NOTE@</wt:Note>
      </wt:Header>
    </ns:ConfirmTicket>
  </ns:Document>
</ns:Documents>)";
    struct Case {
        TDocType kind;
        int64_t id;
        const char *result, *number, *date, *regId, *note;
    };
    // Computed once for the NULL-date case below, which compares against today.
    const std::string sToday = FormatXmlDate(Now());
    // ACT_NOTE 'Согласны & <подписано>' must come out escaped as &amp; and &lt; &gt;. The date
    // keeps only its day part, so 2024-03-09 08:00:00 becomes 2024-03-09.
    const Case cases[] = {
        {dtConfirmAct, 30, "Accepted", "АКТ-30", "2024-03-09", "TTN-0000000030",
         "Согласны &amp; &lt;подписано&gt;"},
        {dtRejectAct, 30, "Rejected", "АКТ-30", "2024-03-09", "TTN-0000000030",
         "Согласны &amp; &lt;подписано&gt;"},
        // NULL texts are empty; a NULL date is today's, as in the reception acts.
        {dtConfirmAct, 32, "Accepted", "", sToday.c_str(), "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(DocTypeName(c.kind) + " ID=" + std::to_string(c.id));
        std::string expected = kExpected;
        const std::pair<const char*, const char*> fields[] = {{"@RESULT@", c.result},
                                                              {"@NUMBER@", c.number},
                                                              {"@DATE@", c.date},
                                                              {"@REGID@", c.regId},
                                                              {"@NOTE@", c.note}};
        // Each mark occurs once in kExpected, so a single replace per mark fills the template.
        for (auto [mark, value] : fields)
            expected.replace(expected.find(mark), strlen(mark), value);
        // The confirmation and the rejection of header 30 differ only in IsConfirm.
        EXPECT_EQ(CanonicalXml(expected), CanonicalXml(Built(c.kind, c.id)));
    }
}

TEST_F(ReceptionActDb, LongNotesAreCutToTheSchemasLength) {
    // The column holds 1000 characters, the act and ticket schemas take 500; a cut in
    // the middle of a Cyrillic letter would leave the UTM an invalid UTF-8 text.
    const std::string sFull =
        qortest::Value("SELECT ACT_NOTE FROM RG_EGAIS_DOC_HEAD WHERE ID = 33").AsString();
    // The fixture uses RPAD to pad 'Ёжик ' with 'ёлка ' to 1000 characters; this check is the
    // precondition that the cut below really shortens the note.
    ASSERT_EQ(Utf8Length(sFull), 1000u);
    for (TDocType kind : {dtReceptionAct, dtReceptionActV2, dtReceptionActV4, dtConfirmAct}) {
        SCOPED_TRACE(DocTypeName(kind));
        // Header 33 is a partner act of UTM_DOC_TYPE 6 whose note is the long text.
        TXmlDocument doc = LoadXmlFrom(Built(kind, 33));
        const std::string sNote = Named(doc, "Note").text();
        // The length is counted in UTF-8 characters, not bytes, because most of the letters take
        // two bytes.
        EXPECT_EQ(Utf8Length(sNote), 500u);
        // The note is the same prefix, so the cut falls exactly after character 500.
        EXPECT_EQ(sNote, Utf8Left(sFull, 500));
    }
}

}  // namespace
