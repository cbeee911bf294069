/*
 * Sends Form A and Form B queries. The header the request names is locked and must exist.
 * CheckHeader leaves a request whose header is missing open for a later run. DocumentFor picks
 * QueryFormF1 or QueryFormF2 and numbers the document by the request's own ID.
 */
#include "uEgaisQueryFormABJob.h"

#include "uLogger.h"
#include "uUtm.h"

namespace {

// Requests belonging to another organisation are logged at debug level only.
constexpr TOutgoingJobRow kFormQueryRow{
    .ClassName = "TEgaisQueryFormABJob",
    .RequestTypes = {otGetFormA, otGetFormB},
    .OptInNot200Text = "Не удалось отправить запрос opt/in",
    .UidNotFoundText = "Uid не найден в ответе УТМ",
    .LogNotOurs = TLogLine::Debug,
    .Log = {.Started = "Запрос ID={request}",
            .Built = "Отправляем XML для документа с ID={doc}",
            .Sent = "Отправлен запрос справки с ID={request}"},
    .HeaderUse = THeaderUse::Locked,
    .RequestKeepsUid = true,
    .StepsAtDebug = true,
};

}  // namespace

TEgaisQueryFormABJob::TEgaisQueryFormABJob() : TOutgoingRequestJob(kFormQueryRow) {}

TRequestDecision TEgaisQueryFormABJob::CheckHeader(TRequestContext& ctx) {
    if (!ctx.HeadRow->Eof()) return TRequestDecision::Send;
    // Without its header the request cannot be told to be ours: it waits, and the
    // operator sees it on every run.
    Logger().Error(Prefix() + "Не найден документ для запроса №" + std::to_string(ctx.RequestId));
    return TRequestDecision::Skip;
}

TOutgoingDocument TEgaisQueryFormABJob::DocumentFor(const TRequestContext& ctx) {
    // Any request type other than otGetFormB is treated as a Form A query.
    const bool bFormB = ctx.RequestType == otGetFormB;
    const char* sResource = bFormB ? "QueryFormF2" : "QueryFormF1";
    return {bFormB ? dtQueryFormB : dtQueryFormA, OutGoingDocsUrlEx(sResource), sResource,
            ctx.RequestId};
}
