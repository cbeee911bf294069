/*
 * Gives the conversions that turn a supplier waybill's XML values into column values, and the
 * storing stage that version-specific readers derived from TWayBillReader share. A derived reader
 * builds one TWayBillLine per position with LineOf and fills the head with CompleteHead. It then
 * calls Store, which inserts the head, then every line, and after each line calls the derived
 * StoreInforms; that method in turn uses StoreInform and LinkInform. Takes clears FStoring for
 * each new document and Store sets it. Products are written through WithProducts in a separate
 * transaction that is committed even when reading fails.
 */
#include "uWayBillReader.h"

#include <cmath>
#include <cstdint>

#include "uCommon.h"
#include "uDocStatus.h"
#include "uHttpClient.h"
#include "uLogger.h"
#include "uQorJob.h"
#include "uText.h"
#include "uWayBillStatements.h"

using namespace incoming;

namespace incoming {

// Worked examples: " 12 " gives 12. "A-1" does not parse, so its CRC-32 cast to int32_t is used,
// which can be negative. A number outside the 32-bit range, such as "5000000000", is hashed too,
// so every result fits in 32 bits.
TVariant PositionIdOf(const std::string& sIdentity) {
    const std::string s = Trim(sIdentity);
    int64_t v = 0;
    if (TryStrToInt64(s, v) && v >= INT32_MIN && v <= INT32_MAX) return TVariant(v);
    return TVariant(int64_t(static_cast<int32_t>(CRC32(s))));
}

// The checks run in this order, so only the first gap is reported: with a blank quantity and a
// blank price the result is "wb:Quantity".
std::string MissingOfPosition(const std::string& sAlcCode, const std::string& sQuantity,
                              const std::string& sPrice) {
    if (Trim(sAlcCode).empty()) return "pref:AlcCode";
    if (Trim(sQuantity).empty()) return "wb:Quantity";
    if (Trim(sPrice).empty()) return "wb:Price";
    return "";
}

std::string RefusedPositionLine(const std::string& sIdentity, const std::string& sMissing) {
    return "TEgaisIncomingWayBillJob: в позиции " + Trim(sIdentity) + " нет элемента " + sMissing +
           ", накладная не принята";
}

// Length is counted in UTF-8 characters. "12.5" (4 characters) is kept as text; "12.34567" (8
// characters) becomes 12.346.
TVariant PriceOf(const TVariant& price) {
    if (price.IsNull()) return price;
    const std::string s = price.AsString();
    if (Utf8Length(s) <= 5) return price;
    return TVariant(std::round(StrToDouble(s) * 1000.0) / 1000.0);
}

// "  3 " gives the integer 3. "abc" is logged and gives the text "0", not a null, so the head
// still gets a transport type.
TVariant TranTypeOf(const TVariant& tranType) {
    if (tranType.IsNull()) return tranType;
    int64_t v = 0;
    if (TryStrToInt64(Trim(tranType.AsString()), v)) return TVariant(v);
    Logger().Debug(">> Неправильный тип транспорнтной компании: {}", tranType.AsString());
    return TVariant("0");
}

// The parent is tested first, so GetChildNode is never called on a null node.
std::string ChildText(const TXmlNode& parent, const std::string& sName) {
    TXmlNode n = parent ? GetChildNode(parent, sName) : TXmlNode();
    return n ? n.text() : std::string();
}

// A present but empty element gives "", not null; only an absent element or parent gives null.
TVariant ChildValue(const TXmlNode& parent, const std::string& sName, size_t iMaxChars) {
    TXmlNode n = parent ? GetChildNode(parent, sName) : TXmlNode();
    if (!n) return TVariant::Null();
    return iMaxChars ? TVariant(Utf8Left(n.text(), iMaxChars)) : TVariant(n.text());
}

}  // namespace incoming

// Built once on first call. Position i must match TWayBillHeader::Transport[i], and each MaxChars
// equals the SUBSTRING length kHeadSql applies to that column.
const std::vector<TWayBillReader::TTransportField>& TWayBillReader::TransportFields() {
    static const std::vector<TTransportField> fields = {
        {"TRAN_COMPANY", 150},      {"TRAN_CAR", 50},      {"TRAN_TRAILER", 50},
        {"TRAN_CUSTOMER", 150},     {"TRAN_DRIVER", 50},   {"TRAN_LOADPOINT", 1000},
        {"TRAN_UNLOADPOINT", 1000}, {"TRAN_REDIRECT", 50}, {"TRAN_FORWARDER", 50},
    };
    return fields;
}

