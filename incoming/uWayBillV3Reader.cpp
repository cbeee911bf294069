/*
 * Reads waybills of versions 3 and 4 through the version-2 reading, with three changes. ForUs
 * accepts only a consignee whose reg id equals the FSRAR_ID setting, StoreInforms reads the Form A
 * id, a single Form B and the excise marks by box, and Takes turns down URLs recorded as not for
 * this participant. The record is one process-wide set of URLs behind a mutex: ForUs adds to it on
 * a mismatch, Takes reads it and ResetSkipDocs empties it. WayBillV2V4Paths lists the paths
 * versions 2 to 4 read, for the schema check.
 */
#include "uWayBillV3Reader.h"

#include <mutex>
#include <set>

#include "uCommon.h"
#include "uLogger.h"
#include "uQorJob.h"
#include "uText.h"
#include "uWayBillStatements.h"

using namespace incoming;

namespace {

// One set for the whole process, shared by every reader instance; each access takes this lock.
std::mutex GSkipDocsLock;
std::set<std::string> GSkipDocs;  // guarded by GSkipDocsLock

}  // namespace

bool SkipDocsContains(const std::string& sURL) {
    std::lock_guard<std::mutex> guard(GSkipDocsLock);
    return GSkipDocs.count(sURL) > 0;
}

void SkipDocsAdd(const std::string& sURL) {
    std::lock_guard<std::mutex> guard(GSkipDocsLock);
    GSkipDocs.insert(sURL);
}

// Once cleared, URLs that ForUs recorded are taken again by Takes.
void ResetSkipDocs() {
    std::lock_guard<std::mutex> guard(GSkipDocsLock);
    GSkipDocs.clear();
}

TWayBillV3Reader::TWayBillV3Reader(TQorJob& job, int iVersion)
    : TWayBillV2Reader(job, "WayBill_v" + std::to_string(iVersion), iVersion) {}

bool TWayBillV3Reader::Takes(const std::string& url) {
    // A URL recorded by ForUs is not taken again until ResetSkipDocs.
    return TWayBillV2Reader::Takes(url) && !SkipDocsContains(url);
}

bool TWayBillV3Reader::ForUs(const TCounterpartRecord& consignee, const std::string& sFsrarId,
                             const std::string& sUrl) {
    // Exact text match of the consignee's ClientRegId with the setting.
    if (consignee.ClientRegId == sFsrarId) return true;
    Logger().Debug("TEgaisIncomingWayBillJob: ОШИБКА: Настройки программы не соответствуют УТМ.");
    Logger().Debug("TEgaisIncomingWayBillJob: FSRAR ID в настройках: {}", sFsrarId);
    Logger().Debug("TEgaisIncomingWayBillJob: FSRAR ID ТТН: {}", consignee.ClientRegId);
    Logger().Debug("TEgaisIncomingWayBillJob: До устранения несоответствия прием ТТН невозможен.");
    // On a mismatch both IDs are logged, the back office is told, and the URL is recorded so it is
    // not taken again; Handle then ends with Kept.
    Job().SendMessageToBackOffice(
        "Настройки программы КОР не соответствуют УТМ.\r\nДо устранения несоответствия прием "
        "ТТН ЕГАИС невозможен.");
    SkipDocsAdd(sUrl);
    return false;
}

