// The repeal requests (EGAIS cancels a waybill, charge-on act or write-off act it has
// registered) and the acts that fix excise marks on the organisation's register or
// release them.
#include "uCommon.h"
#include "uDateTime.h"
#include "uDocumentBodies.h"
#include "uText.h"

namespace {

const char* const kSqlAnyHead = R"sql(
    SELECT h.*
    FROM rg_egais_doc_head h
    WHERE h.ID = :ID
)sql";

// The repeal request being served, of the repeal's type: its number and moment go into
// the document, and it names the document to repeal. Another open repeal of the same
// document may be older (held by another instance, or served later): each request is
// numbered by itself.
const char* const kSqlRepealRequest = R"sql(
    select ID, EGAIS_DOC_ID, LAST_MODIFIED
    from s_egais_request
    where ID = :ID and REQUEST_TYPE = :REQUEST_TYPE
)sql";

const char* const kSqlBarCodeLines = R"sql(
    select t.*, inf1.INFORM_REG_ID as INFORM1_REG_ID, inf2.INFORM_REG_ID as INFORM2_REG_ID
    from rg_egais_doc_table as t
      left outer join s_egais_informs as inf1 on inf1.id=t.inform1_id
      left outer join s_egais_informs as inf2 on inf2.id=t.inform2_id
    WHERE t.EGAIS_DOC_HEAD_ID = :ID
    ORDER BY t.ID
)sql";

// The marks of every line of the act, by line in the order they were stored.
const char* const kSqlBarCodeMarks = R"sql(
    SELECT t.ID AS LINE_ID, m.MARK_CODE
    FROM RG_EGAIS_DOC_TABLE t
      LEFT JOIN RG_EGAIS_DOC_MARKS m ON m.EGAIS_DOC_TABLE_ID = t.ID
    WHERE t.EGAIS_DOC_HEAD_ID = :ID AND m.ID IS NOT NULL
    ORDER BY t.ID, m.ID
)sql";

// The longest header note the act schemas take, in characters; the column holds 1000.
constexpr size_t kMaxActNote = 500;

}  // namespace

void BuildRepeal(TDocFrame& F, const char* sElement, const char* sRegIdElement, int iRequestType) {
    const std::string sFsRarId = GetSettingProperty("FSRAR_ID").value_or("");
    TXmlNode repeal = F.Document(sElement);
    F.Text(repeal, "qp:ClientId", sFsRarId);
    TQuery& request =
        F.Db().Run(kSqlRepealRequest, {{"ID", F.DocId()}, {"REQUEST_TYPE", iRequestType}});
    if (request.Eof()) throw EDocumentBuilderException("Не могу прочитать запрос");
    const TVariant docId = request.FieldByName("EGAIS_DOC_ID");
    const std::string sNumber = std::to_string(request.FieldByName("ID").AsInt64());
    const TVariant modified = request.FieldByName("LAST_MODIFIED");
    request.Close();
    TQuery& head = F.Db().Run(kSqlAnyHead, {{"ID", docId}});
    if (head.Eof()) throw EDocumentBuilderException("Не могу прочитать заголовок документа");
    F.Text(repeal, sRegIdElement, XmlText(head, "WB_REG_ID"));
    head.Close();
    F.Text(repeal, "qp:RequestNumber", sNumber);
    F.Text(repeal, "qp:RequestDate",
           modified.IsNull() ? std::string() : FormatXmlDateTime(modified.AsDateTime()));
}

void BuildActBarCode(TDocFrame& F, bool bFixMode) {
    TXmlNode act = F.Document(bFixMode ? "ns:ActFixBarCode" : "ns:ActUnFixBarCode");
    F.Text(act, "awr:Identity", std::to_string(F.DocId()));
    TQuery& head = F.Db().Run(kSqlAnyHead, {{"ID", F.DocId()}});
    if (head.Eof()) throw EDocumentBuilderException("Couldn't obtain document record");
    TXmlNode header = F.Element(act, "awr:Header");
    F.Text(header, "awr:Number", XmlText(head, "ACT_NUMBER"));
    F.Text(header, "awr:ActDate", XmlText(head, "ACT_DATE"));
    F.Text(header, "awr:Note", Utf8Left(XmlText(head, "ACT_NOTE"), kMaxActNote));
    head.Close();

    const TLineRows marks(F.Db(), kSqlBarCodeMarks, {{"ID", F.DocId()}}, {"MARK_CODE"});
    TXmlNode content = F.Element(act, "awr:Content");
    for (TQuery& line = F.Db().Run(kSqlBarCodeLines, {{"ID", F.DocId()}}); !line.Eof();
         line.Next()) {
        TXmlNode position = F.Element(content, "awr:Position");
        F.Text(position, "awr:Identity", XmlText(line, "POSITION_ID"));
        F.Text(position, "awr:Inform2RegId", XmlText(line, "INFORM2_REG_ID"));
        TXmlNode markInfo = F.Element(position, "awr:MarkInfo");
        for (const TLineRows::TRow& mark : marks.Of(line.FieldByName("ID").AsInt64()))
            F.Text(markInfo, "ce:amc", marks.Text(mark, "MARK_CODE"));
    }
}
