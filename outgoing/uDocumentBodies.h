#pragma once
// The frame a document body is built in, and the bodies the kind table names. A body
// reads its data through the frame's transaction and appends its elements below the
// envelope the builder made.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "uDbProvider.h"
#include "uEgaisDocumentBuilder.h"

// What a body is given: the document with its envelope, the kind, the data's ID and the
// build's transaction.
class TDocFrame {
public:
    // Reads in Tx when given (the caller's open transaction), else in its own.
    TDocFrame(TXmlDocument& Xml, const TDocKind& Kind, int64_t DocId, TDbTransaction* Tx = nullptr);
    ~TDocFrame();

    const TDocKind& Kind() const { return FKind; }
    int64_t DocId() const { return FDocId; }
    // The build's one transaction: the caller's, or one begun at the first statement and
    // rolled back with the frame. The bodies only read.
    TDbTransaction& Db();

    TXmlDocument& Xml() { return FXml; }
    // ns:Owner/ns:FSRAR_ID (this organisation's) and ns:Document/<sElement> appended to
    // the root; returns the latter.
    TXmlNode Document(const std::string& sElement);
    // An element appended to Parent; returns it.
    TXmlNode Element(TXmlNode Parent, const std::string& sName);
    // The same with a text.
    TXmlNode Text(TXmlNode Parent, const std::string& sName, const std::string& sText);

    // Refuses the document for a fault of the back office's data that the body finds
    // before the schemas would, naming the document (its kind, from the element given to
    // Document, and sNumber), the line when sPosition is not empty, and the fault:
    // "Накладная ТН-5, строка 1: продукция не найдена (S_EGAIS_PRODUCT, ID = 9)".
    [[noreturn]] void Refuse(const std::string& sNumber, const std::string& sPosition,
                             const std::string& sText) const;
    // Calls Line for each line of the document (kSqlDocLines, in POSITION_ID order). When
    // bProducts, a line that names no product, or one that S_EGAIS_PRODUCT does not hold, is
    // refused. (A document without lines is refused by the schemas.)
    void ForEachLine(const std::string& sNumber, bool bProducts,
                     const std::function<void(const TQuery&)>& Line);

private:
    TXmlDocument& FXml;
    std::string FElement;  // given to Document, without its prefix
    const TDocKind& FKind;
    int64_t FDocId;
    TDbTransaction* FCallerDb;
    std::unique_ptr<TDbTransaction> FDb;
};

// A column of the query's current row as XmlValueText writes it.
std::string XmlText(const TQuery& Row, const std::string& sColumn);

// The rows one statement gives for all the lines of a document, by line (its column
// LINE_ID), each line's rows in the statement's order: a body reads its lines'
// certificates or marks with one statement for the document, not one per line.
class TLineRows {
public:
    // The values of the columns named at construction, in that order.
    using TRow = std::vector<TVariant>;

    // Runs sSql with Params in Db and keeps Columns of every row.
    TLineRows(TDbTransaction& Db, const std::string& sSql, TSqlParams Params,
              std::vector<std::string> Columns);

    // The rows of line LineId; none when it has none.
    const std::vector<TRow>& Of(int64_t LineId) const;
    // A column of Row as XmlValueText writes it.
    std::string Text(const TRow& Row, const std::string& sColumn) const;

private:
    std::vector<std::string> FColumns;
    std::unordered_map<int64_t, std::vector<TRow>> FRows;
};

// Waybill bodies of format versions 1 to 4 (rows of rg_egais_doc_head ID = DocId).
void BuildWayBill(TDocFrame& Frame, int iVersion);
// Reception act bodies of format versions 1 to 4 for the waybill header DocId: how the
// waybill was received (ACT_STATUS -1 rejected, 1 accepted, 0 with differences).
// iUtmDocType, the kind of the waybill answered, only names it in the error text of
// version 1.
void BuildReceptionAct(TDocFrame& Frame, int iVersion, int iUtmDocType);
// The confirmation ("Accepted") or rejection ("Rejected") of the act a partner sent
// about our waybill DocId.
void BuildConfirmAct(TDocFrame& Frame, const char* sConfirmResult);
// The marks of the mark-code query document DocId (its lines' type, rank and number),
// asked of EGAIS by the query's number and date.
void BuildQueryMarkCodes(TDocFrame& Frame);
// The marks still on balance under the Form B named by REQUEST_DATA of request DocId.
void BuildQueryMarkRest(TDocFrame& Frame);
// The Form A ("F1") or Form B ("F2") whose registration number is REQUEST_DATA of
// request DocId.
void BuildQueryFormAB(TDocFrame& Frame, const char* sFormType);
// Asks EGAIS to send again the waybill whose registration number is REQUEST_DATA of
// request DocId.
void BuildResendWaybill(TDocFrame& Frame);
// Tells EGAIS which waybill format (version 1 to 4) this organisation receives.
void BuildInfoTTNVersion(TDocFrame& Frame, int iProtocolVersion);

// Charge-on acts of the warehouse and of the shop for the act header DocId (kind 2).
void BuildChargeOn(TDocFrame& Frame);
void BuildChargeOnShop(TDocFrame& Frame);
// Write-off acts of the warehouse and of the shop for the act header DocId (kind 3).
void BuildWriteOff(TDocFrame& Frame);
void BuildWriteOffShop(TDocFrame& Frame);
// A transfer ("TransferToShop" or "TransferFromShop") for the header DocId (kind 8 or 9).
void BuildTransfer(TDocFrame& Frame, const std::string& sTransferDirection);
// A repeal request (sElement "ns:RequestRepealWB", ...) for the request DocId of type
// iRequestType: the registered document that request names, by its registration
// element, and the request's own number and moment.
void BuildRepeal(TDocFrame& Frame, const char* sElement, const char* sRegIdElement,
                 int iRequestType);
// The act fixing (bFixMode) or releasing the excise marks of the lines of header DocId.
void BuildActBarCode(TDocFrame& Frame, bool bFixMode);

// The partner query for the counterparty DocId: by its participant id ("СИО") when
// bUseClientregId, else by its INN ("ИНН").
void BuildPartnerQuery(TDocFrame& Frame, bool bUseClientregId);
// The product query sElement ("ns:QueryAP_v2", "ns:QueryAP") with the parameter
// sParameterName ("КОД", "ИНН") = REQUEST_DATA of the request DocId.
void BuildQueryAP(TDocFrame& Frame, const char* sElement, const char* sParameterName);
// The rests query of the warehouse, or of the shop floor when bShopFlag.
void BuildQueryRests(TDocFrame& Frame, bool bShopFlag);