TWayBillReader::TWayBillReader(TQorJob& job, std::string sKind, int iVersion)
    : TIncomingReader(job), FKind(std::move(sKind)), FVersion(iVersion) {}

TIncomingSelection TWayBillReader::Selection() const {
    TIncomingSelection selection;
    selection.Kinds = {FKind};
    return selection;
}

// Called for each new document: resetting FStoring makes Storing() describe only the document now
// being read. Every address is taken.
bool TWayBillReader::Takes(const std::string&) {
    FStoring = false;
    return true;
}

void TWayBillReader::Fetching(const std::string& url) {
    Logger().Debug("TEgaisIncomingWayBillJob.Http.Get({})", url);
}

void TWayBillReader::FetchFailed(const std::string& url, const EHttpProtocolException& e) {
    Logger().Debug("TEgaisIncomingWayBillJob: Не удалось прочитать {}. Код ошибки: {}", url,
                   e.ErrorCode());
}

TQorHttpJob::TMarkLines TWayBillReader::MarkLines() const {
    return TQorHttpJob::TMarkLines::CallersQuery;
}

// The callback checks the job for a stop request, so counterparty storing can be interrupted.
TCounterpartUpserts TWayBillReader::PartiesOn(TQuery& q) {
    return TCounterpartUpserts(q, [this] { Job().CheckForAbort(); });
}

TVariant TWayBillReader::StoreParty(TCounterpartUpserts& parties, const TCounterpartRecord& r) {
    return TVariant(parties.Store(r));
}

// The product inserts use a transaction separate from the document's. On any exception they are
// committed before the exception is rethrown, so products already read stay stored.
bool TWayBillReader::WithProducts(const std::function<bool(TProductInserts& products)>& readLines) {
    TDbTransaction products;
    bool bRead = false;
    try {
        TProductInserts inserts(products.Statement(kAddProductSql));
        bRead = readLines(inserts);
    } catch (...) {
        try {
            products.Commit();
        } catch (const std::exception& e) {
            Logger().Debug("TProductStore", e);  // already failing: the reader's error goes on
        }
        throw;
    }
    products.Commit();
    return bRead;
}

// Pack and Party are cut to 20 characters, the length of their VARCHAR(20) parameters in kLineSql;
// Identity goes through PositionIdOf and Price through PriceOf.
TWayBillLine TWayBillReader::LineOf(const TXmlNode& position, const std::string& sAlcCode,
                                    const TPositionValue& value) {
    TWayBillLine line;
    line.Node = position;
    line.PositionId = PositionIdOf(value("Identity", 0).AsString());
    line.AlcCode = sAlcCode;
    line.Quantity = value("Quantity", 0);
    line.Price = PriceOf(value("Price", 0));
    line.Pack = value("Pack_ID", 20);
    line.Party = value("Party", 20);
    return line;
}

void TWayBillReader::CompleteHead(TWayBillHead& head, const TWayBillHeader& header,
                                  const std::string& sUrl, const std::string& sFsrarId) const {
    // Parameters are bound by name, so this order only sets the order in which Store logs them.
    head.Set("FD_HEAD_ID", 0);
    head.Set("R_DATETIME", TVariant::Null());
    head.Set("UTM_DOC_ID", head.Key);
    head.Set("UTM_DOC_TYPE", head.DocType);
    head.Set("DOC_NUMBER", Utf8Left(header.Number, 20));
    head.Set("DOC_DATE", header.Date);
    head.Set("SHIPPING_DATE", header.ShippingDate);
    head.Set("UNIT_TYPE", header.UnitType);
    head.Set("SHIPPER", head.Shipper);
    head.Set("CONSIGNEE", head.Consignee);
    head.Set("SUPPLIER", head.Supplier);
    head.Set("TRAN_TYPE", TranTypeOf(header.TranType));
    // at() throws std::out_of_range when a version supplied fewer transport values than
    // TransportFields has.
    for (size_t i = 0; i < TransportFields().size(); ++i)
        head.Set(TransportFields()[i].Name, header.Transport.at(i));
    head.Set("BASE", header.Base);
    head.Set("NOTE", header.Note);
    // A newly received waybill starts unanswered, with no act number, date or note.
    head.Set("ACT_STATUS", actstatus::kNotAnswered);
    head.Set("ACT_NUMBER", TVariant::Null());
    head.Set("ACT_DATE", TVariant::Null());
    head.Set("ACT_NOTE", TVariant::Null());
    head.Set("STATUS", docstatus::kWaybillReceived);
    head.Set("QOR_STATE", 255);
    // Cut to 300 characters, the length of the UTM_LINK parameter.
    head.Set("UTM_LINK", Utf8Left(sUrl, 300));
    head.Set("FSRAR_ID", sFsrarId);
    head.Set("PROTOCOL_VERSION", FVersion);
}

