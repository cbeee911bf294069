#include "uRequestQueue.h"

#include <fmt/format.h>

#include <optional>
#include <set>

#include "uCommon.h"
#include "uEgaisXml.h"
#include "uHttpClient.h"
#include "uLogger.h"
#include "uSchemaRefusal.h"
#include "uSendJournal.h"
#include "uUtm.h"
#include "uUtmList.h"

namespace {

// The open requests of up to eight types, oldest first; the job's types fill the slots.
// A request posted before and never closed comes first, whatever its age: while its
// outcome is unknown, nothing else is posted to its address (see ServeQueue).
const char* const kSelectRequests = R"sql(
    SELECT
        R.ID,
        R.EGAIS_DOC_ID,
        R.REQUEST_TYPE,
        R.REQUEST_DATA,
        R.FSRAR_ID,
        rh.PROTOCOL_VERSION as DOC_PROTOCOL_VERSION
    FROM s_egais_request R
      left outer join rg_egais_doc_head rh on rh.ID=R.EGAIS_DOC_ID
      left outer join S_EGAIS_SEND_JOURNAL J on J.REQUEST_ID=R.ID
    WHERE (COALESCE(COMPLETE_FLAG, 0) <> 1)
      AND (R.REQUEST_TYPE IN (:TYPE1, :TYPE2, :TYPE3, :TYPE4, :TYPE5, :TYPE6, :TYPE7, :TYPE8))
    ORDER BY IIF(J.REQUEST_ID IS NOT NULL AND J.CLOSED_AT IS NULL, 0, 1), R.LAST_MODIFIED, R.ID
)sql";
static_assert(TRequestTypes::kSlots == 8, "one parameter of kSelectRequests per slot");

// Requests closed as sent whose transport id was lost with the UTM's answer and has not
// been looked for in the UTM's list since, oldest first; a few per run.
const char* const kLostReplyIds = R"sql(
    SELECT FIRST 20 J.REQUEST_ID, J.URL, J.BODY_SHA256, R.EGAIS_DOC_ID, R.REQUEST_TYPE
    FROM S_EGAIS_SEND_JOURNAL J
      JOIN S_EGAIS_REQUEST R ON R.ID = J.REQUEST_ID
    WHERE J.REPLY_ID IS NULL
      AND J.ACCEPTED_AT IS NOT NULL
      AND J.CLOSED_AT IS NOT NULL
      AND (R.REQUEST_TYPE IN (:TYPE1, :TYPE2, :TYPE3, :TYPE4, :TYPE5, :TYPE6, :TYPE7, :TYPE8))
    ORDER BY J.POSTED_AT
)sql";

const char* const kLockRequest = R"sql(
    SELECT EGAIS_DOC_ID, COALESCE(COMPLETE_FLAG, 0) as COMPLETE_FLAG
    FROM S_EGAIS_REQUEST
    WHERE ID = :ID
    WITH LOCK
)sql";

const char* const kLockHeader = R"sql(
    SELECT *
    FROM RG_EGAIS_DOC_HEAD
    WHERE ID = :ID
    WITH LOCK
)sql";

const char* const kKeepRequestUid = R"sql(
    UPDATE S_EGAIS_REQUEST
    SET URL_REPLY_ID = :UID
    WHERE ID = :ID
)sql";

// The transport id found later replaces the mark of a lost one, and only that mark: a
// header or request that has moved on since keeps what it holds.
const char* const kFoundHeaderUid = R"sql(
    UPDATE RG_EGAIS_DOC_HEAD
    SET URL_REPLY_ID = :UID
    WHERE ID = :ID AND URL_REPLY_ID = :LOST
)sql";
const char* const kFoundRequestUid = R"sql(
    UPDATE S_EGAIS_REQUEST
    SET URL_REPLY_ID = :UID
    WHERE ID = :ID AND URL_REPLY_ID = :LOST
)sql";
const char* const kFoundReplyText = R"sql(
    UPDATE S_EGAIS_REPLY
    SET ERROR_DESCRIPTION = :TEXT
    WHERE REQUEST_ID = :ID AND REPLY_TYPE = :REPLY_TYPE AND ERROR_DESCRIPTION = :LOST
)sql";

