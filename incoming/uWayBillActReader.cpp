/*
 * Reads a consignee's act on a waybill we sent and writes it onto that waybill's head row and
 * lines, inside the document's transaction. Handle finds the act's root under whichever version's
 * element is present and reads the header. It turns IsAccept into a head status and an act status,
 * then updates the head found by WBRegId. When the act is an acceptance with positions, it writes
 * each position's real quantity onto the matching line. WayBillActPaths lists, for each act
 * version, the elements the reader needs and the namespace its "wa" prefix stands for.
 */
#include "uWayBillActReader.h"

#include <optional>
#include <vector>

#include "uCommon.h"
#include "uDbProvider.h"
#include "uDocStatus.h"
#include "uLogger.h"
#include "uQorJob.h"
#include "uRequestStore.h"
#include "uText.h"
#include "uWayBillReader.h"
#include "uXml.h"

namespace {

// Prefix of every debug line this reader writes.
constexpr const char* kLog = "TEgaisIncomingActJob: ";
// A double quote, used to show the tag name in quotes in the log.
const std::string Q = "\"";

// Checks that the head has a line with this position before its quantity is written; FIRST 1
// because only whether a row exists matters.
constexpr const char* kLineSql = R"sql(
    SELECT FIRST 1 ID
    FROM RG_EGAIS_DOC_TABLE
    WHERE EGAIS_DOC_HEAD_ID = :ID AND POSITION_ID = :POSITION_ID
)sql";
// Sets the real quantity on every line of the head that has this position number.
constexpr const char* kRealQuantitySql = R"sql(
    UPDATE RG_EGAIS_DOC_TABLE
    SET REAL_QUANTITY = :REAL_QUANTITY
    WHERE EGAIS_DOC_HEAD_ID = :ID AND POSITION_ID = :POSITION_ID
)sql";

// Skips text, comment and other non-element nodes, so the whitespace between positions is not
// counted. A null parent gives an empty list: an act without wa:Content has no positions.
std::vector<TXmlNode> ElementChildren(const TXmlNode& parent) {
    std::vector<TXmlNode> out;
    if (!parent) return out;
    for (const TXmlNode& n : parent.childNodes())
        if (n.nodeType() == ntElement) out.push_back(n);
    return out;
}

// An absent child and a blank one both give "", so callers test for missing values with a single
// empty check.
std::string TrimmedChild(const TXmlNode& parent, const char* sName) {
    TXmlNode n = GetChildNode(parent, sName);
    return n ? Trim(n.text()) : std::string();
}

}  // namespace

TWayBillActReader::TWayBillActReader(TQorJob& job, std::string sKind)
    : TIncomingReader(job), FKind(std::move(sKind)) {}

TIncomingSelection TWayBillActReader::Selection() const {
    TIncomingSelection selection;
    selection.Kinds = {FKind};
    return selection;
}

void TWayBillActReader::Fetching(const std::string& url) {
    Logger().Debug("{}загружаем {}", kLog, url);
}

