/*
 * Reads waybills of versions 2 to 4 by walking from the document element down its direct children
 * with GetChildNode, ChildText and ChildValue. Handle finds the root by the version's path, reads
 * identity and header, stores the shipper, reads the consignee and asks ForUs whether to go on. It
 * then checks all positions before WithProducts stores producers and products and gathers lines,
 * and finally completes the head and calls Store. Refusals, Kept returns and exceptions stop the
 * reading at different points, as the steps below note. TextsOf picks the texts per version, and
 * StoreInforms stores the Form A and Form B of a stored line.
 */
#include "uWayBillV2Reader.h"

#include <fmt/format.h>

#include "uCommon.h"
#include "uDocStatus.h"
#include "uLogger.h"
#include "uQorJob.h"
#include "uText.h"

using namespace incoming;

namespace {

// Per-version texts: the root's XPath, the tag named in a refusal, and the prefixes of the two
// debug lines.
struct TVersionTexts {
    const char* RootPath;
    const char* RootTag;
    const char* RootNameLog;
    const char* IdentityLog;
};

TVersionTexts TextsOf(int iVersion) {
    // Versions 3 and 4 have their own texts; every other version, 2 included, gets the version-2
    // ones.
    switch (iVersion) {
        case 4:
            return {waybillpaths::kDocumentsDocumentWayBillv4, waybillpaths::kWayBillv4,
                    "TEgaisIncomingWayBillJob: V4 RootName=", ">> Waybill V4 identity "};
        case 3:
            return {waybillpaths::kDocumentsDocumentWayBillv3, waybillpaths::kWayBillv3,
                    "TEgaisIncomingWayBillJob: V3 RootName=", ">> Waybill V3 identity "};
        default:
            return {waybillpaths::kDocumentsDocumentWayBillv2, waybillpaths::kWayBillv2,
                    "TEgaisIncomingWayBillJob: RootName=", ">> Waybill identity "};
    }
}

bool ReadParty(const TXmlNode& node, TCounterpartRecord& r) {
    // Uses the default ReadCounterpart options, unlike version 1's flat format with full address;
    // true when the record was read.
    return ReadCounterpart(node, r);
}

// A party the header must name (sTag): "" when it is read, else the line that says what
// is missing; sWhose ends the line of a party that cannot be read.
std::string ReadHeaderParty(const TXmlNode& header, const std::string& sTag, const char* sWhose,
                            TCounterpartRecord& r) {
    // A missing tag and an unreadable party give different lines; e.g. a header with no wb:Shipper
    // names that tag itself.
    TXmlNode node = GetChildNode(header, sTag);
    if (!node) return "TEgaisIncomingWayBillJob: Не удалось найти тег " + sTag;
    if (ReadParty(node, r)) return "";
    return std::string("TEgaisIncomingWayBillJob: Не удалось найти загрузить данные о ") + sWhose +
           ".";
}

}  // namespace

// The public constructor fixes kind WayBill_v2 and version 2; the protected one lets subclasses
// pass their own.
TWayBillV2Reader::TWayBillV2Reader(TQorJob& job) : TWayBillV2Reader(job, "WayBill_v2", 2) {}

TWayBillV2Reader::TWayBillV2Reader(TQorJob& job, std::string sKind, int iVersion)
    : TWayBillReader(job, std::move(sKind), iVersion) {}

// Version 2 accepts any consignee.
bool TWayBillV2Reader::ForUs(const TCounterpartRecord&, const std::string&, const std::string&) {
    return true;
}