constexpr const char* kLostUid = "UID_IS_EMPTY";
constexpr const char* kLostUidText = "Документ отправлен, но UID отправки не получен.";
std::string SentText(const std::string& uid) {
    return "Документ успешно отправлен на сервер ЕГАИС. UID=" + uid;
}

// The UTM may hold the request's document already and cannot say: the request stays open.
QOR_DECLARE_EXCEPTION(ESendOutcomeUnknown, Exception)

int ReplyType(int rowType, int requestType) {
    return rowType == kOwnType ? requestType : rowType;
}

}  // namespace

TOutgoingDocument ReceptionActDocument(int version) {
    static const TDocType kinds[] = {dtReceptionAct, dtReceptionActV2, dtReceptionActV3,
                                     dtReceptionActV4};
    const std::string suffix = version > 1 ? "_v" + std::to_string(version) : "";
    return {kinds[version - 1], OutGoingDocsUrl(true) + suffix, "WayBillAct" + suffix + ".xml"};
}

void TOutgoingRequestJob::UpdateHeader(TDbTransaction& tx, int64_t docId, const THeaderState& state,
                                       const TVariant& uid) {
    TDocHeadUpdate u;
    u.Status = state.Status;
    u.QorState = state.QorState;
    u.UrlReplyId = uid;
    u.Id = docId;
    UpdateDocHead(tx, u);
}

void TOutgoingRequestJob::Answer(TDbTransaction& tx, const TReply& reply) {
    WriteReply(tx, reply);
    CompleteRequest(tx, reply.RequestId, ResultOfReply(reply.ResultCode));
}

void TOutgoingRequestJob::ReleaseHeader(TRequestContext& ctx) {
    ctx.HeadRow = nullptr;
    if (ctx.Header) ctx.Header->Commit();
    ctx.Header.reset();
}

void TOutgoingRequestJob::Refuse(TRequestContext& ctx, int replyType, const std::string& text,
                                 const std::optional<THeaderState>& header) {
    if (header) {
        // The header is updated through the request's own transaction.
        ReleaseHeader(ctx);
        UpdateHeader(*ctx.Request, ctx.DocId, *header, TVariant());
    }
    Answer(*ctx.Request, {replyType, ctx.RequestId, 1, text});
    ctx.Request->Commit();
}

std::string TOutgoingRequestJob::Prefix() const {
    return FRow.Prefix.empty() ? std::string(FRow.ClassName) + ": " : std::string(FRow.Prefix);
}

void TOutgoingRequestJob::LogStep(std::string_view text, const TRequestContext& ctx) const {
    if (text.empty()) return;
    std::string line(text);
    const std::pair<const char*, std::string> values[] = {
        {"{request}", std::to_string(ctx.RequestId)},
        {"{doc}", std::to_string(ctx.DocId)},
        {"{act}", ctx.ActNumber},
        {"{uid}", ctx.Uid},
        {"{link}", ctx.Link},
    };
    for (const auto& [name, value] : values)
        for (size_t at = line.find(name); at != std::string::npos;
             at = line.find(name, at + value.size()))
            line.replace(at, std::char_traits<char>::length(name), value);
    if (FRow.StepsAtDebug)
        Logger().Debug(Prefix() + line);
    else
        Logger().Error(Prefix() + line);
}

void TOutgoingRequestJob::RequestStarted(TRequestContext&) {}

TRequestDecision TOutgoingRequestJob::CheckHeader(TRequestContext&) {
    return TRequestDecision::Send;
}

TRequestDecision TOutgoingRequestJob::CheckRequest(TRequestContext&) {
    return TRequestDecision::Send;
}

