/*
 * Turns each ticket that the UTM returns into a status change on a RG_EGAIS_DOC_HEAD header and a
 * reply to the request that sent that document. Handle reads the ticket's document type, stores
 * plain acknowledgements at once, and then routes the ticket. It goes to Matched when a header
 * carries the ticket's replyId and no act description applies, and to Unmatched otherwise.
 * Unmatched dispatches by operation name to one of the narrower handlers. A TTicketState built by
 * Handle carries the XML, ids and parsed texts through every helper. Each path returns a THandled
 * that tells the caller whether the ticket is stored, kept, noted or refused.
 */
#include "uTicketReader.h"

#include <fmt/format.h>

#include <algorithm>

#include "uCommon.h"
#include "uDbProvider.h"
#include "uDocStatus.h"
#include "uLogger.h"
#include "uQorJob.h"
#include "uRequestStore.h"
#include "uRequestTypes.h"
#include "uText.h"
#include "uXml.h"

namespace {

// Prefix of every log line and refusal text written here, so ticket messages can be picked out of
// the log.
constexpr const char* kLog = "TEgaisIncomingTicketJob: ";
// Wraps values in quotes inside log and refusal texts.
const std::string Q = "\"";

// The header a ticket answers by its transport id, newest first (IX_RG_EGAIS_DOC_HEAD_URL).
constexpr const char* kSentHeadSql = R"sql(
    SELECT FIRST 1
        ID,
        STATUS,
        UTM_DOC_TYPE,
        URL_REPLY_ID
    FROM RG_EGAIS_DOC_HEAD
    WHERE URL_REPLY_ID = :URL_REPLY_ID
    ORDER BY ID DESC
)sql";
// The inner select picks one header of the given kind and registration number, and the outer one
// picks a request that sent it; callers treat a result below 1 as no request found.
constexpr const char* kFindRequestByRegIdSql = R"sql(
    select first 1 id
    from s_egais_request
    where egais_doc_id = (
        select first 1 id
        from rg_egais_doc_head
        where UTM_DOC_TYPE = :UTM_DOC_TYPE and WB_REG_ID = :WB_REG_ID
    )
)sql";
// Used by ActTicket when tc:Identity is empty: the act is then found by the ticket's
// tc:TransportId.
constexpr const char* kActByReplyIdSql = R"sql(
    select ID
    from RG_EGAIS_DOC_HEAD
    where URL_REPLY_ID=:UID
)sql";
// Read before ActTicket decides the new status, so an act already accepted or rejected is not
// changed again.
constexpr const char* kActStateSql = R"sql(
    select UTM_DOC_TYPE, STATUS
    from RG_EGAIS_DOC_HEAD
    where ID=:ID
)sql";
// Newest request of the act's request type for that header; the reply is attached to it.
constexpr const char* kActRequestSql = R"sql(
    select first 1 id
    from s_egais_request
    where egais_doc_id = :DOC_ID and request_type=:REQUEST_TYPE
    order by id desc
)sql";
// Headers of the four sent kinds with this registration number that have no transport id;
// RestoreReplyId reads only the first row returned.
constexpr const char* kLostReplyIdSql = R"sql(
    select *
    from RG_EGAIS_DOC_HEAD
    where (WB_REG_ID=:WB_REG_ID) and (URL_REPLY_ID is NULL) and (UTM_DOC_TYPE IN (:INCOMING, :OUTGOING, :CHARGE_ON, :WRITE_OFF))
)sql";
// Writes the final reply for the header's newest request, with 0 as the request id when the header
// has none. MATCHING on type and request makes a second ticket for the same request overwrite the
// earlier reply instead of adding one.
constexpr const char* kMatchedReplySql = R"sql(
    UPDATE OR INSERT INTO S_EGAIS_REPLY(REPLY_TYPE, REQUEST_ID, RESULT_CODE, ERROR_DESCRIPTION, REPLY_TIME)
    VALUES(
        :REPLY_TYPE,
        COALESCE((SELECT MAX(ID) FROM S_EGAIS_REQUEST WHERE EGAIS_DOC_ID = :ID),0),
        :RESULT_CODE,
        :ERROR_DESCRIPTION,
        CURRENT_TIMESTAMP
    )
    MATCHING (REPLY_TYPE, REQUEST_ID)
)sql";

// Exact, case-sensitive comparison, so callers upper-case XML texts with UpperAscii before
// testing; an empty list gives false.
bool OneOf(const std::string& s, std::initializer_list<const char*> list) {
    return std::any_of(list.begin(), list.end(), [&](const char* x) { return s == x; });
}

// Only these three names count; WAYBILL_V4 is listed separately where Matched needs it.
bool IsWaybillType(const std::string& s) {
    return OneOf(s, {"WAYBILL", "WAYBILL_V2", "WAYBILL_V3"});
}
bool IsWaybillActType(const std::string& s) {
    return OneOf(s, {"WAYBILLACT", "WAYBILLACT_V2", "WAYBILLACT_V3", "WAYBILLACT_V4"});
}

// Read on every call, so a changed setting takes effect for the next ticket; only the exact text
// "1" turns it on, and a missing setting means off.
bool IgnoreDoubleSend() {
    return GetSettingProperty("IgnoreDoubleSendTicket").value_or("") == "1";
}

// F1: a long comment keeps its beginning and its end.
std::string Shorten(const std::string& s) {
    // Applied to every comment before it becomes a reply's text.
    return Utf8HeadAndTail(s, 256);
}

