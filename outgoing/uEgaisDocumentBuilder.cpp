/*
 * Builds EGAIS XML documents from back-office rows, driven by a constexpr table of kinds indexed
 * by kind value. Each entry gives a kind its root Version, its namespace declarations and a body
 * function. BuildDocumentFromDb starts a new document, writes the envelope, then BuildBody checks
 * the root and hands a TDocFrame to the kind's body. The body appends ns:Owner and ns:Document,
 * reads through the frame's single transaction, and may refuse by throwing. After the body,
 * forbidden control characters are dropped and the parse error is checked; any exception discards
 * the half-built document.
 */
#include "uEgaisDocumentBuilder.h"

#include <charconv>
#include <limits>

#include "uCommon.h"
#include "uDateTime.h"
#include "uDocumentBodies.h"
#include "uDocumentStatements.h"
#include "uEgaisXml.h"
#include "uLogger.h"
#include "uSchemaRefusal.h"

namespace {

const char* const kXsiUri = "http://www.w3.org/2001/XMLSchema-instance";
const char* const kXsUri = "http://www.w3.org/2001/XMLSchema";

// Raised for a kind whose table entry has no body, naming the kind by name and by value.
[[noreturn]] void RaiseNotBuilt(const TDocKind& Kind) {
    throw EDocumentBuilderException("TDocBuilder: документ вида " + std::string(Kind.Name) + " (" +
                                    std::to_string(Kind.Kind) + ") пока не поддерживается");
}

// This kind's DocId is a 32-bit value: a larger one is refused before anything else.
void SetTTNVersionBody(TDocFrame& F) {
    // Here DocId carries the protocol version given to BuildInfoTTNVersion. A value such as
    // 3000000000 throws ERangeError instead of being truncated by the cast.
    if (F.DocId() < std::numeric_limits<int32_t>::min() ||
        F.DocId() > std::numeric_limits<int32_t>::max())
        throw ERangeError("Range check error: " + std::to_string(F.DocId()));
    BuildInfoTTNVersion(F, static_cast<int>(F.DocId()));
}

// The Path is handed to EgaisNamespace. XSI and XS carry no Path, because AddDocumentHeader gives
// those prefixes the W3C URIs above.
constexpr TNamespaceDecl NS{"ns", "WB_DOC_SINGLE_01"};
constexpr TNamespaceDecl XSI{"xsi"};
constexpr TNamespaceDecl XS{"xs"};

// Every kind, by value: name, Version of the root, its namespace declarations in
// order, and the body (nullptr: not written yet).
// clang-format off
constexpr TDocKind kKinds[] = {
    {dtIncomingWayBill, "dtIncomingWayBill", nullptr, {},
     [](TDocFrame&) {}},  // read from the UTM, never built: the document stays empty
    {dtOutgoingWaybill, "dtOutgoingWaybill", "1.0",
     {{"wb", "TTNSingle"}, {"pref", "ProductRef"}, {"oref", "ClientRef"}, NS},
     [](TDocFrame& F) { BuildWayBill(F, 1); }},
    {dtOutgoingWaybillV2, "dtOutgoingWaybillV2", "1.0",
     {XSI, NS, {"oref", "ClientRef_v2"}, {"pref", "ProductRef_v2"}, {"wb", "TTNSingle_v2"}},
     [](TDocFrame& F) { BuildWayBill(F, 2); }},
    {dtOutgoingWayBillV3, "dtOutgoingWayBillV3", "1.0",
     {XSI, NS, {"oref", "ClientRef_v2"}, {"pref", "ProductRef_v2"}, {"wb", "TTNSingle_v3"},
      {"ce", "CommonV3"}},
     [](TDocFrame& F) { BuildWayBill(F, 3); }},
    {dtOutgoingWayBillV4, "dtOutgoingWayBillV4", "1.0",
     {XSI, NS, {"oref", "ClientRef_v2"}, {"pref", "ProductRef_v2"}, {"wb", "TTNSingle_v4"},
      {"ce", "CommonV3"}},
     [](TDocFrame& F) { BuildWayBill(F, 4); }},
    {dtReceptionAct, "dtReceptionAct", "1.0",
     {{"wa", "ActTTNSingle"}, {"pref", "ProductRef"}, {"oref", "ClientRef"}, NS},
     [](TDocFrame& F) { BuildReceptionAct(F, 1, 0); }},
    {dtWriteOffAct, "dtWriteOffAct", "1.0",
     {NS, {"pref", "ProductRef_v2"}, {"awr", "ActWriteOff_v3"}, {"ce", "CommonV3"}},
     BuildWriteOff},
    {dtDictionary, "dtDictionary", "1.0",
     {{"qp", "QueryParameters"}, {"oref", "ClientRef"}, NS},
     [](TDocFrame& F) { BuildPartnerQuery(F, false); }},
    {dtDictionaryEx, "dtDictionaryEx", "1.0",
     {{"qp", "QueryParameters"}, {"oref", "ClientRef"}, NS},
     [](TDocFrame& F) { BuildPartnerQuery(F, true); }},
    {dtChargeOnAct, "dtChargeOnAct", "1.0",
     {XSI, NS, {"oref", "ClientRef_v2"}, {"pref", "ProductRef_v2"},
      {"iab", "ActInventoryF1F2Info"}, {"ainp", "ActChargeOn_v2"}, {"ce", "CommonEnum"}},
     BuildChargeOn},
    {dtQueryAP_AlcCode, "dtQueryAP_AlcCode", "1.0", {NS, {"qp", "QueryParameters"}},
     [](TDocFrame& F) { BuildQueryAP(F, "ns:QueryAP_v2", "КОД"); }},
    {dtQueryAP_INN, "dtQueryAP_INN", "1.0", {NS, {"qp", "QueryParameters"}},
     [](TDocFrame& F) { BuildQueryAP(F, "ns:QueryAP", "ИНН"); }},
    {dtQueryFormA, "dtQueryFormA", "1.0", {XSI, NS, {"qf", "QueryFormF1F2"}},
     [](TDocFrame& F) { BuildQueryFormAB(F, "F1"); }},
    {dtQueryFormB, "dtQueryFormB", "1.0", {XSI, NS, {"qf", "QueryFormF1F2"}},
     [](TDocFrame& F) { BuildQueryFormAB(F, "F2"); }},
    {dtQueryMarkCodes, "dtQueryMarkCodes", "1.0",
     {XSI, NS, {"bk", "QueryBarcode"}, {"ce", "CommonEnum"}}, BuildQueryMarkCodes},
    {dtConfirmAct, "dtConfirmAct", "1.0", {{"wt", "ConfirmTicket"}, XSI, NS},
     [](TDocFrame& F) { BuildConfirmAct(F, "Accepted"); }},
    {dtRejectAct, "dtRejectAct", "1.0", {{"wt", "ConfirmTicket"}, XSI, NS},
     [](TDocFrame& F) { BuildConfirmAct(F, "Rejected"); }},
    {dwWithdrawSendedWaybill, "dwWithdrawSendedWaybill", "1.0",
     {{"wa", "ActTTNSingle"}, {"pref", "ProductRef"}, {"oref", "ClientRef"}, NS},
     [](TDocFrame& F) { BuildReceptionAct(F, 1, 1); }},
    {dtRests, "dtRests", "1.0", {NS, {"qp", "QueryParameters"}},
     [](TDocFrame& F) { BuildQueryRests(F, false); }},
    {dtResendWaybill, "dtResendWaybill", "1.0", {XSI, NS, {"qp", "QueryParameters"}},
     BuildResendWaybill},
    {dwRepealWaybillAct, "dwRepealWaybillAct", "1.0", {NS, XSI, {"qp", "RequestRepealWB"}},
     [](TDocFrame& F) { BuildRepeal(F, "ns:RequestRepealWB", "qp:WBRegId", 22); }},
    {dwRepealActChargeOn, "dwRepealActChargeOn", "1.0", {NS, XSI, {"qp", "RequestRepealACO"}},
     [](TDocFrame& F) { BuildRepeal(F, "ns:RequestRepealACO", "qp:ACORegId", 22); }},
    {dtRepealActWriteOff, "dtRepealActWriteOff", "1.0", {NS, XSI, {"qp", "RequestRepealAWO"}},
     [](TDocFrame& F) { BuildRepeal(F, "ns:RequestRepealAWO", "qp:AWORegId", 23); }},
    {dtShopRests, "dtShopRests", "1.0", {NS, {"qp", "QueryParameters"}},
     [](TDocFrame& F) { BuildQueryRests(F, true); }},
    {dtTransferToShop, "dtTransferToShop", "1.0",
     {NS, XS, {"c", "Common"}, {"pref", "ProductRef_v2"}, {"tts", "TransferToShop"}},
     [](TDocFrame& F) { BuildTransfer(F, "TransferToShop"); }},
    {dtTransferFromShop, "dtTransferFromShop", "1.0",
     {NS, XS, {"c", "Common"}, {"pref", "ProductRef_v2"}, {"tfs", "TransferFromShop"}},
     [](TDocFrame& F) { BuildTransfer(F, "TransferFromShop"); }},
    {dtWriteOffShopAct, "dtWriteOffShopAct", "1.0",
     {XSI, NS, {"pref", "ProductRef_v2"}, {"oref", "ClientRef_v2"}, {"awr", "ActWriteOffShop_v2"},
      {"ce", "CommonEnum"}}, BuildWriteOffShop},
    {dtChargeOnShop, "dtChargeOnShop", "2.0",
     {XSI, NS, {"oref", "ClientRef_v2"}, {"pref", "ProductRef_v2"}, {"ainp", "ActChargeOnShop_v2"},
      {"ce", "CommonEnum"}}, BuildChargeOnShop},
    {dtReceptionActV2, "dtReceptionActV2", "1.0",
     {{"wa", "ActTTNSingle_v2"}, {"pref", "ProductRef"}, {"oref", "ClientRef"}, NS},
     [](TDocFrame& F) { BuildReceptionAct(F, 2, 0); }},
    {dtSetTTNVersion, "dtSetTTNVersion", "1.0", {XSI, NS, {"qp", "InfoVersionTTN"}},
     SetTTNVersionBody},
    {dtReceptionActV3, "dtReceptionActV3", "1.0",
     {XSI, NS, {"wa", "ActTTNSingle_v3"}, {"ce", "CommonV3"}},
     [](TDocFrame& F) { BuildReceptionAct(F, 3, 0); }},
    {dtActFixBarCode, "dtActFixBarCode", "1.0",
     {XSI, NS, {"pref", "ProductRef_v2"}, {"awr", "ActFixBarCode"}, {"ce", "CommonV3"}},
     [](TDocFrame& F) { BuildActBarCode(F, true); }},
    {dtActUnFixBarCode, "dtActUnFixBarCode", "1.0",
     {XSI, NS, {"pref", "ProductRef_v2"}, {"awr", "ActUnFixBarCode"}, {"ce", "CommonV3"}},
     [](TDocFrame& F) { BuildActBarCode(F, false); }},
    {dtQueryMarkRest, "dtQueryMarkRest", "1.0",
     {{"qp", "QueryParameters"}, {"oref", "ClientRef"}, NS}, BuildQueryMarkRest},
    {dtQueryAP_AlcCode_v1, "dtQueryAP_AlcCode_v1", "1.0", {NS, {"qp", "QueryParameters"}},
     [](TDocFrame& F) { BuildQueryAP(F, "ns:QueryAP", "КОД"); }},
    {dtReceptionActV4, "dtReceptionActV4", "1.0",
     {XSI, NS, {"wa", "ActTTNSingle_v4"}, {"c", "Common"}, {"ce", "CommonV3"}},
     [](TDocFrame& F) { BuildReceptionAct(F, 4, 0); }},
};
// clang-format on
constexpr int kKindCount = static_cast<int>(sizeof kKinds / sizeof kKinds[0]);

// Checked at compile time: every entry's Kind equals its index, so FindDocKind can index the array
// directly. Inserting or reordering a row without matching kind values fails the build.
constexpr bool KindsInValueOrder() {
    for (int i = 0; i < kKindCount; ++i)
        if (kKinds[i].Kind != i) return false;
    return true;
}
static_assert(KindsInValueOrder(), "kKinds is indexed by the kind's value");

// Turns FindDocKind's nullptr into an exception naming the value, so callers may use the returned
// reference unchecked.
const TDocKind& KnownKind(int DocType) {
    const TDocKind* kind = FindDocKind(DocType);
    if (!kind)
        throw EDocumentBuilderException("TDocBuilder: неизвестный вид документа (" +
                                        std::to_string(DocType) + ")");
    return *kind;
}

// The root of the envelope, or "not root node".
TXmlNode BodyRoot(const TXmlDocument& Xml) {
    // The root is looked up by its local name: it lives in the ns namespace, so an
    // unprefixed XPath step would not match it.
    TXmlNode root = Xml ? Xml.documentElement() : TXmlNode();
    // An empty document (Xml false) yields an empty node and fails here, just like a root with
    // another local name.
    if (!root || root.localName() != "Documents") throw EDocumentBuilderException("not root node");
    return root;
}

}  // namespace