void TOutgoingRequestJob::DocumentBuilt(const TRequestContext&) {}

void TOutgoingRequestJob::RequestClosed(TRequestContext&) {}

TQueryPtr TOutgoingRequestJob::SelectRequests(const char* sql) {
    const TRequestTypes& types = FRow.RequestTypes;
    TQueryPtr q = NewQuery(TTxMode::Long);
    q->SetSQL(sql);
    for (size_t i = 0; i < TRequestTypes::kSlots; ++i)
        q->SetParam("TYPE" + std::to_string(i + 1), types.Slot(i));
    q->ExecQuery();
    return q;
}

void TOutgoingRequestJob::DoJob() {
    Logger().Debug("{}.DoJob ->", std::string(FRow.ClassName));
    ServeQueue();
    Logger().Debug("{}.DoJob <-", std::string(FRow.ClassName));
}

int TOutgoingRequestJob::ServeQueue() {
    CheckForAbort();
    if (FRow.RequestTypes.size() == 0) return 0;
    // The addresses of documents whose outcome, or transport id, this run could not
    // learn: nothing more is posted there until a later run has learnt it, so that the
    // UTM's list still shows that document among the newest at its address.
    std::set<std::string> unsettled;
    FindLostReplyIds(unsettled);
    TQueryPtr rows = SelectRequests(kSelectRequests);
    int iSent = 0;
    for (; !rows->Eof() && !(FRow.OnePerRun && iSent > 0); rows->Next()) {
        TRequestContext ctx;
        ctx.RequestId = rows->FieldByName("ID").AsInt64();
        ctx.RequestType = rows->FieldByName("REQUEST_TYPE").AsInteger();
        ctx.RequestData = rows->FieldByName("REQUEST_DATA");
        ctx.RequestFsrarId = rows->FieldByName("FSRAR_ID");
        ctx.DocProtocolVersion = rows->FieldByName("DOC_PROTOCOL_VERSION");
        // The handler runs after the request's own queries are released, so that their
        // row locks are gone before a failure is recorded on the same rows.
        auto release = [&ctx] {
            ctx.HeadRow = nullptr;
            ctx.Header.reset();
            ctx.Request.reset();
        };
        try {
            ProcessRequest(ctx, unsettled);
        } catch (const EQorJobAbort&) {
            throw;
        } catch (const EDocumentBuilderException& e) {
            release();
            RecordFailure(ctx, e);
        } catch (const EQorJobException& e) {
            release();
            RecordFailure(ctx, e);
        } catch (const EHttpProtocolException& e) {
            release();
            RecordFailure(ctx, e);
        } catch (const std::exception& e) {
            release();
            Logger().Debug(FRow.ClassName, e);  // the request stays open for a later run
        }
        if (!ctx.UnsettledUrl.empty()) unsettled.insert(ctx.UnsettledUrl);
        // Counted once the UTM took the document, also when its closing failed after.
        if (ctx.Posted) ++iSent;
    }
    return iSent;
}

bool TOutgoingRequestJob::IsOurs(const TRequestContext& ctx) {
    if (!ctx.HeadRow || ctx.HeadRow->Eof()) return true;
    const TVariant owner = ctx.HeadRow->FieldByName("FSRAR_ID");
    return owner.IsNull() || owner.AsString() == GetSettingProperty("FSRAR_ID").value_or("");
}

