/*
 * Reads a version-1 waybill into a head, counterparties, products and lines, finding each element
 * by XPath, mostly anchored anywhere in the document with //. Handle first checks every position
 * and refuses the document on the first that lacks a required value. It then stores the shipper,
 * the consignee and an optional supplier, and inside WithProducts stores each position's producer
 * and product while collecting its line. Last, it fills the header values and passes everything to
 * Store. StoreInforms stores the Form A and Form B registrations of a stored line, and
 * WayBillV1Paths lists the same XPath texts for the schema check.
 */
#include "uWayBillV1Reader.h"

#include "uCommon.h"
#include "uDocStatus.h"
#include "uLogger.h"
#include "uQorJob.h"
#include "uText.h"

using namespace incoming;

namespace {

// Text of the first node the path selects; an absent node and an empty element both give an empty
// string.
std::string Text(const TXmlNode& from, const std::string& sXPath) {
    TXmlNode n = from.selectSingleNode(sXPath);
    return n ? n.text() : std::string();
}

// Unlike Text, an absent node gives Null, so a missing element stays distinct from an empty one;
// iMaxChars 0 keeps the whole text, any other value cuts it with Utf8Left.
TVariant Value(const TXmlNode& from, const std::string& sXPath, size_t iMaxChars = 0) {
    TXmlNode n = from.selectSingleNode(sXPath);
    if (!n) return TVariant::Null();
    return iMaxChars ? TVariant(Utf8Left(n.text(), iMaxChars)) : TVariant(n.text());
}

// The counterparty of the element the path selects from `from`.
TCounterpartRecord FlatParty(const TXmlNode& from, const char* sPath) {
    TCounterpartRecord r;
    // The result of ReadCounterpart is dropped, so callers judge the record by its fields, as
    // Handle does for the producer.
    ReadCounterpart(from.selectSingleNode(sPath), r,
                    {.Format = TCounterpartFormat::Flat, .FullAddress = true});
    return r;
}

}  // namespace

TWayBillV1Reader::TWayBillV1Reader(TQorJob& job) : TWayBillReader(job, "WayBill", 1) {}

TOnError TWayBillV1Reader::OnError(const std::exception&) const {
    return Storing() ? TOnError::SkipDocument : TOnError::EndRun;
}

void TWayBillV1Reader::Fetching(const std::string&) {}