// A negative value or one at or past the table's end gives nullptr. With the 36 entries of kKinds,
// 35 is the last valid value and 36 gives nullptr.
const TDocKind* FindDocKind(int DocType) {
    return DocType >= 0 && DocType < kKindCount ? &kKinds[DocType] : nullptr;
}

// An unknown kind gives an empty name, not an exception.
std::string DocTypeName(int DocType) {
    const TDocKind* kind = FindDocKind(DocType);
    return kind ? kind->Name : "";
}

std::string FloatToXmlText(double Value) {
    // std::to_chars never consults the locale, so every thread writes ".".
    char buf[64];
    // Uses the general format with 15 significant digits: 0.1 + 0.2 is written "0.3" rather than
    // "0.30000000000000004", and 2.0 is written "2".
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, Value, std::chars_format::general, 15);
    // On a conversion error the text is empty rather than partial.
    if (ec != std::errc()) return "";
    return std::string(buf, end);
}

// Null is tested first and becomes empty text. A float goes through FloatToXmlText and a date
// through FormatXmlDate. Anything else, integers included, is written by AsString.
std::string XmlValueText(const TVariant& Value) {
    if (Value.IsNull()) return "";
    if (Value.IsFloat()) return FloatToXmlText(Value.AsDouble());
    if (Value.IsDateTime()) return FormatXmlDate(Value.AsDateTime());
    return Value.AsString();
}