void TOutgoingRequestJob::ProcessRequest(TRequestContext& ctx,
                                         const std::set<std::string>& unsettled) {
    LogStep(FRow.Log.Started, ctx);
    RequestStarted(ctx);
    ctx.Request = std::make_unique<TDbTransaction>();
    TQuery& request = ctx.Request->Run(kLockRequest, {{"ID", ctx.RequestId}});
    if (request.Eof()) throw EEmptyException(std::string(FRow.NoRequestText));
    // Another instance may have closed the request between our selection and our lock.
    if (request.FieldByName("COMPLETE_FLAG").AsInteger() > 0) {
        if (!FRow.AlreadyDoneText.empty()) throw EEmptyException(std::string(FRow.AlreadyDoneText));
        return;
    }

    CheckForAbort();
    TDocBuilder builder;
    ctx.DocId = request.Int64("EGAIS_DOC_ID").value_or(-1);
    request.Close();
    if (FRow.HeaderUse != THeaderUse::None) {
        ctx.Header = std::make_unique<TDbTransaction>();
        ctx.HeadRow = &ctx.Header->Run(kLockHeader, {{"ID", ctx.DocId}});
        if (!ctx.HeadRow->Eof()) ctx.ActNumber = ctx.HeadRow->FieldByName("ACT_NUMBER").AsString();
    }
    const bool bOurs = IsOurs(ctx);
    if (bOurs && ResumeFromJournal(ctx)) return;

    if (CheckHeader(ctx) != TRequestDecision::Send) return;
    if (!bOurs) {
        const std::string line =
            Prefix() + "Не наш FSRAR_ID. Пропускаем запрос №" + std::to_string(ctx.RequestId);
        if (FRow.LogNotOurs == TLogLine::Error) Logger().Error(line);
        if (FRow.LogNotOurs == TLogLine::Debug) Logger().Debug(line);
        return;  // another instance's document: the request stays open for it
    }
    if (CheckRequest(ctx) != TRequestDecision::Send) return;

    ctx.Document = DocumentFor(ctx);
    if (unsettled.count(ctx.Document.Url)) {
        Logger().Debug("{}Запрос №{} ждёт: не известен исход более ранней отправки на {}", Prefix(),
                       ctx.RequestId, ctx.Document.Url);
        return;
    }
    // The document is read in the header lock's transaction (the request's when the job
    // locks no header): one transaction per request for the lock and the build.
    TXmlDocument doc =
        builder.BuildDocumentFromDb(ctx.Document.DocType, ctx.Document.DataId.value_or(ctx.DocId),
                                    ctx.Header ? ctx.Header.get() : ctx.Request.get());
    ReleaseHeader(ctx);
    if (!FRow.DebugSwitch.empty() && GetSettingProperty(std::string(FRow.DebugSwitch)) == "1")
        DebugSaveXml(
            doc, ctx.Document.DebugName.empty() ? ctx.Document.FileName : ctx.Document.DebugName);
    LogStep(FRow.Log.Built, ctx);
    DocumentBuilt(ctx);

    Post(ctx, doc);
    CloseAsSent(ctx);
}

std::optional<std::string> TOutgoingRequestJob::EarlierAcceptance(TRequestContext& ctx) {
    std::optional<TSendJournalEntry> entry = FindSendEntry(*ctx.Request, ctx.RequestId);
    if (!entry || entry->Closed) return std::nullopt;
    if (entry->Accepted) return entry->ReplyId;
    // The run that posted ended before the UTM's answer was recorded: the UTM's own list
    // tells whether the document reached it. While the UTM cannot tell, the request stays
    // open: closing it as failed would invite the back office to send the document again.
    ctx.UnsettledUrl = entry->Url;
    std::optional<TPostedCopy> copy;
    try {
        copy = FindPostedCopy(Http(), *entry);
    } catch (const EQorJobAbort&) {
        throw;
    } catch (const std::exception& e) {
        Logger().Error(Prefix() + "Не удалось узнать у УТМ, принят ли документ запроса №" +
                       std::to_string(ctx.RequestId) + ", запрос остаётся открытым: " + e.what());
        throw ESendOutcomeUnknown(e.what());
    }
    if (copy) {
        RecordAccepted(ctx.RequestId, copy->ReplyId);
        ctx.UnsettledUrl.clear();
        return copy->ReplyId;
    }
    // No copy yet, but the post may still be on its way: a UTM that is slow to answer
    // lists the document only once it has taken it, and a second post now would be
    // registered as a second document.
    if (entry->AgeMs < int64_t(PostSettleTimeMs())) {
        const std::string line = "Документ запроса №" + std::to_string(ctx.RequestId) +
                                 " ещё может дойти до УТМ, запрос ждёт до повторной проверки";
        Logger().Error(Prefix() + line);
        throw ESendOutcomeUnknown(line);
    }
    ctx.UnsettledUrl.clear();
    return std::nullopt;
}