// A registration number goes to the header only when it is known: an empty one would
// wipe the number the header already holds.
TVariant RegIdOrNull(const std::string& s) {
    return s.empty() ? TVariant::Null() : TVariant(s);
}

}  // namespace

// The values of the ticket being processed.
struct TTicketState {
    // Holds the ticket document; every XPath read goes through Node below.
    TXmlDocument Xml;
    std::string Url;
    // The entry's replyId attribute, empty when absent; ActTicket fills it from tc:TransportId in
    // that case.
    std::string Uid;
    std::optional<TSentHead> Sent;  // the header whose transport id Uid is
    // Operation names and results are upper-cased when read, so they are compared with upper-case
    // literals; sActRegID is the key for the lookups by registration number.
    std::string XmlDocType, sActRegID, sXmlOperationName, sXmlOperationResult, sXmlOperationComment,
        Comments, ResultString, sActDescription;
    // Stays -1 until ActTicket or RestoreReplyId finds the header; ActTicket refuses any value
    // below 1.
    int64_t iDocID = -1;
    // The UTM_DOC_TYPE used when headers and requests are looked up by registration number.
    int iDocType = 0;
    int iRequestType = 0;
    // 0 means no sending request; WriteTicketReply writes nothing for a value below 1.
    int64_t iRequestID = 0;
    // 1 for accepted, -1 for rejected; Matched sets 0 only for a repeated act and turns it back
    // into 1 before writing.
    int Result = 0;

    // Returns the first match of the XPath, or a node that tests false when nothing matches.
    TXmlNode Node(const std::string& sXPath) const { return Xml.selectSingleNode(sXPath); }
    // A missing element and an empty one both give an empty string, so callers that must tell them
    // apart test Node first.
    std::string Trimmed(const std::string& sXPath) const {
        TXmlNode n = Node(sXPath);
        return n ? Trim(n.text()) : std::string();
    }
};

namespace {

// F2: the request that sent the document of this registration number and kind.
int64_t FindRequestByRegId(TDbTransaction& tx, const std::string& sRegId, int iDocType) {
    // Callers compare the result with 1 to decide whether a request was found.
    return tx.Value(kFindRequestByRegIdSql, {{"UTM_DOC_TYPE", iDocType}, {"WB_REG_ID", sRegId}})
        .AsInt64();
}

// F3: the final reply to the sending request.
void WriteTicketReply(TDbTransaction& tx, const TTicketState& t) {
    // Without a request only an error is logged; the header changes made before stay, and every
    // caller still returns Stored.
    if (t.iRequestID < 1) {
        Logger().Error(std::string(kLog) +
                       "запрос отправки документа, на который пришла квитанция (" + t.Url +
                       ") не найден.");
        return;
    }
    // The reply carries the ticket's result code and its shortened comment.
    WriteReply(tx, {otGetTicket, t.iRequestID, t.Result, t.Comments});
}

// Changes the status of every header found by registration number and kind, not by ID; no other
// column is set.
void UpdateByRegId(TDbTransaction& tx, int status, int iDocType, const std::string& sRegId) {
    TDocHeadUpdate u;
    u.Status = status;
    u.FindRegId = sRegId;
    u.FindDocTypes = iDocType;
    UpdateDocHead(tx, u);
}

}  // namespace

TTicketReader::TTicketReader(TQorJob& job) : TIncomingReader(job) {}

TIncomingSelection TTicketReader::Selection() const {
    TIncomingSelection selection;
    selection.Kinds = {"Ticket"};
    selection.WithAttribute = "replyId";
    selection.OrElseKinds = {"WayBillTicket"};
    selection.ByNumber = true;
    return selection;
}

TOnError TTicketReader::OnError(const std::exception& e) const {
    // A ticket that is not XML must not hold back the tickets after it: it would come
    // first again at every run.
    const bool bSkip =
        dynamic_cast<const EQorJobException*>(&e) || dynamic_cast<const EXmlException*>(&e);
    return bSkip ? TOnError::SkipDocument : TOnError::EndRun;
}

// Called for a ticket already queued for deletion; it is only logged and not read again.
void TTicketReader::Recorded(const std::string& url) {
    Logger().Debug("{}{} в очереди на удаление. Пропускаем.", kLog, url);
}

void TTicketReader::Fetching(const std::string& url) {
    Logger().Debug("{}Загружаем {}...", kLog, url);
}

void TTicketReader::FetchFailed(const std::string& url, const EHttpProtocolException&) {
    Logger().Debug("{}не удалось загрузить квитанцию {}", kLog, url);
}

// An empty replyId never matches, so a ticket without one cannot be tied to a header that happens
// to hold an empty transport id.
bool TTicketReader::SameReplyId(const std::string& stored, const std::string& replyId) {
    return !replyId.empty() && stored == replyId;
}