std::string XmlText(const TQuery& Row, const std::string& sColumn) {
    return XmlValueText(Row.FieldByName(sColumn));
}

TLineRows::TLineRows(TDbTransaction& Db, const std::string& sSql, TSqlParams Params,
                     std::vector<std::string> Columns)
    : FColumns(std::move(Columns)) {
    // The statement's query is walked once, and each row copies only the named columns, in
    // construction order.
    for (TQuery& q = Db.Run(sSql, Params); !q.Eof(); q.Next()) {
        TRow row;
        row.reserve(FColumns.size());
        for (const std::string& sColumn : FColumns) row.push_back(q.FieldByName(sColumn));
        FRows[q.Int64("LINE_ID").value_or(0)].push_back(std::move(row));
    }
}

const std::vector<TLineRows::TRow>& TLineRows::Of(int64_t LineId) const {
    // A static empty vector, so the returned reference stays valid for a line without rows.
    static const std::vector<TRow> kNone;
    const auto rows = FRows.find(LineId);
    return rows == FRows.end() ? kNone : rows->second;
}

std::string TLineRows::Text(const TRow& Row, const std::string& sColumn) const {
    // A column not named at construction throws, rather than silently giving empty text.
    for (size_t i = 0; i < FColumns.size(); ++i)
        if (FColumns[i] == sColumn) return XmlValueText(Row[i]);
    throw EDocumentBuilderException("no column " + sColumn + " was read");
}