THandled TWayBillV2Reader::Handle(const TIncomingDocument& doc, TDbTransaction& tx) {
    const TVersionTexts texts = TextsOf(Version());
    TXmlNode root = doc.Xml.selectSingleNode(texts.RootPath);
    // When the versioned path selects nothing, the document's first child is taken as the root, so
    // a waybill outside the Documents/Document wrapping is still read; only a document with no
    // child is refused.
    if (!root) root = doc.Xml.firstChild();
    if (!root) {
        return Refuse(doc.Url, fmt::format("TEgaisIncomingWayBillJob: Не удалось найти тег {}",
                                           texts.RootTag));
    }
    Logger().Debug("{}{}", texts.RootNameLog, root.nodeName());

    std::string sIdentity;
    // A waybill without wb:Identity is still read, with "0" as the identity part of the key.
    if (TXmlNode identity = GetChildNode(root, waybillpaths::kIdentity)) {
        sIdentity = identity.text();
    } else {
        sIdentity = "0";
        Logger().Debug("TEgaisIncomingWayBillJob *** Накладная не содрежит поле wb:Identity! ***");
    }
    TXmlNode header = GetChildNode(root, waybillpaths::kHeader);
    if (!header) {
        return Refuse(doc.Url,
                      fmt::format("TEgaisIncomingWayBillJob: Не удалось найти тег wb:Header"));
    }
    TWayBillHead head;
    // Key is identity/date/number from the header's direct children; e.g. identity 5, date D and
    // number 12 give "5/D/12".
    head.Key = sIdentity + "/" + ChildText(header, waybillpaths::kDate) + "/" +
               ChildText(header, waybillpaths::kNUMBER);
    head.DocType = ChildText(header, waybillpaths::kType) == "WBReturnFromMe"
                       ? doctype::kIncomingReturn
                       : doctype::kIncomingWaybill;
    Logger().Debug("{}{}", texts.IdentityLog, head.Key);

    TCounterpartRecord shipper;
    // The shipper is read and stored before the consignee is looked at, so a refusal over the
    // consignee comes after the shipper's upsert was issued.
    if (std::string line = ReadHeaderParty(header, waybillpaths::kShipper, "поставщике", shipper);
        !line.empty())
        return Refuse(doc.Url, line);
    Job().CheckForAbort();
    TQueryPtr partyQuery = NewQuery(TTxMode::Short);
    TCounterpartUpserts parties = PartiesOn(*partyQuery);
    Logger().Debug("Добавим поставщика...");
    head.Shipper = StoreParty(parties, shipper);

    TCounterpartRecord consignee;
    if (std::string line =
            ReadHeaderParty(header, waybillpaths::kConsignee, "покупателе", consignee);
        !line.empty())
        return Refuse(doc.Url, line);
    const std::string sFsrarId = GetSettingProperty("FSRAR_ID").value_or("");
    // A false ForUs ends with Kept before the consignee, products or lines are stored.
    if (!ForUs(consignee, sFsrarId, doc.Url)) return THandled::Kept;
    Job().CheckForAbort();
    Logger().Debug("Добавим покупателя...");
    head.Consignee = StoreParty(parties, consignee);

    // Versions 2 to 4 name no supplier (only version 1 has wb:Supplier): SUPPLIER stays
    // null.
    Job().CheckForAbort();
    TXmlNode content = GetChildNode(root, waybillpaths::kContent);
    if (!content) {
        return Refuse(doc.Url,
                      fmt::format("TEgaisIncomingWayBillJob: Не удалось найти тег wb:Content"));
    }
    // A wb:Content with no children ends with Kept; one holding only non-element nodes passes on
    // and reaches Store with no lines.
    if (!content.hasChildNodes()) return THandled::Kept;
    // First pass over element children only: the first position lacking wb:Product, AlcCode,
    // quantity or price refuses the document before any product is stored, and a missing product
    // names wb:Product as the missing part.
    for (TXmlNode position = content.firstChild(); position; position = position.nextSibling()) {
        if (position.nodeType() != ntElement) continue;
        const TXmlNode product = GetChildNode(position, waybillpaths::kProduct);
        const std::string missing =
            product ? MissingOfPosition(ChildText(product, waybillpaths::kAlcCode),
                                        ChildText(position, waybillpaths::kQuantity),
                                        ChildText(position, waybillpaths::kPrice))
                    : waybillpaths::kProduct;
        if (!missing.empty())
            return Refuse(doc.Url, RefusedPositionLine(ChildText(position, waybillpaths::kIdentity),
                                                       missing));
    }

    std::vector<TWayBillLine> lines;
    const bool bRead = WithProducts([&](TProductInserts& products) {
        for (TXmlNode position = content.firstChild(); position;
             position = position.nextSibling()) {
            if (position.nodeType() != ntElement) continue;
            Job().CheckForAbort();
            TXmlNode product = GetChildNode(position, waybillpaths::kProduct);
            // Absence was already refused in the first pass; here it returns false, which Handle
            // turns into Kept.
            if (!product) {
                Logger().Debug("TEgaisIncomingWayBillJob: Не удалось найти тег wb:Product");
                return false;
            }
            // A product without a readable producer has none: it never inherits the
            // producer of the position before it.
            TVariant producerId;
            TCounterpartRecord producer;
            if (ReadParty(GetChildNode(product, waybillpaths::kProducer), producer)) {
                Logger().Debug(">> Добавим или обновим производителя {}", producer.ClientRegId);
                producerId = StoreParty(parties, producer);
            }
            const std::string sFullName = ChildText(product, waybillpaths::kFullName);
            std::string sCapacity = ChildText(product, waybillpaths::kCapacity);
            // Versions 2 and 3 default an absent Capacity to "10"; version 4 keeps the empty text,
            // and a present empty element keeps it in every version.
            if (Version() < 4 && !GetChildNode(product, waybillpaths::kCapacity)) sCapacity = "10";
            Logger().Debug(">> Добавим или обновим информацию о товаре {}", sFullName);
            products.Store({sFullName, ChildText(product, waybillpaths::kShortName),
                            ChildText(product, waybillpaths::kAlcCode), sCapacity,
                            ChildText(product, waybillpaths::kAlcVolume),
                            ChildText(product, waybillpaths::kProductVCode), producerId});

            lines.push_back(LineOf(position, ChildText(product, waybillpaths::kAlcCode),
                                   [&](const std::string& sName, size_t iMaxChars) {
                                       // The getter reads the name LineOf asks for as a direct wb:
                                       // child of the position, cut to iMaxChars.
                                       return ChildValue(position, "wb:" + sName, iMaxChars);
                                   }));
        }
        return true;
    });
    if (!bRead) return THandled::Kept;

    // Header values come from direct children of wb:Header and of its wb:Transport.
    const TXmlNode transport = GetChildNode(header, waybillpaths::kTransport);
    TWayBillHeader values;
    values.Number = ChildText(header, waybillpaths::kNUMBER);
    values.Date = ChildValue(header, waybillpaths::kDate);
    values.ShippingDate = ChildValue(header, waybillpaths::kShippingDate);
    values.TranType = ChildValue(transport, waybillpaths::kTRANTYPE);
    for (const TTransportField& f : TransportFields()) {
        // Version 4 has no TRAN_CAR: the car's registration number has its own element.
        const std::string sName =
            Version() >= 4 && std::string(f.Name) == "TRAN_CAR" ? "TRANSPORT_REGNUMBER" : f.Name;
        values.Transport.push_back(ChildValue(transport, "wb:" + sName, f.MaxChars));
    }
    // Base and Note are cut to 150 and 200 characters; Number is plain text and the others stay
    // variants.
    values.Base = ChildValue(header, waybillpaths::kBase, 150);
    values.Note = ChildValue(header, waybillpaths::kNote, 200);
    // The same FSRAR_ID value that ForUs compared is passed on.
    CompleteHead(head, values, doc.Url, sFsrarId);
    return Store(tx, head, lines);
}