std::optional<TSentHead> TTicketReader::SentHead(TDbTransaction& tx, const std::string& replyId) {
    // A ticket without replyId skips the lookup and counts as unmatched.
    if (replyId.empty()) return std::nullopt;
    TQuery* found = nullptr;
    try {
        found = &tx.Run(kSentHeadSql, {{"URL_REPLY_ID", replyId}});
    } catch (const std::exception& e) {
        // An id longer than the column, or with a character the database's character set
        // lacks, is none a header holds.
        if (IsValueDoesNotFitError(e)) return std::nullopt;
        // Any other database error goes on to OnError, which ends the run.
        throw;
    }
    TQuery& q = *found;
    // The server's comparison pads with spaces and follows the column's collation; the
    // ticket names its document by the exact id.
    if (q.Eof() || !SameReplyId(q.Text("URL_REPLY_ID"), replyId)) return std::nullopt;
    const std::optional<int64_t> id = q.Int64("ID");
    // A matching row without ID throws EQorJobException, which OnError turns into skipping this
    // ticket.
    if (!id) throw EQorJobException("Internal error");
    TSentHead head;
    head.Id = *id;
    // Null STATUS and UTM_DOC_TYPE become -1, a value that none of the comparisons in Matched test
    // for.
    head.Status = int(q.Int64("STATUS").value_or(-1));
    head.UtmDocType = int(q.Int64("UTM_DOC_TYPE").value_or(-1));
    q.Close();
    return head;
}

THandled TTicketReader::Handle(const TIncomingDocument& doc, TDbTransaction& tx) {
    TTicketState t;
    t.Xml = doc.Xml;
    t.Url = doc.Url;
    t.Uid = doc.Entry.getAttribute("replyId").value_or("");
    // Resolved before anything else: whether a header matched decides below between Matched and
    // Unmatched.
    t.Sent = SentHead(tx, t.Uid);

    // Two shapes are read. Tickets with tc:DocType take their type from it; counterparty
    // confirmations with wt:IsConfirm are read as WAYBILL with the operation CONFIRM_TICKET.
    if (t.Node(ticketpaths::kAnyDocTypeFirst)) {
        t.XmlDocType = UpperAscii(t.Trimmed(ticketpaths::kAnyDocTypeFirst));
    } else if (t.Node(ticketpaths::kAnyIsConfirmFirst)) {
        t.sXmlOperationResult = UpperAscii(t.Trimmed(ticketpaths::kAnyIsConfirmFirst));
        t.sXmlOperationName = "CONFIRM_TICKET";
        t.XmlDocType = "WAYBILL";
        // The waybill's registration number comes from wt:WBRegId; Unmatched replaces it only if a
        // tc:RegID element exists.
        t.sActRegID = t.Trimmed(ticketpaths::kAnyWBRegIdFirst);
        if (t.Node(ticketpaths::kAnyNoteFirst))
            t.sXmlOperationComment = UpperAscii(t.Trimmed(ticketpaths::kAnyNoteFirst));
        // A non-empty description sends the confirmation to Unmatched even when a header matched,
        // and its CONFIRM_TICKET name keeps it out of ActTicket there and leads it to
        // WaybillConfirmation.
        t.sActDescription = "подтверждения акта";
    } else {
        // Neither element is present, so the type is unknown and the ticket is refused with the
        // logged reason.
        return Refuse(t.Url,
                      fmt::format("{}не удалось узнать тип документа квитанции {}", kLog, t.Url));
    }
    Logger().Debug("{}Тип документа={}, ID документа={}", kLog, t.XmlDocType,
                   t.Sent ? t.Sent->Id : -1);

    // C. Classification, the first rule that applies.
    if (IsWaybillType(t.XmlDocType)) {
        // A repeated sending of a waybill is stored without touching any header or request,
        // whether or not a header matched.
        if (TXmlNode comments = t.Node(ticketpaths::kAnyCommentsFirst)) {
            t.Comments = comments.text();
            if (Contains(t.Comments, "Накладная с номером") &&
                Contains(t.Comments, "уже зарегистрирована в системе")) {
                Logger().Debug("{}Сохраняем и удаляем квитанцию о повторной отправке ТТН.{}", kLog,
                               t.Url);
                return THandled::Stored;
            }
        }
    }
    struct TAck {
        const char* DocType;
        const char* Log;
    };
    // Answers to queries and notices, stored without any status change or reply; the two form
    // queries log the same text.
    static const TAck acks[] = {
        {"QUERYRESTSSHOP_V2", "Сохраняем и удаляем квитанцию о запросе остатков "},
        {"QUERYRESTS", "Сохраняем и удаляем квитанцию о запросе остатков "},
        {"INFOVERSIONTTN", "Сохраняем и удаляем квитанцию по уведомлению о версии протокола "},
        {"QUERYRESENDDOC", "Сохраняем и удаляем квитанцию о повторной отправке "},
        {"QUERYFORMA", "Сохраняем и удаляем квитанцию о запросе справки А "},
        {"QUERYFORMF1", "Сохраняем и удаляем квитанцию о запросе справки А "},
    };
    for (const TAck& ack : acks) {
        if (t.XmlDocType != ack.DocType) continue;
        Logger().Debug("{}{}{}", kLog, std::string(ack.Log), t.Url);
        return THandled::Stored;
    }
    // True when no header carries this ticket's replyId exactly.
    const bool bUnmatched = !t.Sent;
    // Acts answered through their own requests; the fix and unfix of marks are described
    // only when no sent header matches.
    struct TActKind {
        const char* DocType;
        int RequestType;
        const char* Description;
        bool OnlyUnmatched;
    };
    // RequestType feeds ActTicket's request lookup. For the fix and unfix of marks the description
    // stays empty when a header matched, so those tickets go to Matched instead.
    static const TActKind acts[] = {
        {"ACTFIXBARCODE", 33, "постановки на баланс акцизных марок", true},
        {"ACTUNFIXBARCODE", 34, "списания акцизных марок", true},
        {"ACTCHARGEONSHOP_V2", 27, "постановки на баланс в торговый зал", false},
        {"ACTWRITEOFFSHOP_V2", 28, "списания с торгового зала", false},
        {"TRANSFERTOSHOP", 25, "передачи в торговый зал", false},
        {"TRANSFERFROMSHOP", 26, "возврата на склад", false},
    };
    // The types are distinct, so at most one entry applies; no break is needed.
    for (const TActKind& act : acts) {
        if (t.XmlDocType != act.DocType) continue;
        t.iRequestType = act.RequestType;
        if (bUnmatched || !act.OnlyUnmatched) t.sActDescription = act.Description;
    }
    // A matched write-off from the shop goes to ActTicket only if the ticket names a tc:RegID;
    // without one the description is cleared and Matched handles it through its header.
    if (t.XmlDocType == "ACTWRITEOFFSHOP_V2" && !bUnmatched) {
        t.sActRegID = t.Trimmed(ticketpaths::kAnyRegIDFirst);
        if (t.sActRegID.empty()) t.sActDescription.clear();
    }
    // For example, ACTFIXBARCODE with a matching header has an empty description here and goes to
    // Matched, while TRANSFERTOSHOP goes to Unmatched either way.
    if (bUnmatched || !t.sActDescription.empty()) return Unmatched(t, tx);
    return Matched(t, *t.Sent, tx);
}

