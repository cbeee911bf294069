/*
 * Stores a waybill's registration information. It writes the registration number EGAIS gave onto
 * the matching RG_EGAIS_DOC_HEAD row and links each position's Form B onto that head's lines and
 * marks. The reader's format, fixed at construction, decides the kind of document read, the log
 * texts and the errors. The document's own root, TTNInformF2Reg or TTNInformBReg, decides the
 * element names of the positions. The head is found by its key, or else by shipper, consignee,
 * number and date. Outgoing waybills may get a reply id restored and keep their Form B untouched.
 * RegInfoPaths lists the paths both formats are read by.
 */
#include "uRegInfoReader.h"

#include <fmt/format.h>

#include <optional>
#include <vector>

#include "uCommon.h"
#include "uCounterpart.h"
#include "uDbProvider.h"
#include "uDocStatus.h"
#include "uHttpClient.h"
#include "uLogger.h"
#include "uText.h"
#include "uWayBillReader.h"
#include "uXml.h"

namespace {

// Prefix of the log lines and refusal texts.
constexpr const char* kLog = "TEgaisIncomingRegInfoJob: ";
// A double quote, used to wrap the letter Б in messages.
const std::string Q = "\"";

// A counterparty may be stored more than once under one participant id: every row of
// it is the same organisation, hence "IN" and, where one row is needed, the newest.
//
// The head by the waybill key (received waybills) or by its identity (the waybills we
// send are stored under it); one not registered yet first, then the newest.
constexpr const char* kSetRegIdByKeySql = R"sql(
    UPDATE RG_EGAIS_DOC_HEAD
    SET WB_REG_ID = :WB_REG_ID
    WHERE ID IN (
        SELECT FIRST 1 ID
        FROM RG_EGAIS_DOC_HEAD
        WHERE (
            (UTM_DOC_TYPE IN (:INCOMING, :INCOMING_RETURN, :OUTGOING_RETURN)
              AND UTM_DOC_ID = :UTM_DOC_ID)
              OR (UTM_DOC_TYPE > :INCOMING AND UTM_DOC_ID = :UTM_DOC_ID2)
        )
          AND (WB_REG_ID IS NULL OR WB_REG_ID = :WB_REG_ID)
          AND SHIPPER IN (SELECT ID FROM S_EGAIS_COUNTERPART WHERE CLIENTREG_ID = :CLIENTREG_ID)
        ORDER BY IIF(WB_REG_ID IS NULL, 0, 1), ID DESC
    )
    RETURNING ID, UTM_DOC_TYPE, URL_REPLY_ID
)sql";

// The head by shipper, consignee, number and date when the key finds none.
constexpr const char* kSetRegIdByNumberSql = R"sql(
    UPDATE RG_EGAIS_DOC_HEAD
    SET WB_REG_ID = :WB_REG_ID
    WHERE ID IN (
        SELECT FIRST 1 ID
        FROM RG_EGAIS_DOC_HEAD
        WHERE SHIPPER IN (SELECT ID FROM S_EGAIS_COUNTERPART WHERE CLIENTREG_ID = :SHIPPER_REG_ID)
          AND (WB_REG_ID IS NULL OR WB_REG_ID = :WB_REG_ID)
          AND CONSIGNEE IN (
              SELECT ID
              FROM S_EGAIS_COUNTERPART
              WHERE CLIENTREG_ID = :CONSIGNEE_REG_ID
          )
          AND DOC_NUMBER = :WBNUMBER
          AND DOC_DATE = :WBDATE
        ORDER BY IIF(WB_REG_ID IS NULL, 0, 1), ID DESC
    )
    RETURNING ID, UTM_DOC_TYPE, URL_REPLY_ID
)sql";