// ---- builder

void TDocBuilder::NewDocument() {
    // Replaces whatever document an earlier build left in FXml.
    FXml = TXmlDocument::Create();
    FXml.setProperty("SelectionLanguage", "XPath");
    // The EGAIS prefixes are bound in every query of a document anyway; the builder's
    // own list is a part of them.
    FXml.setProperty("SelectionNamespaces", EgaisSelectionNamespaces());
}

TXmlDocument TDocBuilder::BuildDocumentFromDb(TDocType DocType, int64_t DocId, TDbTransaction* Tx) {
    // Each build starts from a fresh document, so nothing of a previous build leaks into this one.
    NewDocument();
    try {
        AddDocumentHeader(DocType);
        BuildBody(DocType, DocId, Tx);
        // A back office's text may hold control characters pasted from elsewhere; XML
        // 1.0 has no way to carry them, so they are left out rather than refused.
        if (const int dropped = FXml.dropForbiddenControls(); dropped > 0)
            Logger().Debug(
                "TDocBuilder: из текстов документа вида {} (ID={}) удалены "
                "управляющие символы: {}",
                KnownKind(DocType).Name, DocId, dropped);
        // Turns on validation for the parse-error check that follows. A nonzero error code refuses
        // the document, carrying the error's source text.
        FXml.setValidateOnParse(true);
        const TXmlParseError& error = FXml.parseError();
        if (error.errorCode != 0) throw EDocumentBuilderException(error.srcText);
    } catch (...) {
        // The catch-all resets FXml before rethrowing, so neither the caller nor a later FXml read
        // sees a partial document.
        FXml = TXmlDocument();  // a half-built document never leaves the builder
        throw;
    }
    return FXml;
}