bool TOutgoingRequestJob::ResumeFromJournal(TRequestContext& ctx) {
    const std::optional<std::string> uid = EarlierAcceptance(ctx);
    if (!uid) return false;
    Logger().Error(Prefix() + "Документ запроса №" + std::to_string(ctx.RequestId) +
                   " уже принят УТМ, запрос закрывается без повторной отправки.");
    // The job's checks decide whether a document is to be sent and are passed over; what
    // the job writes when a sent one is closed (the header's state, the data's ID) comes
    // from the same choice as for a document sent now.
    try {
        ctx.Document = DocumentFor(ctx);
    } catch (const EQorJobAbort&) {
        throw;
    } catch (const std::exception& e) {
        Logger().Error(Prefix() + "Запрос №" + std::to_string(ctx.RequestId) +
                       " не закрыт, документ не определён, запрос остаётся открытым: " + e.what());
        throw ESendOutcomeUnknown(e.what());
    }
    ReleaseHeader(ctx);
    ctx.Posted = true;
    Accepted(ctx, *uid);
    CloseAsSent(ctx);
    return true;
}

void TOutgoingRequestJob::Accepted(TRequestContext& ctx, const std::string& uid) {
    ctx.Uid = uid.empty() ? kLostUid : uid;
    ctx.ResultText = uid.empty() ? kLostUidText : SentText(uid);
}

std::string TOutgoingRequestJob::TransportIdFromList(TRequestContext& ctx,
                                                     const std::string& body) {
    TSendJournalEntry entry;
    entry.Url = ctx.Document.Url;
    entry.BodySha256 = Sha256Hex(body);
    try {
        std::optional<TPostedCopy> copy = FindPostedCopy(Http(), entry);
        if (copy && !copy->ReplyId.empty()) {
            Logger().Error(fmt::format("{}UID отправки запроса №{} взят из списка УТМ: {}",
                                       Prefix(), ctx.RequestId, copy->ReplyId));
            return copy->ReplyId;
        }
    } catch (const EQorJobAbort&) {
        throw;
    } catch (const std::exception& e) {
        Logger().Error(Prefix() + "Список УТМ не прочитан: " + e.what());
    }
    // A later run looks again, before anything else is posted to the address.
    ctx.UnsettledUrl = ctx.Document.Url;
    return "";
}

