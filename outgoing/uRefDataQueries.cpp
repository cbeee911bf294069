// The reference-data queries: a partner by INN or participant id (QueryClients_v2), the
// products by product code or producer INN (QueryAP, QueryAP_v2), and the rests of the
// warehouse or the shop floor (QueryRests_v2, QueryRestsShop_v2).
#include "uDocumentBodies.h"
#include "uDocumentStatements.h"

namespace {

const char* const kSqlPartner = R"sql(
    SELECT C.*
    FROM S_EGAIS_COUNTERPART C
    WHERE ID = :ID
)sql";

// ns:Document/<sElement>/qp:Parameters/qp:Parameter with the name and value given.
void QueryParameter(TDocFrame& F, const std::string& sElement, const std::string& sName,
                    const std::string& sValue) {
    TXmlNode parameter =
        F.Element(F.Element(F.Document(sElement), "qp:Parameters"), "qp:Parameter");
    F.Text(parameter, "qp:Name", sName);
    F.Text(parameter, "qp:Value", sValue);
}

}  // namespace

void BuildPartnerQuery(TDocFrame& F, bool bUseClientregId) {
    TQuery& row = F.Db().Run(kSqlPartner, {{"ID", F.DocId()}});
    const char* const sColumn = bUseClientregId ? "CLIENTREG_ID" : "INN";
    const TVariant value = row.Eof() ? TVariant() : row.FieldByName(sColumn);
    if (value.IsNull())
        throw EDocumentBuilderException(bUseClientregId ? "ClientRegId is empty "
                                                        : "INN is empty ");
    QueryParameter(F, "ns:QueryClients_v2", bUseClientregId ? "СИО" : "ИНН", value.AsString());
}

void BuildQueryAP(TDocFrame& F, const char* sElement, const char* sParameterName) {
    const TVariant value = F.Db().Value(kSqlRequestData, {{"ID", F.DocId()}});
    if (value.IsNull())
        throw EDocumentBuilderException("Параметр запроса справочника не заполнен.");
    QueryParameter(F, sElement, sParameterName, value.AsString());
}

void BuildQueryRests(TDocFrame& F, bool bShopFlag) {
    F.Document(bShopFlag ? "ns:QueryRestsShop_v2" : "ns:QueryRests_v2");
}