// Run only for an outgoing waybill whose stored reply id is the 'UID_IS_EMPTY' marker.
constexpr const char* kRestoreReplyIdSql = R"sql(
    UPDATE RG_EGAIS_DOC_HEAD
    SET URL_REPLY_ID = :URL_REPLY_ID
    WHERE ID = :ID
)sql";
// If a head holds several lines with one position id, the first by ID is checked here, while
// kLinkLineSql links all of them.
constexpr const char* kLineSql = R"sql(
    SELECT FIRST 1 ID, INFORM2_ID
    FROM RG_EGAIS_DOC_TABLE
    WHERE EGAIS_DOC_HEAD_ID = :DOC_ID AND POSITION_ID = :POSITION_ID
    ORDER BY ID
)sql";
// Clears the act flag of the Form B a line linked before, so a Form B the line no longer holds
// does not stay flagged.
constexpr const char* kReleaseFormBSql = R"sql(
    UPDATE S_EGAIS_INFORMS
    SET ACT_FLAG = NULL
    WHERE ID = :INFORM_ID
)sql";
// The newest Form B with this registration number; the reader reuses it rather than inserting a
// duplicate.
constexpr const char* kFindFormBSql = R"sql(
    SELECT FIRST 1 ID
    FROM S_EGAIS_INFORMS
    WHERE INFORM_REG_ID = :INFORM_REG_ID AND INFORM_TYPE = 'B'
    ORDER BY ID DESC
)sql";
// Sets the act flag again; COALESCE keeps the old shipper when no counterparty has the shipper's
// participant id.
constexpr const char* kFlagFormBSql = R"sql(
    UPDATE S_EGAIS_INFORMS
    SET
        ACT_FLAG = 1,
        SHIPPER = COALESCE(
            (SELECT MAX(ID) FROM S_EGAIS_COUNTERPART WHERE CLIENTREG_ID = :SHIPPER_ID),
            SHIPPER
        )
    WHERE ID = :INFORM_ID
)sql";
// With no counterparty under the shipper's id, MAX over no rows gives NULL and the new Form B has
// no shipper.
constexpr const char* kAddFormBSql = R"sql(
    INSERT INTO S_EGAIS_INFORMS (INFORM_TYPE, ACT_FLAG, INFORM_REG_ID, SHIPPER)
    VALUES (
        'B',
        1,
        :INFORM_REG_ID,
        (SELECT MAX(ID) FROM S_EGAIS_COUNTERPART WHERE CLIENTREG_ID = :SHIPPER_ID)
    )
    RETURNING ID
)sql";
// Links every line of the head with this position id, not only the one kLineSql returned.
constexpr const char* kLinkLineSql = R"sql(
    UPDATE RG_EGAIS_DOC_TABLE
    SET INFORM2_ID = :INFORM_ID
    WHERE EGAIS_DOC_HEAD_ID = :DOC_ID AND POSITION_ID = :POSITION_ID
)sql";
// Marks are matched through their lines, so each mark of a linked line takes the same Form B.
constexpr const char* kLinkMarksSql = R"sql(
    UPDATE RG_EGAIS_DOC_MARKS
    SET INFORM2_ID = :INFORM_ID
    WHERE EGAIS_DOC_HEAD_ID = :DOC_ID
      AND EGAIS_DOC_TABLE_ID IN (
          SELECT ID
          FROM RG_EGAIS_DOC_TABLE
          WHERE EGAIS_DOC_HEAD_ID = :DOC_ID AND POSITION_ID = :POSITION_ID
      )
)sql";

// Only element children count, so whitespace text between positions does not yield an empty
// position.
std::vector<TXmlNode> ElementChildren(const TXmlNode& parent) {
    std::vector<TXmlNode> out;
    for (const TXmlNode& n : parent.childNodes())
        if (n.nodeType() == ntElement) out.push_back(n);
    return out;
}

// The participant id of a counterparty element: its record of a kind (reginfopaths::kUL), or,
// in the first version's vocabulary, the record's fields right under the element.
std::string PartyId(const TXmlNode& party) {
    // A counterparty written as a record of a kind is read by ReadCounterpart; otherwise
    // ClientRegId is taken from right under the element, and the result is empty if neither is
    // there.
    TCounterpartRecord record;
    if (ReadCounterpart(party, record)) return Trim(record.ClientRegId);
    TXmlNode id = GetChildNode(party, reginfopaths::kClientRegId);
    return id ? Trim(id.text()) : std::string();
}

}  // namespace

// FFormat is fixed for the reader's life and is read by Selection, Fetching and Handle.
TRegInfoReader::TRegInfoReader(TQorJob& job, TFormat format)
    : TIncomingReader(job), FFormat(format) {}

TIncomingSelection TRegInfoReader::Selection() const {
    TIncomingSelection selection;
    selection.Kinds = {Text("FORM2REGINFO", "FORMBREGINFO")};
    return selection;
}

