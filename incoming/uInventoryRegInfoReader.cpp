/*
 * Stores the registration information of a charge-on act. The act's head is found by its
 * registration number, or else by its number among acts still marked 'UID_IS_EMPTY', and in that
 * case its registration number and reply id are restored. For every Position element, the Form A
 * and Form B registration numbers are read under the element names of whichever format the
 * document's root has. They are written onto S_EGAIS_INFORMS rows linked from the act's matching
 * line. StoreInform either rewrites the row a line already links or inserts a row and links it,
 * and it skips empty numbers. InventoryRegInfoPaths lists the paths of both formats.
 */
#include "uInventoryRegInfoReader.h"

#include <fmt/format.h>

#include <optional>
#include <string>

#include "uCommon.h"
#include "uDbProvider.h"
#include "uDocStatus.h"
#include "uLogger.h"
#include "uText.h"
#include "uWayBillReader.h"
#include "uXml.h"

namespace {

// Prefix of every log line and refusal text of this reader.
constexpr const char* kLog = "TEgaisInventoryRegInfoJob: ";

// Several heads may carry one registration number: FIRST 1 with ID DESC takes the newest of the
// given document type.
constexpr const char* kActByRegIdSql = R"sql(
    SELECT FIRST 1 ID, UTM_DOC_ID
    FROM RG_EGAIS_DOC_HEAD
    WHERE UTM_DOC_TYPE = :UTM_DOC_TYPE AND WB_REG_ID = :ACT_REG_ID
    ORDER BY ID DESC
)sql";
// An act the UTM took without telling its registration number and reply id.
constexpr const char* kActByNumberSql = R"sql(
    SELECT FIRST 1 ID, UTM_DOC_ID
    FROM RG_EGAIS_DOC_HEAD
    WHERE UTM_DOC_TYPE = :UTM_DOC_TYPE AND ACT_NUMBER = :ACT_NUMBER AND WB_REG_ID = 'UID_IS_EMPTY'
    ORDER BY ID DESC
)sql";
// Gives an act found by its number the registration number and reply id; later documents with this
// ActRegId then match kActByRegIdSql directly.
constexpr const char* kRestoreSql = R"sql(
    UPDATE RG_EGAIS_DOC_HEAD
    SET WB_REG_ID = :WB_REG_ID, URL_REPLY_ID = :UID
    WHERE ID = :DOC_ID
)sql";
// INFORM1_ID and INFORM2_ID are the line's Form A and Form B links, which StoreInform reads to
// choose between update and insert.
constexpr const char* kLineSql = R"sql(
    SELECT FIRST 1 ID, INFORM1_ID, INFORM2_ID
    FROM RG_EGAIS_DOC_TABLE
    WHERE EGAIS_DOC_HEAD_ID = :DOC_HEAD_ID AND POSITION_ID = :POSITION_ID
)sql";
// The product is copied from the act's line by the subquery, and RETURNING ID hands the new row's
// id to the link statement.
constexpr const char* kAddInformSql = R"sql(
    INSERT INTO S_EGAIS_INFORMS (INFORM_TYPE, INFORM_REG_ID, EGAIS_PRODUCT_ID)
    VALUES (
        :INFORM_TYPE,
        :INFORM_REG_ID,
        (SELECT EGAIS_PRODUCT_ID FROM RG_EGAIS_DOC_TABLE WHERE ID = :DOC_TABLE_ID)
    )
    RETURNING ID
)sql";
// Rewrites the linked row in place, so the line's INFORM1_ID or INFORM2_ID keeps pointing at the
// same id.
constexpr const char* kUpdateInformSql = R"sql(
    UPDATE S_EGAIS_INFORMS
    SET
        INFORM_TYPE = :INFORM_TYPE,
        INFORM_REG_ID = :INFORM_REG_ID,
        EGAIS_PRODUCT_ID = (
            SELECT EGAIS_PRODUCT_ID
            FROM RG_EGAIS_DOC_TABLE
            WHERE ID = :DOC_TABLE_ID
        )
    WHERE ID = :INFORM_ID
)sql";
// Form A link of a line; paired with type "A" by the caller.
constexpr const char* kLinkFormASql = R"sql(
    UPDATE RG_EGAIS_DOC_TABLE
    SET INFORM1_ID = :INFORM_ID
    WHERE ID = :DOC_TABLE_ID
)sql";
// Form B link of a line; paired with type "B" by the caller.
constexpr const char* kLinkFormBSql = R"sql(
    UPDATE RG_EGAIS_DOC_TABLE
    SET INFORM2_ID = :INFORM_ID
    WHERE ID = :DOC_TABLE_ID
)sql";

// Yields an empty string when the parent is null or has no such child, so lookups can be chained
// without checks: a position without InformF2 passes a null node and gets "".
std::string ChildText(const TXmlNode& parent, const char* sName) {
    TXmlNode n = parent ? GetChildNode(parent, sName) : TXmlNode();
    return n ? n.text() : std::string();
}