THandled TTicketReader::Unmatched(TTicketState& t, TDbTransaction& tx) {
    // Overrides a number taken earlier, such as wt:WBRegId, only when tc:RegID is present.
    if (t.Node(ticketpaths::kAnyRegIDFirst)) t.sActRegID = t.Trimmed(ticketpaths::kAnyRegIDFirst);
    // Every path below looks up headers or requests by registration number, so without one the
    // ticket is refused.
    if (t.sActRegID.empty()) {
        return Refuse(t.Url, fmt::format("{}не удалось узнать идентификатор ЕГАИС квитанции {}",
                                         kLog, t.Url));
    }
    // Each element is optional; a missing one leaves what Handle set, as for a confirmation's
    // CONFIRM_TICKET and its wt:IsConfirm result.
    if (t.Node(ticketpaths::kAnyOperationResultOperationName))
        t.sXmlOperationName = UpperAscii(t.Trimmed(ticketpaths::kAnyOperationResultOperationName));
    if (t.Node(ticketpaths::kAnyOperationResultOperationResult))
        t.sXmlOperationResult =
            UpperAscii(t.Trimmed(ticketpaths::kAnyOperationResultOperationResult));
    if (t.Node(ticketpaths::kAnyOperationResultOperationComment))
        t.sXmlOperationComment =
            UpperAscii(t.Trimmed(ticketpaths::kAnyOperationResultOperationComment));
    // The comment is upper-cased before shortening; UpperAscii leaves the Cyrillic texts searched
    // later unchanged.
    t.Comments = Shorten(t.sXmlOperationComment);

    // Routes in order: withdrawal of a write-off, then acts, then the waybill cases by operation
    // name, then counterparty tickets; the first that applies wins.
    if (t.XmlDocType == "REQUESTREPEALAWO" && t.sXmlOperationName == "UNCONFIRM")
        return RepealWriteOff(t, tx);
    if (!t.sActDescription.empty() && t.sXmlOperationName != "CONFIRM_TICKET")
        return ActTicket(t, tx);
    Logger().Debug("{}Тип операции={}", kLog, t.sXmlOperationName);
    const bool bWaybill = IsWaybillType(t.XmlDocType);
    // A waybill ticket without an operation name is the intermediate receipt carrying
    // tc:Conclusion.
    if (t.sXmlOperationName.empty() && bWaybill) return IntermediateWaybillTicket(t, tx);
    if (OneOf(t.sXmlOperationName, {"CONFIRM", "CONFIRM_TICKET"}) && bWaybill)
        return WaybillConfirmation(t, tx);
    if (OneOf(t.sXmlOperationName, {"UNCONFIRM", "PREPAREDTOCONFIRM"}) &&
        (bWaybill || OneOf(t.XmlDocType, {"ACTCHARGEON", "ACTCHARGEON_V2", "ACTWRITEOFF",
                                          "ACTWRITEOFF_V2", "ACTWRITEOFF_V3"})))
        return Unposting(t, tx);
    // Stored without changes; the comment goes only to the log.
    if (t.XmlDocType == "WAYBILLTICKET") {
        Logger().Debug(
            "{}Сохраняем и удаляем квитанцию от контрагента (WAYBILLTICKET)({}). Текст "
            "квитанции:{}",
            kLog, t.Url, t.sXmlOperationComment);
        return THandled::Stored;
    }
    // No rule applied: the ticket may answer a header whose transport id was lost.
    return RestoreReplyId(t, tx);
}

THandled TTicketReader::RepealWriteOff(TTicketState& t, TDbTransaction& tx) {
    // Any result other than ACCEPTED, including an empty one, counts as a rejection.
    const bool bAccepted = t.sXmlOperationResult == "ACCEPTED";
    const int iStatus = bAccepted ? docstatus::kActWithdrawn : docstatus::kRejected;
    t.Result = bAccepted ? 1 : -1;
    // The write-off act headers with this number are updated before their request is looked up by
    // the same number.
    UpdateByRegId(tx, iStatus, doctype::kWriteOffAct, t.sActRegID);
    t.iRequestID = FindRequestByRegId(tx, t.sActRegID, doctype::kWriteOffAct);
    WriteTicketReply(tx, t);
    Logger().Debug(
        "{}Сохраняем и удаляем квитанцию по отмене акта списания ({}). Текст квитанции:{}", kLog,
        t.Url, t.sXmlOperationComment);
    return THandled::Stored;
}