THandled TWayBillV1Reader::Handle(const TIncomingDocument& doc, TDbTransaction& tx) {
    const TXmlDocument& xml = doc.Xml;
    // Selected once over the whole document and reused by the check, the empty test and the
    // product pass.
    const TXmlNodeList positions = xml.selectNodes(waybillv1paths::kAnyPosition);
    // Every position is checked before anything is stored, so one incomplete position refuses the
    // whole document with no party or product written.
    for (const TXmlNode& position : positions) {
        const std::string missing = MissingOfPosition(
            Text(position, waybillv1paths::kProductAlcCode),
            Text(position, waybillv1paths::kQuantity), Text(position, waybillv1paths::kPrice));
        if (!missing.empty())
            return Refuse(doc.Url,
                          RefusedPositionLine(Text(position, waybillv1paths::kIdentity), missing));
    }
    TWayBillHead head;
    TXmlNode identity = xml.selectSingleNode(waybillv1paths::kAnyWayBillIdentity);
    // Key is identity/date/number; e.g. identity A7, date D and number 15 give "A7/D/15", and with
    // no wb:Identity the key starts with "0".
    head.Key = (identity ? identity.text() : std::string("0")) + "/" +
               Text(xml, waybillv1paths::kAnyWayBillHeaderDate) + "/" +
               Text(xml, waybillv1paths::kAnyWayBillHeaderNUMBER);
    // Only the Type text WBReturnFromMe makes a return; any other or missing type gives an
    // incoming waybill.
    head.DocType = Text(xml, waybillv1paths::kAnyWayBillHeaderType) == "WBReturnFromMe"
                       ? doctype::kIncomingReturn
                       : doctype::kIncomingWaybill;
    Logger().Debug(">> Waybill identity {}", head.Key);

    TQueryPtr partyQuery = NewQuery(TTxMode::Short);
    TCounterpartUpserts parties = PartiesOn(*partyQuery);
    TCounterpartRecord shipper = FlatParty(xml, waybillv1paths::kShipperParty);
    // Only the shipper falls back to its full name when the short name is empty.
    if (shipper.ShortName.empty()) shipper.ShortName = shipper.FullName;
    Logger().Debug("Add or update shipper...");
    head.Shipper = StoreParty(parties, shipper);
    Logger().Debug(">> Add or update consignee...");
    head.Consignee = StoreParty(parties, FlatParty(xml, waybillv1paths::kConsigneeParty));
    // The supplier is stored only when the document has a wb:Supplier element; otherwise
    // head.Supplier stays as constructed.
    if (xml.selectSingleNode(waybillv1paths::kAnySupplierFirst)) {
        Logger().Debug(">> Add or update supplier...");
        head.Supplier = StoreParty(parties, FlatParty(xml, waybillv1paths::kSupplierParty));
    }

    // By this point the parties are already stored when a waybill without positions ends the
    // reading.
    if (positions.length() == 0) return THandled::Last;

    std::vector<TWayBillLine> lines;
    WithProducts([&](TProductInserts& products) {
        for (const TXmlNode& position : positions) {
            Job().CheckForAbort();
            TVariant producerId;
            const TCounterpartRecord producer = FlatParty(position, waybillv1paths::kProducerParty);
            // A producer is stored only when it has a reg id or a full name; otherwise producerId
            // stays Null and the product is stored without one.
            if (!producer.ClientRegId.empty() || !producer.FullName.empty()) {
                Logger().Debug(">> Add or update Producer {}", producer.ClientRegId);
                producerId = StoreParty(parties, producer);
            }
            const std::string sFullName = Text(position, waybillv1paths::kProductFullName);
            std::string sCapacity = Text(position, waybillv1paths::kProductCapacity);
            // The default applies only when the Capacity element is absent; a present but empty
            // element keeps the empty text.
            if (!position.selectSingleNode(waybillv1paths::kProductCapacity)) sCapacity = "10";
            const std::string sAlcCode = Text(position, waybillv1paths::kProductAlcCode);
            Logger().Debug(">> Add or update product {}", sFullName);
            products.Store({sFullName, Text(position, waybillv1paths::kProductShortName), sAlcCode,
                            sCapacity, Text(position, waybillv1paths::kProductAlcVolume),
                            Text(position, waybillv1paths::kProductProductVCode), producerId});

            lines.push_back(
                LineOf(position, sAlcCode, [&](const std::string& sName, size_t iMaxChars) {
                    // The getter reads the value LineOf asks for as a child of the position, e.g.
                    // "Quantity" becomes "./wb:Quantity".
                    return Value(position, waybillv1paths::kPosition + sName, iMaxChars);
                }));
        }
        // The product pass never fails on its own, so Handle ignores the result of WithProducts.
        return true;
    });

    // Header fields are searched under any wb:Header in the document; kHeaderFields holds 0
    // NUMBER, 1 Date, 2 ShippingDate, 3 UnitType, 4 Base, 5 Note.
    const std::string h = waybillv1paths::kHeader;
    TWayBillHeader values;
    // Number is plain text, so a missing NUMBER becomes empty, while the other values stay Null
    // when absent; UnitType, Base and Note are cut to 50, 150 and 200.
    values.Number = Text(xml, h + waybillv1paths::kHeaderFields[0]);
    values.Date = Value(xml, h + waybillv1paths::kHeaderFields[1]);
    values.ShippingDate = Value(xml, h + waybillv1paths::kHeaderFields[2]);
    values.UnitType = Value(xml, h + waybillv1paths::kHeaderFields[3], 50);
    values.TranType = Value(xml, h + waybillv1paths::kTranType);
    for (const TTransportField& f : TransportFields())
        values.Transport.push_back(Value(xml, h + waybillv1paths::kTransport + f.Name, f.MaxChars));
    values.Base = Value(xml, h + waybillv1paths::kHeaderFields[4], 150);
    values.Note = Value(xml, h + waybillv1paths::kHeaderFields[5], 200);
    // A missing FSRAR_ID setting is passed on as empty text.
    CompleteHead(head, values, doc.Url, GetSettingProperty("FSRAR_ID").value_or(""));
    return Store(tx, head, lines);
}