// Writes the registration sRegId of type sType as the line's Form A or Form B: the one
// the line has, else a new one linked to it.
void StoreInform(TDbTransaction& tx, const char* sType, const std::string& sRegId,
                 const TVariant& current, int64_t lineId, const char* sLinkSql) {
    // A position without this registration says nothing about it: an empty number would
    // wipe or invent a certificate.
    if (Trim(sRegId).empty()) {
        // Nothing is written for this type; the line's other registration is handled by its own
        // call.
        Logger().Debug("{}нет справки {} для позиции с ID={}. Пропускаем.", kLog, sType, lineId);
        return;
    }
    // A line that already links a row keeps that row, with its type, number and product
    // overwritten.
    if (!current.IsNull()) {
        tx.Run(kUpdateInformSql, {{"INFORM_TYPE", sType},
                                  {"INFORM_REG_ID", sRegId},
                                  {"DOC_TABLE_ID", lineId},
                                  {"INFORM_ID", current}});
        return;
    }
    // tx.Value returns the RETURNING ID, which the link statement then stores on the line; the
    // caller must pass the link statement that matches sType.
    const TVariant id =
        tx.Value(kAddInformSql,
                 {{"INFORM_TYPE", sType}, {"INFORM_REG_ID", sRegId}, {"DOC_TABLE_ID", lineId}});
    tx.Run(sLinkSql, {{"INFORM_ID", id}, {"DOC_TABLE_ID", lineId}});
}

}  // namespace

// Only documents of the kind INVENTORYREGINFO are handed to this reader.
TIncomingSelection TInventoryRegInfoReader::Selection() const {
    TIncomingSelection selection;
    selection.Kinds = {"INVENTORYREGINFO"};
    return selection;
}