THandled TWayBillActReader::Handle(const TIncomingDocument& doc, TDbTransaction& tx) {
    const std::string& url = doc.Url;
    TXmlNode root;
    // The kinds are tried newest first and the first root found wins, whatever FKind this reader
    // was made for.
    for (const char* name : actpaths::kKinds) {
        root = doc.Xml.selectSingleNode(std::string(actpaths::kRoot) + name);
        if (root) break;
    }
    if (!root) throw EQorJobException("Не удалось найти тег ns:WayBillAct_v4 (ns:WayBillAct).");
    // Below the root the elements are taken by their local names: every version has its
    // own namespace for the same names.
    TXmlNode header = GetChildNode(root, actpaths::kHeader);
    if (!header) throw EQorJobException("wa:Header is not found");
    TXmlNode regId = GetChildNode(header, actpaths::kWBRegId);
    if (!regId) throw EQorJobException("WbRegId is not found");

    TXmlNode isAccept = GetChildNode(header, actpaths::kIsAccept);
    // An act without IsAccept is logged as malformed and reported as stored without touching the
    // database.
    if (!isAccept) {
        Logger().Debug("{}неправильная структура документа {}", kLog, url);
        Logger().Debug("{}тег {}IsAccept{} не найден.", kLog, Q, Q);
        Logger().Debug("{}Удаляем {}", kLog, url);
        return THandled::Stored;
    }
    const std::string sAnswer = UpperAscii(Trim(isAccept.text()));
    if (sAnswer.empty()) throw EQorJobException("IsAccept is empty");

    const std::vector<TXmlNode> positions = ElementChildren(GetChildNode(root, actpaths::kContent));
    // ACCEPTED and DIFFERENCES take the same path. Any answer other than these and REJECTED leaves
    // Status and ActStatus as the update's defaults.
    const bool bAccepted = sAnswer == "ACCEPTED" || sAnswer == "DIFFERENCES";
    TDocHeadUpdate update;
    update.FindRegId = regId.text();
    update.FindDocTypes = "1,7";
    if (TXmlNode n = GetChildNode(header, actpaths::kACTNUMBER)) update.ActNumber = n.text();
    if (TXmlNode n = GetChildNode(header, actpaths::kActDate)) update.ActDate = n.text();
    if (TXmlNode n = GetChildNode(header, actpaths::kNote)) {
        update.ActNote = n.text();
        Logger().Debug("{}комментарий к акту: {}", kLog, n.text());
    }
    if (bAccepted) {
        // Accepted with no positions, e.g. an empty wa:Content, confirms the waybill; with
        // positions, the head becomes accepted and the act is marked "with differences".
        update.Status = positions.empty() ? docstatus::kWaybillConfirmed : docstatus::kAccepted;
        update.ActStatus = positions.empty() ? actstatus::kAccepted : actstatus::kWithDifferences;
    } else if (sAnswer == "REJECTED") {
        update.Status = docstatus::kWaybillRefused;
        update.ActStatus = actstatus::kRejected;
    }
    const TVariant headId = UpdateDocHead(tx, update);
    if (headId.IsNull()) {
        // An act on a waybill we do not have will never find one: it leaves the UTM
        // and nothing is changed.
        Logger().Debug(Job().ClassName(),
                       EQorJobException("Unable to obtain id from RG_EGAIS_DOC_HEAD"));
        return THandled::Stored;
    }
    if (bAccepted) {
        for (const TXmlNode& position : positions) {
            const std::string sIdentity = TrimmedChild(position, actpaths::kIdentity);
            if (sIdentity.empty()) throw EQorJobException("Positions identity does not exist");
            const std::string sReal = TrimmedChild(position, actpaths::kRealQuantity);
            if (sReal.empty()) throw EQorJobException("Real quantity does not exist");
            // The identity as our waybill sent it, numbered as the waybill's lines are.
            const TVariant positionId = incoming::PositionIdOf(sIdentity);
            // An UPDATE that matches no row does not fail, so an unknown position is caught here
            // and ends the act with an exception instead of being skipped silently.
            if (tx.Value(kLineSql, {{"ID", headId}, {"POSITION_ID", positionId}}).IsNull())
                throw EQorJobException("Unable to obtain id from RG_EGAIS_DOC_TABLE");
            tx.Run(kRealQuantitySql,
                   {{"REAL_QUANTITY", sReal}, {"ID", headId}, {"POSITION_ID", positionId}});
        }
    }
    Logger().Debug("{}{} успешно загружен.", kLog, url);
    return THandled::Stored;
}

// Worked example for the kind "WayBillAct_v4": the suffix is "_v4", so "wa" is bound to
// "ActTTNSingle_v4". For the plain "WayBillAct" the suffix is empty and "wa" is bound to
// "ActTTNSingle".
std::vector<TReaderPaths> WayBillActPaths() {
    using namespace actpaths;
    std::vector<TReaderPaths> all;
    for (const char* kind : kKinds) {
        const std::string sKind = kind;
        const std::string sSuffix = sKind.substr(std::string("WayBillAct").size());
        all.push_back({"TWayBillActReader (" + sKind + ")",
                       {{"wa", "ActTTNSingle" + sSuffix}},
                       {std::string(kRoot) + sKind, kHeader, kWBRegId, kIsAccept, kContent,
                        kACTNUMBER, kActDate, kNote, kIdentity, kRealQuantity},
                       {sKind}});
    }
    return all;
}