void TWayBillV1Reader::StoreInforms(TDbTransaction& tx, const TXmlNode& position, int64_t lineId,
                                    const TVariant& shipper) {
    Logger().Debug("Before insert informs");
    TXmlNode regId = position.selectSingleNode(waybillv1paths::kInformARegId);
    // Form A is required: a position without wb:InformA/pref:RegId throws.
    if (!regId) throw EQorJobException("Не найден тег wb:InformA");
    TXmlNode alcCode = position.selectSingleNode(waybillv1paths::kProductAlcCode);
    // A missing AlcCode gives an empty code; the code is cut to 30 and each reg id to 50 before
    // storing.
    const std::string sAlcCode = Utf8Left(alcCode ? alcCode.text() : "", 30);
    const TVariant formA = StoreInform(tx, "A", Utf8Left(regId.text(), 50), shipper, sAlcCode);
    LinkInform(tx, true, formA, lineId);

    // Form A is stored and linked first, with true, then each BRegId under every InformBItem in
    // document order, linked with false.
    for (const TXmlNode& bRegId : position.selectNodes(waybillv1paths::kInformBInformBItemBRegId)) {
        const TVariant formB = StoreInform(tx, "B", Utf8Left(bRegId.text(), 50), shipper, sAlcCode);
        LinkInform(tx, false, formB, lineId);
    }
}

std::vector<TReaderPaths> WayBillV1Paths() {
    using namespace waybillv1paths;
    // One entry with no prefix pairs, holding every XPath that Handle, FlatParty and StoreInforms
    // read, so the schema check covers each.
    TReaderPaths paths{"TWayBillV1Reader (WayBill)", {}, {}, {"WayBill"}};
    paths.Paths = {kAnyPosition,
                   kProductAlcCode,
                   kQuantity,
                   kPrice,
                   kIdentity,
                   kAnyWayBillIdentity,
                   kAnyWayBillHeaderDate,
                   kAnyWayBillHeaderNUMBER,
                   kAnyWayBillHeaderType,
                   kAnySupplierFirst,
                   kProductFullName,
                   kProductCapacity,
                   kProductShortName,
                   kProductAlcVolume,
                   kProductProductVCode,
                   kInformARegId,
                   kInformBInformBItemBRegId};
    for (const char* party : {kShipperParty, kConsigneeParty, kSupplierParty, kProducerParty})
        paths.Paths.push_back(party);
    // The flat counterpart field paths, with the full-address fields included, as FlatParty reads
    // them.
    for (const std::string& field : CounterpartFieldPaths(true)) paths.Paths.push_back(field);
    for (const char* field : kHeaderFields) paths.Paths.push_back(std::string(kHeader) + field);
    paths.Paths.push_back(std::string(kHeader) + kTranType);
    // Built from the same transport list and prefix Handle uses, so the checked paths and the read
    // paths stay in step.
    for (const TWayBillReader::TTransportField& f : TWayBillReader::TransportFields())
        paths.Paths.push_back(std::string(kHeader) + kTransport + f.Name);
    // Position values the LineOf getter may ask for, under the same ./wb: prefix.
    for (const char* value : {"Identity", "Quantity", "Price", "Pack_ID", "Party"})
        paths.Paths.push_back(std::string(kPosition) + value);
    return {paths};
}