void TDocBuilder::AddDocumentHeader(TDocType DocType) {
    const TDocKind& kind = KnownKind(DocType);
    // A kind without a Version, such as the incoming waybill, gets no envelope at all.
    if (!kind.Version) return;
    FXml.appendChild(FXml.createProcessingInstruction("xml", "version=\"1.0\" encoding=\"UTF-8\""));
    TXmlNode root = FXml.appendChild(FXml.createElement("ns:Documents"));
    if (!root) throw EDocumentBuilderException("msxml internal error");
    TXmlAttributes attributes = root.attributes();
    TXmlNode version = FXml.createAttribute("Version");
    version.setText(kind.Version);
    attributes.setNamedItem(version);
    // Declarations are written in table order, as xmlns attributes on the root.
    for (const TNamespaceDecl& decl : kind.Namespaces) {
        // The list ends at the first declaration without a prefix.
        if (!decl.Prefix) break;
        const std::string sPrefix = decl.Prefix;
        TXmlNode attr = FXml.createAttribute("xmlns:" + sPrefix);
        // xsi and xs are chosen by prefix; every other prefix gets the EGAIS namespace built from
        // its Path.
        attr.setText(sPrefix == "xsi"  ? std::string(kXsiUri)
                     : sPrefix == "xs" ? std::string(kXsUri)
                                       : EgaisNamespace(decl.Path));
        attributes.setNamedItem(attr);
    }
}

void TDocBuilder::BuildBody(TDocType DocType, int64_t DocId, TDbTransaction* Tx) {
    const TDocKind& kind = KnownKind(DocType);
    // A kind without a body is refused before any frame or transaction is made.
    if (!kind.Body) RaiseNotBuilt(kind);
    // Only enveloped kinds are checked for the Documents root before their bodies append below it.
    if (kind.Version) BodyRoot(FXml);  // the bodies fill the envelope
    // The frame lives until the body returns or throws. A transaction the frame began itself is
    // destroyed with it.
    TDocFrame frame(FXml, kind, DocId, Tx);
    kind.Body(frame);
}

// ---- frame