THandled TTicketReader::ActTicket(TTicketState& t, TDbTransaction& tx) {
    const std::string sAct = t.sActDescription;
    TXmlNode identity = t.Node(ticketpaths::kAnyIdentityFirst);
    if (!identity) {
        return Refuse(t.Url, fmt::format("{}не удалось узнать ID акта {} {}", kLog, sAct, t.Url));
    }
    // A numeric tc:Identity names the header's ID directly; an empty one falls back to
    // tc:TransportId.
    const std::string sIdentity = Trim(identity.text());
    if (!sIdentity.empty()) {
        if (!TryStrToInt64(sIdentity, t.iDocID)) {
            return Refuse(t.Url, fmt::format("{}{}{}{} - неправильный ID акта {} {}", kLog, Q,
                                             sIdentity, Q, sAct, t.Url));
        }
    } else {
        if (TXmlNode transportId = t.Node(ticketpaths::kAnyTransportIdFirst)) {
            const TVariant id = tx.Value(kActByReplyIdSql, {{"UID", transportId.text()}});
            // A null result leaves iDocID at -1, so the check below refuses the ticket.
            if (!id.IsNull()) t.iDocID = id.AsInt64();
        }
        if (t.iDocID < 1) {
            return Refuse(t.Url, fmt::format("{}неправильный ID акта {} {}", kLog, sAct, t.Url));
        }
    }
    TQuery& state = tx.Run(kActStateSql, {{"ID", t.iDocID}});
    if (state.Eof()) {
        return Refuse(t.Url, fmt::format("{}акт {} с ID={} не найден.", kLog, sAct, t.iDocID));
    }
    t.iDocType = int(state.Int64("UTM_DOC_TYPE").value_or(0));
    const std::optional<int64_t> currentStatus = state.Int64("STATUS");
    // An unmatched ticket has no replyId, so the act's own tc:TransportId is written to the header
    // instead.
    if (t.Uid.empty()) {
        TXmlNode transportId = t.Node(ticketpaths::kAnyTransportIdFirst);
        if (!transportId) {
            return Refuse(t.Url, fmt::format("{}не удалось узнать TransportID акта {} {}", kLog,
                                             sAct, t.Url));
        }
        t.Uid = transportId.text();
    }

    TVariant status;
    const std::string& result = t.sXmlOperationResult;
    // A CONFIRM operation is the final answer and sets the final status; other operations are the
    // receipt of the act.
    if (t.sXmlOperationName == "CONFIRM") {
        if (result == "ACCEPTED" || result == "REJECTED") {
            const bool bAccepted = result == "ACCEPTED";
            Logger().Debug("{}Результат операции={}{}{}: акт {}{}", kLog, Q, result, Q, t.Url,
                           (bAccepted ? " принят." : " отвергнут."));
            status = bAccepted ? docstatus::kAccepted : docstatus::kRejected;
            t.Result = bAccepted ? 1 : -1;
        } else {
            return Refuse(t.Url, fmt::format("{}Неизвестный результат операции {}{}{} по акту {}",
                                             kLog, Q, result, Q, t.Url));
        }
    } else {
        // An act already accepted or rejected keeps its status; this later receipt is stored
        // without any change or reply.
        if (currentStatus == docstatus::kAccepted || currentStatus == docstatus::kRejected) {
            Logger().Debug("{}Акт {} {} уже обработан.", kLog, sAct, t.Url);
            Logger().Debug("{}Сохраняем и удаляем квитанцию {}. Текст квитанции:{}", kLog, t.Url,
                           t.sXmlOperationComment);
            return THandled::Stored;
        }
        if (TXmlNode comments = t.Node(ticketpaths::kAnyCommentsFirst))
            t.sXmlOperationComment = comments.text();
        t.Comments = Shorten(t.sXmlOperationComment);
        TXmlNode conclusion = t.Node(ticketpaths::kAnyConclusionFirst);
        if (!conclusion) {
            return Refuse(t.Url, fmt::format("{}Не удалось найти тег <tc:Conclusion> акта {} {}",
                                             kLog, sAct, t.Url));
        }
        if (conclusion.text() == "Accepted") {
            Logger().Debug("{}Акт {} принят для обработки.", kLog, t.Url);
            if (currentStatus) status = *currentStatus;
            t.Result = 1;
        } else {
            Logger().Debug("{}Результат приема акта={}{}{}: акт {} отвергнут.", kLog, Q,
                           conclusion.text(), Q, t.Url);
            status = docstatus::kRejected;
            t.Result = -1;
        }
    }
    Logger().Debug("{}обновим документ с ID={}.", kLog, t.iDocID);
    Logger().Debug("Установим STATUS = {}, WB_REG_ID={}, UrlReplyID={}", status.AsString(),
                   t.sActRegID, t.Uid);
    TDocHeadUpdate act;
    if (!status.IsNull()) act.Status = status.AsInteger();
    // An empty registration number keeps the one the header holds.
    act.WbRegId = RegIdOrNull(t.sActRegID);
    act.UrlReplyId = t.Uid;
    // The act's date is set to now on every update made here.
    act.ActDateNow = true;
    act.Id = t.iDocID;
    UpdateDocHead(tx, act);
    Logger().Debug("{}Узнаем статус запроса.", kLog);
    // The request is found by header ID and the act's request type from the table in Handle.
    t.iRequestID =
        tx.Value(kActRequestSql, {{"DOC_ID", t.iDocID}, {"REQUEST_TYPE", t.iRequestType}})
            .AsInt64();
    Logger().Debug("{}Добавим ответ по тикету.", kLog);
    Logger().Debug("{}TYPE=16, ID={}, {}, Notes={}", kLog, t.iRequestID, t.Result, t.Comments);
    WriteTicketReply(tx, t);
    Logger().Debug("{}Сохраняем и удаляем квитанцию {}. Текст квитанции:{}", kLog, t.Url,
                   t.sXmlOperationComment);
    return THandled::Stored;
}