void TWayBillV3Reader::StoreInforms(TDbTransaction& tx, const TXmlNode& position, int64_t lineId,
                                    const TVariant& shipper) {
    TXmlNode product = GetChildNode(position, waybillv3paths::kProduct);
    TXmlNode faRegId = GetChildNode(position, waybillv3paths::kFARegId);
    // The Form A id sits directly on the position as wb:FARegId; without it the position throws.
    if (!faRegId) throw EQorJobException("Не найден тег wb:FARegId");
    const std::string sFormA = Utf8Left(faRegId.text(), 50);
    const std::string sAlcCode = Utf8Left(ChildText(product, waybillv3paths::kAlcCode), 30);

    const TVariant formA = StoreInform(tx, "A", sFormA, shipper, sAlcCode);
    LinkInform(tx, true, formA, lineId);

    TXmlNode informF2 = GetChildNode(position, waybillv3paths::kInformF2);
    // Unlike version 2, exactly one Form B is read: InformF2 must hold F2RegId or the position
    // throws.
    TXmlNode f2RegId = informF2 ? GetChildNode(informF2, waybillv3paths::kF2RegId) : TXmlNode();
    if (!f2RegId) throw EQorJobException("Не найден тег ce:F2RegId");
    const TVariant formB = StoreInform(tx, "B", Utf8Left(f2RegId.text(), 50), shipper, sAlcCode);
    LinkInform(tx, false, formB, lineId);

    // informF2 is non-null here, since F2RegId was found in it; marks themselves are optional.
    TXmlNode markInfo = GetChildNode(informF2, waybillv3paths::kMarkInfo);
    if (!markInfo) return;
    int k = 0;
    for (TXmlNode box = markInfo.firstChild(); box; box = box.nextSibling()) {
        if (box.nodeType() != ntElement) continue;
        // The index counts element boxes only, including those later skipped for lacking an
        // amclist; e.g. the third element box without a boxnumber is labelled "box-2".
        const int iBox = k++;
        TXmlNode boxNumber = GetChildNode(box, waybillv3paths::kBoxnumber);
        const std::string sBox = boxNumber ? boxNumber.text() : "box-" + std::to_string(iBox);
        TXmlNode amcList = GetChildNode(box, waybillv3paths::kAmclist);
        if (!amcList) continue;
        for (TXmlNode amc = amcList.firstChild(); amc; amc = amc.nextSibling()) {
            if (amc.nodeType() != ntElement) continue;
            // Marks are trimmed and blank ones skipped; every other is inserted with the line id,
            // the box label and both form ids.
            const std::string sMark = Trim(amc.text());
            if (sMark.empty()) continue;
            Logger().Debug("Добавим акцизную марку \"{}\"", sMark);
            tx.Run(kMarkSql, {{"ID", lineId},
                              {"MARK_CODE", sMark},
                              {"BOX", sBox},
                              {"FORM1_ID", formA},
                              {"FORM2_ID", formB}});
        }
    }
}

// One entry for each of versions 2, 3 and 4, named after the reader class that reads it, mapping
// the prefixes to that version's schemas and listing the root path and the shared child names.
std::vector<TReaderPaths> WayBillV2V4Paths() {
    using namespace waybillpaths;
    std::vector<TReaderPaths> all;
    for (int iVersion : {2, 3, 4}) {
        const std::string sVersion = std::to_string(iVersion);
        TReaderPaths paths{std::string(iVersion == 2 ? "TWayBillV2Reader" : "TWayBillV3Reader") +
                               " (WayBill_v" + sVersion + ")",
                           {{"wb", iVersion == 2   ? "TTNSingle_v2"
                                   : iVersion == 3 ? "TTNSingle_v3"
                                                   : "TTNSingle_v4"},
                            {"oref", "ClientRef_v2"},
                            {"pref", "ProductRef_v2"},
                            {"ce", "CommonV3"}},
                           {iVersion == 2   ? kDocumentsDocumentWayBillv2
                            : iVersion == 3 ? kDocumentsDocumentWayBillv3
                                            : kDocumentsDocumentWayBillv4,
                            kIdentity,
                            kHeader,
                            kDate,
                            kNUMBER,
                            kType,
                            kShipper,
                            kConsignee,
                            kContent,
                            kProduct,
                            kAlcCode,
                            kQuantity,
                            kPrice,
                            kProducer,
                            kFullName,
                            kCapacity,
                            kShortName,
                            kAlcVolume,
                            kProductVCode,
                            kTransport,
                            kShippingDate,
                            kTRANTYPE,
                            kBase,
                            kNote},
                           {"WayBill_v" + sVersion}};
        // Transport names follow Handle's TRAN_CAR rename for version 4, so the checked names
        // match the read ones.
        for (const TWayBillReader::TTransportField& f : TWayBillReader::TransportFields())
            paths.Paths.push_back(std::string("wb:") +
                                  (iVersion >= 4 && std::string(f.Name) == "TRAN_CAR"
                                       ? "TRANSPORT_REGNUMBER"
                                       : f.Name));
        for (const char* value : {"Identity", "Quantity", "Price", "Pack_ID", "Party"})
            paths.Paths.push_back(std::string("wb:") + value);
        // Version 2 lists the InformF1 and InformF2 paths of TWayBillV2Reader::StoreInforms;
        // versions 3 and 4 list those of the override in this file.
        if (iVersion == 2) {
            for (const char* name : {kInformF1, kRegId, kInformF2, kF2RegId})
                paths.Paths.push_back(name);
        } else {
            for (const char* name :
                 {waybillv3paths::kFARegId, waybillv3paths::kInformF2, waybillv3paths::kF2RegId,
                  waybillv3paths::kMarkInfo, waybillv3paths::kBoxnumber, waybillv3paths::kAmclist})
                paths.Paths.push_back(name);
        }
        for (const std::string& name : CounterpartPaths()) paths.Paths.push_back(name);
        all.push_back(std::move(paths));
    }
    return all;
}