void TOutgoingRequestJob::FindLostReplyIds(std::set<std::string>& unsettled) {
    TQueryPtr rows = SelectRequests(kLostReplyIds);
    for (; !rows->Eof(); rows->Next()) {
        CheckForAbort();
        TSendJournalEntry entry;
        entry.RequestId = rows->FieldByName("REQUEST_ID").AsInt64();
        entry.Url = rows->FieldByName("URL").AsString();
        entry.BodySha256 = rows->FieldByName("BODY_SHA256").AsString();
        std::optional<TPostedCopy> copy;
        try {
            copy = FindPostedCopy(Http(), entry);
        } catch (const EQorJobAbort&) {
            throw;
        } catch (const std::exception& e) {
            // The UTM cannot tell now; this and the other addresses wait for a later run.
            Logger().Error(Prefix() + "Список УТМ не прочитан: " + e.what());
            for (; !rows->Eof(); rows->Next())
                unsettled.insert(rows->FieldByName("URL").AsString());
            return;
        }
        const std::string uid = copy ? copy->ReplyId : "";
        TDbTransaction tx;
        RecordReplyIdFound(tx, entry.RequestId, uid);
        if (uid.empty()) {
            Logger().Error(fmt::format("{}UID отправки запроса №{} не найден в списке УТМ",
                                       Prefix(), entry.RequestId));
        } else {
            const TVariant lostUid = std::string(FRow.SentUidPrefix) + kLostUid;
            const TVariant foundUid = std::string(FRow.SentUidPrefix) + uid;
            if (FRow.HeaderUse == THeaderUse::Updated)
                tx.Run(kFoundHeaderUid, {{"UID", foundUid},
                                         {"ID", rows->FieldByName("EGAIS_DOC_ID")},
                                         {"LOST", lostUid}});
            if (FRow.RequestKeepsUid)
                tx.Run(kFoundRequestUid,
                       {{"UID", uid}, {"ID", entry.RequestId}, {"LOST", std::string(kLostUid)}});
            const int requestType = rows->FieldByName("REQUEST_TYPE").AsInteger();
            tx.Run(kFoundReplyText, {{"TEXT", SentText(uid)},
                                     {"ID", entry.RequestId},
                                     {"REPLY_TYPE", ReplyType(FRow.SentReplyType, requestType)},
                                     {"LOST", std::string(kLostUidText)}});
            bool already = false;
            SaveXmlToFs(copy->Body, copy->Url, already);
            Logger().Error(fmt::format("{}UID отправки запроса №{} восстановлен из списка УТМ: {}",
                                       Prefix(), entry.RequestId, uid));
        }
        tx.Commit();
    }
}

void TOutgoingRequestJob::Post(TRequestContext& ctx, const TXmlDocument& doc) {
    THttpClient& http = Http();
    const std::string body = doc.xml();
    // The UTM refuses what the regulator's schemas refuse: such a document is refused
    // here, with the row to mend, and never posted.
    CheckAgainstSchemas(body);
    RecordPosting(ctx.RequestId, DocTypeName(ctx.Document.DocType), ctx.Document.Url, body);
    std::string answer;
    try {
        answer = http.PostFile(ctx.Document.Url, "xml_file", ctx.Document.FileName, body,
                               "application/xml");
    } catch (const EHttpAnswerCut& e) {
        // The UTM said 200 and took the document; only its answer was lost. Posting it
        // again would register it twice, so it is closed as sent without its id.
        if (e.Status() != 200) throw;
        Logger().Error(Prefix() + "Ответ УТМ на отправку получен не полностью: " + e.what());
    } catch (const EHttpProtocolException& e) {
        throw EHttpProtocolException(e.ErrorCode(),
                                     UtmRefusalText(e.ErrorCode(), e.what(), e.ErrorMessage()),
                                     e.ErrorMessage());
    }
    if (http.ResponseCode() != 200) {
        if (FRow.Not200IsJobError) throw EQorJobException(std::string(FRow.Not200Text));
        throw EEmptyException(std::string(FRow.Not200Text));
    }
    ctx.Posted = true;

    // From here on the document is with the UTM: whatever the answer holds, the request
    // is closed as sent, so that it is never sent twice.
    std::string uid;
    try {
        TXmlNode url = LoadXmlFrom(answer).selectSingleNode("//url[1]");
        uid = url ? Trim(url.text()) : "";
        if (uid.empty()) throw EQorJobException(std::string(FRow.UidNotFoundText));
    } catch (const std::exception& e) {
        Logger().Error(Prefix() + "UID отправки не получен: " + e.what());
        uid.clear();
    }
    if (uid.empty()) uid = TransportIdFromList(ctx, body);
    RecordAccepted(ctx.RequestId, uid);
    Accepted(ctx, uid);
    if (uid.empty()) return;

    try {
        const std::string list = http.Get(OutGoingUrl());
        if (http.ResponseCode() != 200) throw EEmptyException(std::string(FRow.OptInNot200Text));
        std::optional<std::string> link;
        ForEachListedDocument(list, [&](const TListedDocument& d) {
            if (d.ReplyId == ctx.Uid) link = d.Url;
            return !link;
        });
        if (!link) throw EQorJobException(std::string(FRow.LinkNotFoundText));
        ctx.Link = *link;
        LogStep(FRow.Log.LinkFound, ctx);
        bool already = false;
        SaveXmlToFs(body, *link, already);  // the bytes posted, not a new serialization
    } catch (const std::exception& e) {
        Logger().Error(Prefix() + "Ссылка исходящего документа не получена: " + e.what());
        ctx.ResultText =
            "Документ отправлен, ссылка исходящего документиа не получена. UID=" + ctx.Uid;
    }
}

