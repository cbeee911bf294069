// The short query documents: questions to EGAIS whose whole content is a parameter of
// the request (a registration number, a Form B) or a list of marks of a query document.
#include <optional>
#include <string>

#include "uCommon.h"
#include "uDateTime.h"
#include "uDocumentBodies.h"
#include "uDocumentStatements.h"
#include "uLogger.h"

namespace {

// The lines of a mark-code query document with its number and date.
const char* const kMarkQuerySql = R"sql(
    select
        rh.R_DATETIME as QUERY_DATETIME,
        rh.DOC_NUMBER as QUERY_NUMBER,
        rt.ID as QUERY_POSITION_ID,
        rt.FSM_AM_MARK,
        rt.FSM_AM_TYPE,
        rt.FSM_AM_RANK,
        rt.FSM_AM_NUMBER
    from RG_EGAIS_DOC_TABLE as rt
      left outer join rg_egais_doc_head as rh on rh.id = rt.EGAIS_DOC_HEAD_ID
    where rt.EGAIS_DOC_HEAD_ID = :ID
    ORDER BY rt.ID
)sql";

// REQUEST_DATA of the request Frame.DocId(). A request without it (NULL, or only
// blanks, which no query can be answered for) raises sMissing.
std::string RequestData(TDocFrame& Frame, const char* sMissing) {
    const TVariant data = Frame.Db().Value(kSqlRequestData, {{"ID", Frame.DocId()}});
    if (data.IsNull() || Trim(data.AsString()).empty()) throw EDocumentBuilderException(sMissing);
    return data.AsString();
}

// qp:Parameters/qp:Parameter with one name and value, below Parent.
void AddQueryParameter(TDocFrame& Frame, TXmlNode Parent, const std::string& sName,
                       const std::string& sValue) {
    TXmlNode parameter = Frame.Element(Frame.Element(Parent, "qp:Parameters"), "qp:Parameter");
    Frame.Text(parameter, "qp:Name", sName);
    Frame.Text(parameter, "qp:Value", sValue);
}

}  // namespace

void BuildQueryMarkRest(TDocFrame& Frame) {
    const std::string sFormB = RequestData(Frame, "Параметр запроса справочника не заполнен.");
    AddQueryParameter(Frame, Frame.Document("ns:QueryRestBCode"), "ФОРМА2", sFormB);
}

void BuildQueryMarkCodes(TDocFrame& Frame) {
    TQuery& rows = Frame.Db().Run(kMarkQuerySql, {{"ID", Frame.DocId()}});
    if (rows.Eof())
        throw EDocumentBuilderException("Документ для отправки запроса не найден." +
                                        std::to_string(Frame.DocId()));
    const std::string sNumber = rows.Text("QUERY_NUMBER");
    const std::optional<TDateTime> dtQuery = rows.Date("QUERY_DATETIME");
    Logger().Debug("BuildQueryMarkCodes: номер запроса " + sNumber);

    TXmlNode query = Frame.Document("ns:QueryBarcode");
    Frame.Text(query, "bk:QueryNumber", sNumber);
    Frame.Text(query, "bk:Date", dtQuery ? FormatXmlDateTime(*dtQuery) : std::string());
    TXmlNode marks = Frame.Element(query, "bk:Marks");
    for (; !rows.Eof(); rows.Next()) {
        Logger().Debug("BuildQueryMarkCodes: марка " + rows.Text("FSM_AM_MARK"));
        TXmlNode mark = Frame.Element(marks, "bk:Mark");
        Frame.Text(mark, "bk:Identity", XmlText(rows, "QUERY_POSITION_ID"));
        Frame.Text(mark, "bk:Type", XmlText(rows, "FSM_AM_TYPE"));
        Frame.Text(mark, "bk:Rank", XmlText(rows, "FSM_AM_RANK"));
        Frame.Text(mark, "bk:Number", XmlText(rows, "FSM_AM_NUMBER"));
    }
}

void BuildQueryFormAB(TDocFrame& Frame, const char* sFormType) {
    const std::string sRegId = RequestData(Frame, "Параметр запроса справки не заполнен.");
    TXmlNode query = Frame.Document(std::string("ns:QueryForm") + sFormType);
    Frame.Text(query, "qf:FormRegId", sRegId);
}

void BuildResendWaybill(TDocFrame& Frame) {
    const std::string sWbRegId = RequestData(Frame, "Параметр запроса ТТН не заполнен.");
    AddQueryParameter(Frame, Frame.Document("ns:QueryResendDoc"), "WBREGID", sWbRegId);
}

void BuildInfoTTNVersion(TDocFrame& Frame, int iProtocolVersion) {
    static const char* const kFormats[] = {"WayBill", "WayBill_v2", "WayBill_v3", "WayBill_v4"};
    const std::string sFsrarId = GetSettingProperty("FSRAR_ID").value_or("");
    TXmlNode info = Frame.Document("ns:InfoVersionTTN");
    Frame.Text(info, "qp:ClientId", sFsrarId);
    Frame.Text(
        info, "qp:WBTypeUsed",
        iProtocolVersion >= 1 && iProtocolVersion <= 4 ? kFormats[iProtocolVersion - 1] : "");
}