THandled TTicketReader::WaybillConfirmation(TTicketState& t, TDbTransaction& tx) {
    Logger().Debug("{}Тикет подтверждения накладной...", kLog);
    // Starts as a rejection; only an ACCEPTED result changes it.
    int iStatus = docstatus::kRejected;
    t.Result = 1;
    if (t.sXmlOperationResult == "ACCEPTED") {
        // The counterparty's confirmation (CONFIRM_TICKET) and EGAIS's own confirmation lead to
        // different statuses.
        iStatus = t.sXmlOperationName == "CONFIRM_TICKET" ? docstatus::kAccepted
                                                          : docstatus::kWaybillConfirmed;
    } else {
        t.Result = -1;
    }
    Logger().Debug("{}DocType={}, RegID={}", kLog, t.iDocType, t.sActRegID);
    // Outgoing waybills are tried first and incoming ones only when no request is found. If
    // neither has one, the incoming headers are updated and the reply is skipped with a logged
    // error.
    t.iDocType = doctype::kOutgoingWaybill;
    t.iRequestID = FindRequestByRegId(tx, t.sActRegID, t.iDocType);
    Logger().Debug("{}ID запроса ={}", kLog, t.iRequestID);
    if (t.iRequestID < 1) {
        t.iDocType = doctype::kIncomingWaybill;
        t.iRequestID = FindRequestByRegId(tx, t.sActRegID, t.iDocType);
    }
    Logger().Debug("{}Обновим статус документа на {}", kLog, iStatus);
    UpdateByRegId(tx, iStatus, t.iDocType, t.sActRegID);
    Logger().Debug("{}сохраним ответ ЕГАИС", kLog);
    WriteTicketReply(tx, t);
    Logger().Debug("{}Сохраняем и удаляем квитанцию о подтверждении ТТН ({}). Текст квитанции:{}",
                   kLog, t.Url, t.sXmlOperationComment);
    return THandled::Stored;
}

THandled TTicketReader::Unposting(TTicketState& t, TDbTransaction& tx) {
    Logger().Debug("{}Квитанция о распроведении...", kLog);
    const bool bWaybill = IsWaybillType(t.XmlDocType);
    int iStatus = bWaybill ? docstatus::kWaybillWithdrawn : docstatus::kActWithdrawn;
    t.Result = 1;
    if (t.sXmlOperationResult != "ACCEPTED") {
        iStatus = docstatus::kRejected;
        t.Result = -1;
    }
    // Waybills use kind 1, charge-on acts 2 and every other act 3, both for the update and for the
    // request lookup.
    t.iDocType = bWaybill ? 1 : OneOf(t.XmlDocType, {"ACTCHARGEON", "ACTCHARGEON_V2"}) ? 2 : 3;
    // A waybill whose comment says it is already registered keeps its status, but the reply is
    // still written.
    if (!(bWaybill && Contains(t.Comments, "уже зарегистрирован")))
        UpdateByRegId(tx, iStatus, t.iDocType, t.sActRegID);
    t.iRequestID = FindRequestByRegId(tx, t.sActRegID, t.iDocType);
    WriteTicketReply(tx, t);
    Logger().Debug(
        "{}Сохраняем и удаляем квитанцию о распроведении документа ({}). Текст квитанции:{}", kLog,
        t.Url, t.sXmlOperationComment);
    return THandled::Stored;
}

THandled TTicketReader::RestoreReplyId(TTicketState& t, TDbTransaction& tx) {
    TQuery& q = tx.Run(kLostReplyIdSql, {{"WB_REG_ID", t.sActRegID},
                                         {"INCOMING", doctype::kIncomingWaybill},
                                         {"OUTGOING", doctype::kOutgoingWaybill},
                                         {"CHARGE_ON", doctype::kChargeOnAct},
                                         {"WRITE_OFF", doctype::kWriteOffAct}});
    // No header lost its transport id, so the ticket stays in the UTM for a later run.
    if (q.Eof()) return THandled::Kept;  // nothing to restore: the ticket stays
    const int64_t iStatus = q.Int64("STATUS").value_or(0);
    t.iDocID = q.Int64("ID").value_or(0);
    t.iDocType = int(q.Int64("UTM_DOC_TYPE").value_or(0));
    // Only these two waybill versions take the shortcut below and get the waybill's sent status.
    const bool bWaybill = OneOf(t.XmlDocType, {"WAYBILL", "WAYBILL_V2"});
    if (bWaybill && t.iDocType == doctype::kOutgoingWaybill &&
        iStatus == docstatus::kWaybillRegistered) {
        Logger().Debug(
            "{}Накладная по квитанции {} уже зафиксирована в ЕГАИС. Сохраняем и удаляем квитанцию",
            kLog, t.Url);
        return THandled::Stored;
    }
    // Statuses compare as numbers here: a header at kAccepted or beyond is left alone and the
    // ticket kept.
    if (iStatus >= docstatus::kAccepted) return THandled::Kept;
    Logger().Debug("{}Восстановим URL_REPLY_ID квитанции {}", kLog, t.Url);
    TDocHeadUpdate restore;
    // Puts the header back to its sent status with the ticket's replyId, so a later ticket with
    // that id reaches Matched.
    restore.Status = bWaybill ? docstatus::kWaybillSent : docstatus::kActSent;
    restore.UrlReplyId = t.Uid;
    restore.Id = t.iDocID;
    UpdateDocHead(tx, restore);
    Logger().Debug("{}Восстановлен URL_REPLY_ID квитанции {}", kLog, t.Url);
    // The ticket stays: the answer that follows it finds the restored reply id.
    return THandled::Noted;
}