std::string TOutgoingRequestJob::SendUnrequested(TRequestContext& ctx) {
    {
        TDbTransaction tx;
        const std::optional<TSendJournalEntry> entry = FindSendEntry(tx, ctx.RequestId);
        if (entry && entry->Accepted && !entry->Closed && !entry->ReplyId.empty()) {
            Logger().Debug("{}документ {} уже принят УТМ, UID={}", Prefix(), ctx.Document.FileName,
                           entry->ReplyId);
            return entry->ReplyId;
        }
    }
    TDocBuilder builder;
    const TXmlDocument doc =
        builder.BuildDocumentFromDb(ctx.Document.DocType, ctx.Document.DataId.value_or(-1));
    try {
        Post(ctx, doc);
    } catch (const ESchemaRefusal& e) {
        // No request answers this post: the log is where its refusal is told.
        Logger().Error(Prefix() + "Документ " + ctx.Document.FileName +
                       " не отправлен: " + e.what());
        throw;
    }
    return ctx.Uid == kLostUid ? std::string() : ctx.Uid;
}

void TOutgoingRequestJob::CloseAsSent(TRequestContext& ctx) {
    const TRequestLog& log = FRow.Log;
    LogStep(log.Sent, ctx);
    if (FRow.HeaderUse == THeaderUse::Updated) {
        LogStep(log.Header, ctx);
        UpdateHeader(*ctx.Request, ctx.DocId, ctx.Document.Sent.value_or(FRow.Sent),
                     TVariant(std::string(FRow.SentUidPrefix) + ctx.Uid));
    }
    LogStep(log.Reply, ctx);
    WriteReply(*ctx.Request,
               {ReplyType(FRow.SentReplyType, ctx.RequestType), ctx.RequestId, 1, ctx.ResultText});
    LogStep(log.Complete, ctx);
    CompleteRequest(*ctx.Request, ctx.RequestId, TRequestResult::Sent);
    RecordClosed(*ctx.Request, ctx.RequestId);
    if (FRow.RequestKeepsUid)
        ctx.Request->Run(kKeepRequestUid, {{"UID", ctx.Uid}, {"ID", ctx.RequestId}});
    RequestClosed(ctx);
    ctx.Request->Commit();
    LogStep(log.Done, ctx);
}

void TOutgoingRequestJob::RecordFailure(const TRequestContext& ctx, const std::exception& e) {
    // The operator learns from the log why the document was not sent, not only the back
    // office from the reply.
    Logger().Error(Prefix() + "Запрос №" + std::to_string(ctx.RequestId) +
                   " закрыт как невыполненный: " + e.what());
    TDbTransaction tx;
    if (FRow.HeaderUse == THeaderUse::Updated && FRow.FailureUpdatesHeader)
        UpdateHeader(tx, ctx.DocId, ctx.Document.Failed.value_or(FRow.Failed),
                     FRow.FailedUid ? TVariant(std::string(*FRow.FailedUid)) : TVariant());
    Answer(tx, {ReplyType(FRow.FailedReplyType, ctx.RequestType), ctx.RequestId, -1, e.what()});
    RecordClosed(tx, ctx.RequestId);
    tx.Commit();
}