void TWayBillV2Reader::StoreInforms(TDbTransaction& tx, const TXmlNode& position, int64_t lineId,
                                    const TVariant& shipper) {
    TXmlNode product = GetChildNode(position, waybillpaths::kProduct);
    TXmlNode informF1 = GetChildNode(position, waybillpaths::kInformF1);
    // Form A is required: a position without wb:InformF1 throws.
    if (!informF1) throw EQorJobException("Не найден тег wb:InformF1");
    // The code is cut to 30 and each reg id to 50 before storing.
    const std::string sAlcCode = Utf8Left(ChildText(product, waybillpaths::kAlcCode), 30);
    const TVariant formA = StoreInform(
        tx, "A", Utf8Left(ChildText(informF1, waybillpaths::kRegId), 50), shipper, sAlcCode);
    LinkInform(tx, true, formA, lineId);

    TXmlNode informF2 = GetChildNode(position, waybillpaths::kInformF2);
    // Form B is optional: without wb:InformF2 only Form A is linked.
    if (!informF2) return;
    for (TXmlNode item = informF2.firstChild(); item; item = item.nextSibling()) {
        if (item.nodeType() != ntElement) continue;
        TXmlNode f2RegId = GetChildNode(item, waybillpaths::kF2RegId);
        // Each element child of InformF2 must hold pref:F2RegId or the position throws; each one
        // found is stored and linked in turn.
        if (!f2RegId) throw EQorJobException("Не найден тег pref:F2RegId");
        const TVariant formB =
            StoreInform(tx, "B", Utf8Left(f2RegId.text(), 50), shipper, sAlcCode);
        LinkInform(tx, false, formB, lineId);  // the last one stays
    }
}