THandled TTicketReader::IntermediateWaybillTicket(TTicketState& t, TDbTransaction& tx) {
    TXmlNode comments = t.Node(ticketpaths::kAnyCommentsFirst);
    // The comment is optional here; a missing one gives an empty reply text.
    t.sXmlOperationComment = comments ? comments.text() : std::string();
    t.Comments = Shorten(t.sXmlOperationComment);
    TXmlNode conclusion = t.Node(ticketpaths::kAnyConclusionFirst);
    if (!conclusion) {
        return Refuse(
            t.Url, fmt::format("{}Не удалось найти тег <tc:Conclusion> накладной {}", kLog, t.Url));
    }
    // Exact text comparison. On acceptance nothing is written: the ticket is only stored.
    if (conclusion.text() == "Accepted") {
        t.Result = 1;
        Logger().Debug("{}Накладная {} принята для обработки.", kLog, t.Url);
    } else {
        t.Result = -1;
        Logger().Debug("{}Результат приема накладной={}{}({}).", kLog, Q, conclusion.text(),
                       t.sXmlOperationComment);
        t.iDocType = doctype::kOutgoingWaybill;
        // With the setting on, a rejection for a repeated sending leaves the outgoing waybill's
        // status alone; the rejection reply is written either way.
        const bool bDoubleSend = IgnoreDoubleSend() &&
                                 Contains(t.Comments, "Накладная с номером") &&
                                 Contains(t.Comments, "уже зарегистрирована в системе");
        if (!bDoubleSend) UpdateByRegId(tx, docstatus::kRejected, t.iDocType, t.sActRegID);
        t.iRequestID = FindRequestByRegId(tx, t.sActRegID, t.iDocType);
        WriteTicketReply(tx, t);
    }
    Logger().Debug("{}Сохраняем и удаляем промежуточную квитанцию по ТТН ({}). Текст квитанции:{}",
                   kLog, t.Url, t.sXmlOperationComment);
    return THandled::Stored;
}