TDocFrame::TDocFrame(TXmlDocument& Xml, const TDocKind& Kind, int64_t DocId, TDbTransaction* Tx)
    : FXml(Xml), FKind(Kind), FDocId(DocId), FCallerDb(Tx) {}

TDocFrame::~TDocFrame() = default;

TDbTransaction& TDocFrame::Db() {
    // The caller's transaction is used when one was given. Otherwise one is created at the first
    // call and reused for the rest of the build.
    if (FCallerDb) return *FCallerDb;
    if (!FDb) FDb = std::make_unique<TDbTransaction>();
    return *FDb;
}

TXmlNode TDocFrame::Element(TXmlNode Parent, const std::string& sName) {
    return Parent.appendChild(FXml.createElement(sName));
}

TXmlNode TDocFrame::Text(TXmlNode Parent, const std::string& sName, const std::string& sText) {
    TXmlNode node = Element(Parent, sName);
    node.setText(sText);
    return node;
}

TXmlNode TDocFrame::Document(const std::string& sElement) {
    // The short name is kept for the document title that Refuse writes.
    FElement = NodeShortName(sElement);
    TXmlNode root = BodyRoot(FXml);
    TXmlNode owner = Element(root, "ns:Owner");
    // An unset FSRAR_ID setting leaves the element with empty text.
    Text(owner, "ns:FSRAR_ID", GetSettingProperty("FSRAR_ID").value_or(""));
    // ns:Document goes after ns:Owner under the root, and the kind's own element goes inside it.
    return Element(Element(root, "ns:Document"), sElement);
}

void TDocFrame::Refuse(const std::string& sNumber, const std::string& sPosition,
                       const std::string& sText) const {
    // With number "ТН-5 " and position "1", the label becomes the title, then " ТН-5" (trimmed),
    // then ", строка 1". An empty or blank number and an empty position are left out.
    std::string label = DocumentTitle(FElement);
    if (!Trim(sNumber).empty()) label += " " + Trim(sNumber);
    if (!sPosition.empty()) label += ", строка " + sPosition;
    throw EDocumentBuilderException(label + ": " + sText);
}

void TDocFrame::ForEachLine(const std::string& sNumber, bool bProducts,
                            const std::function<void(const TQuery&)>& Line) {
    // The statement is run with ID = DocId, so lines come in POSITION_ID order within this frame's
    // transaction.
    for (TQuery& line = Db().Run(kSqlDocLines, {{"ID", DocId()}}); !line.Eof(); line.Next()) {
        // PRODUCT_ROW_ID comes from a left join, so null means either no EGAIS_PRODUCT_ID was
        // given or it names no product row. The text tells the two cases apart.
        if (bProducts && line.FieldByName("PRODUCT_ROW_ID").IsNull()) {
            const TVariant product = line.FieldByName("EGAIS_PRODUCT_ID");
            Refuse(sNumber, XmlText(line, "POSITION_ID"),
                   product.IsNull()
                       ? "продукция не указана (RG_EGAIS_DOC_TABLE.EGAIS_PRODUCT_ID)"
                       : "продукция не найдена (S_EGAIS_PRODUCT, ID = " + product.AsString() + ")");
        }
        // A refused line throws from Refuse above, so Line never sees a line without its product
        // when bProducts is set.
        Line(line);
    }
}

// Each rule overrides the ones before it, starting from UL. Country "643" with an INN but no KPP
// gives FL. An empty INN, or any country other than "643", gives FO. "398" and "112" give TS. For
// FO and TS, the caller's INN and KPP are cleared through the references.
std::string TDocBuilder::GetCounterpartCode(const std::string& sCountryCode, std::string& sINN,
                                            std::string& sKPP) {
    std::string result = "UL";
    if (sKPP.empty()) result = "FL";
    if (sINN.empty()) result = "FO";
    if (sCountryCode != "643") result = "FO";
    if (sCountryCode == "398" || sCountryCode == "112") result = "TS";
    if (result == "FO" || result == "TS") {
        sINN.clear();
        sKPP.clear();
    }
    return result;
}