THandled TWayBillReader::Store(TDbTransaction& tx, const TWayBillHead& head,
                               const std::vector<TWayBillLine>& lines) {
    // Set before anything is written, so from here on Storing() is true even if a later step
    // throws.
    FStoring = true;
    TQuery& h = tx.Statement(kHeadSql);
    // Closes any open result of this statement before it is bound and run again.
    h.Close();
    for (const auto& [name, value] : head.Params) {
        h.SetParam(name, value);
        Logger().Debug("{}:{}", name, value.AsString());
    }
    h.ExecQuery();
    // The head block returns its new ID as one row; no row means the insert gave no identity.
    const std::optional<int64_t> headId = h.Eof() ? std::nullopt : h.Int64("ID");
    if (!headId)
        throw EQorJobException(FVersion == 1 ? "Cannot obtain identity for RG_EGAIS_DOC_HEAD"
                                             : "Не удалось получить RG_EGAIS_DOC_HEAD.ID");
    if (FVersion == 1) Logger().Debug("Identity = {}", head.Key);

    for (const TWayBillLine& line : lines) {
        // A stop request is seen between positions; the transaction then goes back.
        Job().CheckForAbort();
        Logger().Debug("Before insert content");
        TQuery& l = tx.Run(kLineSql, {{"FD_HEAD_ID", TVariant::Null()},
                                      {"R_DATETIME", TVariant::Null()},
                                      {"EGAIS_DOC_HEAD_ID", *headId},
                                      {"POSITION_ID", line.PositionId},
                                      {"PROD_TYPE", TVariant::Null()},
                                      {"ALC_CODE", line.AlcCode},
                                      {"QUANTITY", line.Quantity},
                                      {"REAL_QUANTITY", TVariant::Null()},
                                      {"PRICE", line.Price},
                                      {"PACK", line.Pack},
                                      {"PART_NUMBER", line.Party}});
        // Both the line ID and the product ID must come back in the returned row, or the waybill
        // fails.
        const std::optional<int64_t> lineId = l.Eof() ? std::nullopt : l.Int64("ID");
        const std::optional<int64_t> productId = l.Eof() ? std::nullopt : l.Int64("PRODUCT_ID");
        if (!lineId || !productId)
            throw EQorJobException(FVersion == 1 ? "Cannot obtain identity for RG_EGAIS_DOC_TABLE"
                                                 : "Не удалось получить RG_EGAIS_DOC_TABLE.ID");
        // Runs after the line insert because the registrations and marks are tied to the new
        // line's ID.
        StoreInforms(tx, line.Node, *lineId, head.Shipper);
    }
    return THandled::Stored;
}

TVariant TWayBillReader::StoreInform(TDbTransaction& tx, const char* sType,
                                     const std::string& sRegId, const TVariant& shipper,
                                     const std::string& sAlcCode) {
    // The upsert returns nothing, so the row is read back by the same key it was matched on.
    // Storing the same registration again updates that row instead of adding a new one.
    tx.Run(kInformUpsertSql, {{"INFORM_TYPE", sType},
                              {"INFORM_REG_ID", sRegId},
                              {"SHIPPER", shipper},
                              {"ALC_CODE", sAlcCode}});
    TQuery& sel = tx.Run(kInformSelectSql, {{"INFORM_REG_ID", sRegId}, {"INFORM_TYPE", sType}});
    const std::optional<int64_t> id = sel.Eof() ? std::nullopt : sel.Int64("ID");
    const std::optional<int64_t> product = sel.Eof() ? std::nullopt : sel.Int64("EGAIS_PRODUCT_ID");
    // A missing product ID fails the same way as a missing row.
    if (!id || !product) throw EQorJobException("Cannot obtain identity from s_egais_informs ");
    return TVariant(*id);
}

void TWayBillReader::LinkInform(TDbTransaction& tx, bool bFormA, const TVariant& informId,
                                int64_t lineId) {
    // bFormA picks the INFORM1_ID column; otherwise the registration goes into INFORM2_ID.
    tx.Run(bFormA ? kSetInform1Sql : kSetInform2Sql,
           {{"INFORM_ID", informId}, {"DOC_TABLE_ID", lineId}});
}