THandled TInventoryRegInfoReader::Handle(const TIncomingDocument& doc, TDbTransaction& tx) {
    const std::string& url = doc.Url;
    Logger().Debug("{}Сохраним {}.", kLog, url);
    // The F2Reg root is tried first; bForm2 then selects the element names every position is read
    // by.
    bool bForm2 = true;
    TXmlNode root = doc.Xml.selectSingleNode(inventorypaths::kAnyDocumentActInventoryInformF2Reg);
    if (!root) {
        bForm2 = false;
        root = doc.Xml.selectSingleNode(inventorypaths::kAnyDocumentActInventoryInformBReg);
    }
    // A null root, meaning neither format was found, leads here to the missing-header refusal.
    TXmlNode header = root ? GetChildNode(root, inventorypaths::kHeader) : TXmlNode();
    if (!header) {
        return Refuse(url, fmt::format("{}в {} не найден aint:Header. Пропускаем.", kLog, url));
    }
    TXmlNode actRegId = GetChildNode(header, inventorypaths::kActRegId);
    if (!actRegId) {
        return Refuse(url, fmt::format("{}в {} не найден aint:ActRegId. Пропускаем.", kLog, url));
    }
    // The number is trimmed before the lookup, so surrounding spaces in the document do not
    // prevent a match.
    const std::string sActRegId = Trim(actRegId.text());
    if (sActRegId.empty()) {
        return Refuse(url, fmt::format("{}в {} не указан ACT_REG_ID. Пропускаем.", kLog, url));
    }

    // headId and sUtmDocId are set together from whichever lookup finds the act; headId stays
    // empty only if both lookups miss.
    std::optional<int64_t> headId;
    std::string sUtmDocId;
    std::string sActNumber;
    {
        TQuery& act = tx.Run(kActByRegIdSql,
                             {{"ACT_REG_ID", sActRegId}, {"UTM_DOC_TYPE", doctype::kChargeOnAct}});
        if (!act.Eof()) {
            headId = act.Int64("ID");
            sUtmDocId = act.Text("UTM_DOC_ID");
        }
    }
    // The act's number is read only when no act carries the registration number; it then matches
    // just acts whose WB_REG_ID is still 'UID_IS_EMPTY'.
    if (!headId) {
        TXmlNode number = GetChildNode(header, inventorypaths::kNumber);
        if (!number) {
            return Refuse(url, fmt::format("{}в {} не найден aint:Number. Пропускаем.", kLog, url));
        }
        sActNumber = Trim(number.text());
        if (sActNumber.empty()) {
            return Refuse(url, fmt::format("{}в {} не указан номер акта. Пропускаем.", kLog, url));
        }
        TQuery& act = tx.Run(kActByNumberSql,
                             {{"ACT_NUMBER", sActNumber}, {"UTM_DOC_TYPE", doctype::kChargeOnAct}});
        if (!act.Eof()) {
            headId = act.Int64("ID");
            sUtmDocId = act.Text("UTM_DOC_ID");
        }
        if (!headId) {
            return Refuse(url, fmt::format("{}В БД не найден документ с ACT_REG_ID={}. Пропускаем.",
                                           kLog, sActRegId));
        }
        Logger().Debug("{}Акт найден по номеру ({}). Восстановим WB_REG_ID и URL_REPLY_ID.", kLog,
                       sActNumber);
        // The reply id comes from the list entry, not from the XML; without it the act found by
        // number is refused and is not restored.
        const std::optional<std::string> replyId = doc.Entry.getAttribute("replyId");
        if (!replyId) {
            return Refuse(url, fmt::format("{}Не удалось получить URL_REPLY_ID в {}. Пропускаем.",
                                           kLog, url));
        }
        tx.Run(kRestoreSql, {{"WB_REG_ID", sActRegId}, {"UID", *replyId}, {"DOC_ID", *headId}});
    }

    // Positions are read only for an act with a UTM_DOC_ID and a positive id; for example, an act
    // with an empty UTM_DOC_ID is still reported as Stored, with no inform written.
    if (!sUtmDocId.empty() && *headId > 0) {
        TXmlNode content = GetChildNode(root, inventorypaths::kContent);
        // A document without Content iterates an empty list and stores nothing per position.
        for (const TXmlNode& position : content ? content.childNodes() : TXmlNodeList()) {
            // Text and comment nodes are skipped, and elements are matched by local name, so any
            // prefix on Position is accepted.
            if (position.nodeType() != ntElement ||
                NodeShortName(position.nodeName()) != "Position")
                continue;
            const std::string sPositionId = Trim(ChildText(position, inventorypaths::kIdentity));
            std::string sFormA, sFormB;
            // F2Reg carries Form A as InformF1RegId and Form B as F2RegId under
            // InformF2/InformF2Item; BReg uses InformARegId and InformB/InformBItem/BRegId.
            if (bForm2) {
                sFormA = ChildText(position, inventorypaths::kInformF1RegId);
                TXmlNode f2 = GetChildNode(position, inventorypaths::kInformF2);
                sFormB =
                    ChildText(f2 ? GetChildNode(f2, inventorypaths::kInformF2Item) : TXmlNode(),
                              inventorypaths::kF2RegId);
            } else {
                sFormA = ChildText(position, inventorypaths::kInformARegId);
                TXmlNode b = GetChildNode(position, inventorypaths::kInformB);
                sFormB = ChildText(b ? GetChildNode(b, inventorypaths::kInformBItem) : TXmlNode(),
                                   inventorypaths::kBRegId);
            }
            // The act's lines are numbered as the act was sent: by their identity.
            TQuery& line = tx.Run(kLineSql, {{"DOC_HEAD_ID", *headId},
                                             {"POSITION_ID", incoming::PositionIdOf(sPositionId)}});
            if (line.Eof()) {
                // A registration of a line the act does not have has nothing to land on.
                Logger().Debug("{}в акте ID={} нет позиции {}. Пропускаем позицию.", kLog, *headId,
                               sPositionId);
                continue;
            }
            // A line without an ID yields 0, which the statements below are then run with.
            const int64_t lineId = line.Int64("ID").value_or(0);
            const TVariant formA = line.FieldByName("INFORM1_ID");
            const TVariant formB = line.FieldByName("INFORM2_ID");
            // Logs the two numbers as read, before StoreInform drops any empty one.
            Logger().Debug("Справки постановки на баланс: ID={}, А={}, B={}", lineId, sFormA,
                           sFormB);
            // Form A and Form B are stored independently, so a position carrying only one of them
            // still updates that one.
            StoreInform(tx, "A", sFormA, formA, lineId, kLinkFormASql);
            StoreInform(tx, "B", sFormB, formB, lineId, kLinkFormBSql);
        }
    }
    // Stored is returned even when every position was skipped.
    return THandled::Stored;
}

// Two entries share the kind INVENTORYREGINFO; only the F2Reg entry binds the prefix aint, to
// ActInventoryInformF2Reg.
std::vector<TReaderPaths> InventoryRegInfoPaths() {
    using namespace inventorypaths;
    return {{"TInventoryRegInfoReader (ActInventoryInformF2Reg)",
             {{"aint", "ActInventoryInformF2Reg"}},
             {kAnyDocumentActInventoryInformF2Reg, kHeader, kActRegId, kNumber, kContent, kIdentity,
              kInformF1RegId, kInformF2, kInformF2Item, kF2RegId},
             {"INVENTORYREGINFO"}},
            {"TInventoryRegInfoReader (ActInventoryInformBReg)",
             {},
             {kAnyDocumentActInventoryInformBReg, kHeader, kActRegId, kNumber, kContent, kIdentity,
              kInformARegId, kInformB, kInformBItem, kBRegId},
             {"INVENTORYREGINFO"}}};
}