void TRegInfoReader::Fetching(const std::string& url) {
    // Only the F2Reg format logs each fetch.
    if (FFormat == TFormat::F2Reg) Logger().Debug("TEgaisIncomingRegInfoJob.Http.Get({})", url);
}

void TRegInfoReader::FetchFailed(const std::string& url, const EHttpProtocolException& e) {
    Logger().Debug("{}Не удалось прочитать {}. Код ошибки: {}", kLog, url, e.ErrorCode());
}

THandled TRegInfoReader::Handle(const TIncomingDocument& doc, TDbTransaction& tx) {
    const std::string& url = doc.Url;
    // bForm2 follows the reader's format and picks log texts and errors; bF2Body, taken from the
    // document, picks the element names of the positions.
    const bool bForm2 = FFormat == TFormat::F2Reg;
    if (!bForm2) Logger().Debug("{}загружаем {}", kLog, url);
    const std::string sRoot = Text(reginfopaths::kTTNInformF2Reg, reginfopaths::kTTNInformBReg);
    // The format is told by the document, not by its address: either kind of address
    // may hold either format.
    TXmlNode root = doc.Xml.selectSingleNode(reginfopaths::kDocumentsDocumentTTNInformF2Reg);
    const bool bF2Body = bool(root);
    if (!root) root = doc.Xml.selectSingleNode(reginfopaths::kDocumentsDocumentTTNInformBReg);
    // Neither root is present, so the document is refused and nothing is written.
    if (!root) {
        return Refuse(url, fmt::format("{}Не удалось найти тег {}", kLog, sRoot));
    }
    // Below the root the elements are taken by their local names: the two formats'
    // namespaces differ, their element names do not.
    TXmlNode header = GetChildNode(root, reginfopaths::kHeader);
    if (!header) {
        return Refuse(url, fmt::format("{}Не удалось найти тег wbr:Header", kLog));
    }
    TXmlNode identity = GetChildNode(header, reginfopaths::kIdentity);
    // An identity of only spaces is refused like a missing one, because the key is built from it.
    if (!identity || Trim(identity.text()).empty()) {
        return Refuse(url, fmt::format("TEgaisIncomingRegInfoJob *** Справки к накладной не "
                                       "содрежат поле wbr:Identity! ***"));
    }
    TXmlNode regId = GetChildNode(header, reginfopaths::kWBRegId);
    if (!regId) {
        // The same missing element ends the BReg reader with an exception but the F2Reg reader
        // with a refusal.
        if (!bForm2) throw EQorJobException("Invalid xml field WbRegId");
        return Refuse(url, fmt::format("TEgaisIncomingRegInfoJob *** Справки к накладной не "
                                       "содрежат поле wbr:WBRegId! ***"));
    }
    const std::string sWbRegId = Trim(regId.text());
    Logger().Debug("{}ЕГАИС идентификатор {}({})", kLog, sWbRegId, url);
    TXmlNode number = GetChildNode(header, reginfopaths::kWBNUMBER);
    TXmlNode date = GetChildNode(header, reginfopaths::kWBDate);
    // Number and date are needed by both head lookups, so their absence throws rather than
    // refuses.
    if (!number || !date) throw EQorJobException("Не найден номер или дата накладной");
    const std::string sWBNUMBER = number.text();
    const std::string sWBDate = date.text();

    TXmlNode shipper = GetChildNode(header, reginfopaths::kShipper);
    if (!shipper) {
        return Refuse(url, fmt::format("{}Не удалось найти тег wbr:Shipper", kLog));
    }
    // The shipper's id narrows both lookups; the consignee is optional and, if absent, is passed
    // as an empty string to the number lookup.
    const std::string sShipperClientRegId = PartyId(shipper);
    if (sShipperClientRegId.empty()) {
        return Refuse(url, fmt::format("{}Не удалось найти загрузить данные о поставщике.", kLog));
    }
    TXmlNode consignee = GetChildNode(header, reginfopaths::kConsignee);
    const std::string sConsigneeClientRegId = consignee ? PartyId(consignee) : std::string();

    const std::string sIdentity = identity.text();
    // The key joins identity, date and number with slashes, for example identity 17, date D and
    // number 5 give "17/D/5"; sIdentity alone is the second key.
    const std::string sKey = sIdentity + "/" + sWBDate + "/" + sWBNUMBER;
    Logger().Debug("{}Обновим ТТН. Установим идентификатор {} для {}", kLog, sWbRegId, sKey);
    std::optional<int64_t> headId;
    // Keeps the incoming type only if no head is found, which then throws; otherwise the found
    // row's type replaces it.
    int iDocType = doctype::kIncomingWaybill;
    std::string sReplyId;
    {
        // The update both finds and registers the head: UTM_DOC_ID is matched for incoming
        // waybills and both returns, UTM_DOC_ID2 for types above incoming. Both are limited to the
        // shipper's rows that are unregistered or already carry this number.
        TQuery& q = tx.Run(kSetRegIdByKeySql, {{"WB_REG_ID", sWbRegId},
                                               {"UTM_DOC_ID", sKey},
                                               {"UTM_DOC_ID2", sIdentity},
                                               {"CLIENTREG_ID", sShipperClientRegId},
                                               {"INCOMING", doctype::kIncomingWaybill},
                                               {"INCOMING_RETURN", doctype::kIncomingReturn},
                                               {"OUTGOING_RETURN", doctype::kOutgoingReturn}});
        if (!q.Eof()) {
            headId = q.Int64("ID");
            // RETURNING gives the head's type and stored reply id, which decide the steps below.
            iDocType = int(q.Int64("UTM_DOC_TYPE").value_or(0));
            sReplyId = q.Text("URL_REPLY_ID");
        }
    }
    // Reached when no head matches by key; the number, date, shipper and consignee must all match
    // a head that is still unregistered or already carries this number.
    if (!headId) {
        Logger().Debug("{}Обновим ТТН. Установим идентификатор {} для ТТН № {}", kLog, sWbRegId,
                       sWBNUMBER);
        TQuery& q = tx.Run(kSetRegIdByNumberSql, {{"WB_REG_ID", sWbRegId},
                                                  {"SHIPPER_REG_ID", sShipperClientRegId},
                                                  {"CONSIGNEE_REG_ID", sConsigneeClientRegId},
                                                  {"WBNUMBER", sWBNUMBER},
                                                  {"WBDATE", sWBDate}});
        if (!q.Eof()) {
            headId = q.Int64("ID");
            iDocType = int(q.Int64("UTM_DOC_TYPE").value_or(0));
            sReplyId = q.Text("URL_REPLY_ID");
        }
        // A waybill found by neither lookup ends the handling with an exception, not a refusal.
        if (!headId)
            throw EQorJobException("Не удалось найти накладную № " + sWBNUMBER + " от " + sWBDate);
    }

    // A waybill of ours stored without the reply id its post was answered with takes the
    // one the list names for this document.
    const std::optional<std::string> listReplyId = doc.Entry.getAttribute("replyId");
    // The list's reply id is used only when it is present and not empty, and only for an outgoing
    // waybill still carrying the marker.
    if (iDocType == doctype::kOutgoingWaybill && sReplyId == "UID_IS_EMPTY" && listReplyId &&
        !listReplyId->empty()) {
        tx.Run(kRestoreReplyIdSql, {{"URL_REPLY_ID", *listReplyId}, {"ID", *headId}});
        Logger().Debug("{}восстановлен URL_REPLY_ID {} для накладной с ID={}", kLog, *listReplyId,
                       *headId);
    }

    TXmlNode content = GetChildNode(root, reginfopaths::kContent);
    if (!content) {
        return Refuse(url, fmt::format("{}Не удалось найти тег wbr:Content.", kLog));
    }
    const std::vector<TXmlNode> positions = ElementChildren(content);
    // A Content without any element children throws; the message depends on the reader's format.
    if (positions.empty())
        throw EQorJobException(bForm2 ? "Некорректная справка " + Q + "Б" + Q + ":" + url
                                      : std::string("Invalid form B"));
    // Our own waybills (1) and those returned to us (7) keep the Form B of our stock.
    if (iDocType == doctype::kOutgoingWaybill || iDocType == doctype::kOutgoingReturn) {
        Logger().Debug("{}не обновляем справки {}Б{} {}", kLog, Q, Q,
                       Text("для расходных и возвратных ТТН.", "для расходной ТТН."));
        Logger().Debug("{}успешно загружен {}", kLog, url);
        return THandled::Stored;
    }
    for (const TXmlNode& position : positions) {
        // Every position needs an identity and a Form B element, or the handling throws at that
        // position.
        TXmlNode posIdentity = GetChildNode(position, reginfopaths::kIdentity);
        if (!posIdentity || Trim(posIdentity.text()).empty())
            throw EQorJobException(bForm2 ? "Не заполнен идентификатор позиции."
                                          : "Invalid form B");
        TXmlNode formB = GetChildNode(
            position, bF2Body ? reginfopaths::kInformF2RegId : reginfopaths::kInformBRegId);
        if (!formB)
            throw EQorJobException(bForm2 ? "Некорректная позиция справки" : "Invalid form B");
        const std::string sFormB = Trim(formB.text());
        // The number the waybill's reader gave the position.
        const TVariant positionId = incoming::PositionIdOf(posIdentity.text());

        // The head must have a line for each position; a missing one throws instead of skipping
        // the position.
        TQuery& line = tx.Run(kLineSql, {{"DOC_ID", *headId}, {"POSITION_ID", positionId}});
        if (line.Eof())
            throw EQorJobException(bForm2 ? "Не удалось обновить справку " + Q + "Б" + Q
                                          : std::string("Unable to update form B"));
        const TVariant previous = line.FieldByName("INFORM2_ID");
        // Example: a line linked to row 12 with number R has row 12's flag cleared; the find below
        // then returns the newest R row, which may be 12, and the flag is set on it again.
        if (!previous.IsNull()) tx.Run(kReleaseFormBSql, {{"INFORM_ID", previous}});
        // An existing Form B is reused and flagged with the shipper refreshed; only an unknown
        // number inserts a new row.
        TVariant informId = tx.Value(kFindFormBSql, {{"INFORM_REG_ID", sFormB}});
        if (informId.IsNull())
            informId = tx.Value(kAddFormBSql,
                                {{"INFORM_REG_ID", sFormB}, {"SHIPPER_ID", sShipperClientRegId}});
        else
            tx.Run(kFlagFormBSql, {{"INFORM_ID", informId}, {"SHIPPER_ID", sShipperClientRegId}});
        // The line link and the marks link use the same inform id, so lines and marks agree.
        tx.Run(kLinkLineSql,
               {{"INFORM_ID", informId}, {"DOC_ID", *headId}, {"POSITION_ID", positionId}});
        // Marks are linked only when the body is TTNInformF2Reg.
        if (bF2Body)
            tx.Run(kLinkMarksSql,
                   {{"INFORM_ID", informId}, {"DOC_ID", *headId}, {"POSITION_ID", positionId}});
    }
    Logger().Debug("{}успешно загружен {}", kLog, url);
    return THandled::Stored;
}