THandled TTicketReader::Matched(TTicketState& t, const TSentHead& sent, TDbTransaction& tx) {
    const bool bWaybillAct = IsWaybillActType(t.XmlDocType);
    // A registered incoming waybill takes no more tickets, except those for its acts.
    if (sent.UtmDocType == doctype::kIncomingWaybill &&
        sent.Status == docstatus::kWaybillRegistered && !bWaybillAct) {
        Logger().Debug("{}Удалим тикет {}. Накладная для тикета уже подтверждена.", kLog, t.Url);
        return THandled::Stored;
    }
    // A missing element throws EQorJobException, which OnError turns into skipping this ticket
    // rather than ending the run.
    if (!t.Node(ticketpaths::kAnyTicketFirst)) throw EQorJobException("Invalid xml node");
    // Returns the element's raw text or throws with the given message, so each required element is
    // checked where it is read.
    auto text = [&](const char* sXPath, const char* sMissing) {
        TXmlNode n = t.Node(sXPath);
        if (!n) throw EQorJobException(sMissing);
        return n.text();
    };
    // Tickets for waybills of versions 3 and 4 (the versions this service sends) are read
    // as those of version 2: without their result every one of them would count as a
    // rejection.
    if (bWaybillAct) {
        // A ticket for a waybill act comes in two layouts: with tc:OperationName its result is in
        // tc:OperationResult, otherwise in tc:Result with tc:Conclusion.
        if (TXmlNode name = t.Node(ticketpaths::kAnyOperationName)) {
            Logger().Debug("{}tc:OperationName={}", kLog, name.text());
            t.ResultString = text(ticketpaths::kAnyOperationResultOperationResult,
                                  "Не найден тег tc:OperationResult/tc:OperationResult");
            t.Comments =
                text(ticketpaths::kAnyOperationComment, "Не найден тег tc:OperationComment");
        } else {
            // Only the presence of tc:Result is required; its text is not used.
            text(ticketpaths::kAnyResultFirst, "Invalid xml node");
            t.ResultString = text(ticketpaths::kAnyConclusionFirst, "Invalid xml node");
            t.Comments = text(ticketpaths::kAnyCommentsFirst, "Invalid xml node");
        }
    } else if (OneOf(t.XmlDocType,
                     {"WAYBILL", "WAYBILL_V2", "WAYBILL_V3", "WAYBILL_V4", "ACTCHARGEON",
                      "ACTCHARGEON_V2", "ACTWRITEOFF", "ACTWRITEOFF_V2", "ACTWRITEOFF_V3",
                      "REQUESTREPEALAWO", "ACTFIXBARCODE", "ACTUNFIXBARCODE"})) {
        // An EGAIS server receipt that accepts the document is stored without a status change; a
        // rejecting one may still be replaced by an operation result below.
        if (t.Node(ticketpaths::kAnyResultFirst)) {
            t.ResultString = UpperAscii(text(ticketpaths::kAnyConclusionFirst, "Invalid xml node"));
            t.Comments = text(ticketpaths::kAnyCommentsFirst, "Invalid xml node");
            if (t.ResultString == "ACCEPTED") {
                Logger().Debug("{}Удалим квитанцию о получении документа сервером ЕГАИС: {}", kLog,
                               t.Url);
                return THandled::Stored;
            }
        }
        if (TXmlNode result = t.Node(ticketpaths::kAnyTicketOperationResultOperationResultFirst)) {
            t.ResultString = UpperAscii(result.text());
            t.Comments = text(ticketpaths::kAnyTicketOperationResultOperationCommentFirst,
                              "Invalid xml node");
        }
    }
    // Any other text counts as a rejection, including an empty one when neither layout applied, as
    // for a type outside both lists.
    t.Result = UpperAscii(t.ResultString) == "ACCEPTED" ? 1 : -1;
    if (IgnoreDoubleSend() && Contains(t.Comments, "уже высылался акт")) t.Result = 0;

    bool bWithRegId = false;
    const bool bAct = OneOf(
        t.XmlDocType, {"ACTCHARGEON", "ACTCHARGEON_V2", "ACTWRITEOFF", "ACTWRITEOFF_V2",
                       "ACTWRITEOFFSHOP_V2", "ACTWRITEOFF_V3", "ACTFIXBARCODE", "ACTUNFIXBARCODE"});
    if (bAct) {
        if (TXmlNode regId = t.Node(ticketpaths::kAnyTicketRegIDFirst)) t.sActRegID = regId.text();
        Logger().Debug("{}Квитанция для акта. ЕГАИС идентификатор: {}", kLog, t.sActRegID);
        bWithRegId = true;
    } else {
        Logger().Debug("{}Квитанция для накладной.", kLog);
        TXmlNode regId = t.Node(ticketpaths::kAnyTicketRegIDFirst);
        if (regId && !regId.text().empty()) {
            t.sActRegID = regId.text();
            Logger().Debug("{}Квитанция для накладной. ЕГАИС идентификатор: {}", kLog, t.sActRegID);
            bWithRegId = true;
        }
    }
    const int iCurrent = sent.Status;
    Logger().Debug("{}текущий статус документа = {}", kLog, iCurrent);
    // A ticket moves the state one step: forward when it accepts, back when it rejects.
    int iStatus = iCurrent + t.Result;
    // Acceptance of a waybill act or a first-version waybill sent or already accepted lands on
    // kAccepted rather than one step further.
    if ((bWaybillAct || t.XmlDocType == "WAYBILL") && t.Result == 1 &&
        (iCurrent == docstatus::kActSent || iCurrent == docstatus::kAccepted))
        iStatus = docstatus::kAccepted;
    if (OneOf(t.XmlDocType,
              {"ACTWRITEOFF", "ACTWRITEOFF_V2", "ACTWRITEOFFSHOP_V2", "ACTWRITEOFF_V3"}) &&
        t.Result == -1)
        iStatus = docstatus::kRejected;
    if (t.XmlDocType == "REQUESTREPEALAWO")
        iStatus = t.Result == -1 ? docstatus::kRejected : docstatus::kActWithdrawn;
    if (IgnoreDoubleSend() && t.Result == 0) t.Result = 1;
    Logger().Debug("{}Новый статус документа = {}", kLog, iStatus);
    TDocHeadUpdate matched;
    matched.Status = iStatus;
    // The registration number is written only when the ticket gave one; an empty one keeps the
    // stored number.
    if (bWithRegId) matched.WbRegId = RegIdOrNull(t.sActRegID);
    // Clearing the transport id means a later ticket with the same replyId no longer matches this
    // header, since SameReplyId never matches an empty id.
    matched.UrlReplyId = "";
    matched.Id = sent.Id;
    const TVariant updated = UpdateDocHead(tx, matched);
    // A null result means no header was changed, so the ticket is refused and stays.
    if (updated.IsNull()) {
        return Refuse(t.Url, fmt::format("{}ОШИБКА. Не удалось изменить статус документа.",
                                         kLog));  // rolled back: the ticket stays
    }
    Logger().Debug("{}Новый статус успешно установлен для ID={}", kLog, updated.AsString());
    t.Comments = Shorten(t.Comments);
    Logger().Debug("{}добавим ответ к запросу с ID={}", kLog, sent.Id);
    // Reply type 16 goes to the newest request that sent this header's document; sent.Id is the
    // header's ID, not a request's.
    tx.Run(kMatchedReplySql, {{"REPLY_TYPE", 16},
                              {"RESULT_CODE", t.Result},
                              {"ERROR_DESCRIPTION", t.Comments},
                              {"ID", sent.Id}});
    Logger().Debug("{}Квитанция успешно обработана. Отправляем на удаление {}", kLog, t.Url);
    return THandled::Stored;
}