// Builds one path list per format from the shared element names plus that format's own root and
// Form B element.
std::vector<TReaderPaths> RegInfoPaths() {
    using namespace reginfopaths;
    const std::vector<std::string> common = {kClientRegId, kHeader,    kIdentity,
                                             kWBRegId,     kWBNUMBER,  kWBDate,
                                             kShipper,     kConsignee, kContent};
    // The F2Reg entry binds wbr and oref to the Form 2 schemas.
    TReaderPaths f2{"TRegInfoReader (FORM2REGINFO)",
                    {{"wbr", "TTNInformF2Reg"}, {"oref", "ClientRef_v2"}},
                    common,
                    {"FORM2REGINFO"}};
    // Only the registration of Form 2 names its parties by a record of a kind; those of
    // Form B carry the participant id directly.
    f2.Paths.insert(f2.Paths.end(),
                    {kUL, kTTNInformF2Reg, kDocumentsDocumentTTNInformF2Reg, kInformF2RegId});
    // The BReg entry binds the same prefixes to the Form B schemas.
    TReaderPaths b{"TRegInfoReader (FORMBREGINFO)",
                   {{"wbr", "TTNInformBReg"}, {"oref", "ClientRef"}},
                   common,
                   {"FORMBREGINFO"}};
    b.Paths.insert(b.Paths.end(), {kTTNInformBReg, kDocumentsDocumentTTNInformBReg, kInformBRegId});
    // The F2Reg entry comes first, then the BReg entry.
    return {f2, b};
}
