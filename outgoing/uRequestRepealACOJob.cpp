/*
 * Builds the EGAIS request to repeal a registered waybill or charge-on act for one queued request,
 * on top of the shared outgoing-request job configured by kRepealRow. CheckHeader and CheckRequest
 * decide from the header row in the context whether the request is sent or skipped. DocumentFor
 * names the XML to build, numbered by the request.
 */
#include "uRequestRepealACOJob.h"

#include "uDocStatus.h"
#include "uLogger.h"
#include "uUtm.h"

namespace {

// A failed repeal leaves the registered document's state as it was.
constexpr TOutgoingJobRow kRepealRow{
    .ClassName = "TRequestRepealACOJob",
    .RequestTypes = {otRepeal},
    .Sent = {.Status = docstatus::kWithdrawalSent, .QorState = ssSUCCESS},
    .SentReplyType = otRepeal,
    .Failed = {},
    .FailedReplyType = otRepeal,
    .LogNotOurs = TLogLine::Debug,
    .NoRequestText = "Нет возможности обработать запрос в данный момент.",
    .Log = {.Started = "Запрос ID={request}",
            .Built = "Отправляем XML для документа с ID={doc}",
            .LinkFound = "XML запрос успешно отправлен."},
};

int DocKind(const TRequestContext& ctx) {
    // -1 when the column yields no value, which CheckRequest then skips.
    return int(ctx.HeadRow->Int64("UTM_DOC_TYPE").value_or(-1));
}

}  // namespace

TRequestRepealACOJob::TRequestRepealACOJob() : TOutgoingRequestJob(kRepealRow) {}

TRequestDecision TRequestRepealACOJob::CheckHeader(TRequestContext& ctx) {
    const std::string sRequestId = std::to_string(ctx.RequestId);
    Logger().Error(Prefix() + "Запрос №" + sRequestId + " на отзыв акта с ID " +
                   std::to_string(ctx.DocId));
    // Sends only when the header query found a row; otherwise the request is logged and skipped.
    if (!ctx.HeadRow->Eof()) return TRequestDecision::Send;
    Logger().Error(Prefix() + "Не найден документ для запроса №" + sRequestId);
    return TRequestDecision::Skip;
}

TRequestDecision TRequestRepealACOJob::CheckRequest(TRequestContext& ctx) {
    if (ctx.HeadRow->FieldByName("WB_REG_ID").IsNull()) {
        // EGAIS has not registered the document (yet): asked again on every run.
        Logger().Error(Prefix() + "Нет идентификатора ЕГАИС. Пропускаем запрос №" +
                       std::to_string(ctx.RequestId));
        return TRequestDecision::Skip;
    }
    const int iKind = DocKind(ctx);
    // Only kinds 0 and 2 are built; any other kind, including -1, is logged and skipped.
    if (iKind == 0 || iKind == 2) return TRequestDecision::Send;
    Logger().Error(Prefix() + "Не удалось составить XML для документа №" +
                   std::to_string(ctx.DocId));
    return TRequestDecision::Skip;
}

TOutgoingDocument TRequestRepealACOJob::DocumentFor(const TRequestContext& ctx) {
    // The repeal is numbered by the request served, which names its document.
    if (DocKind(ctx) == 2)
        return {dwRepealActChargeOn, OutGoingDocsUrlEx("RequestRepealACO"), "RequestRepealACO.xml",
                ctx.RequestId};
    // Every kind other than 2 falls to the waybill repeal, so kind 0 lands here.
    return {dwRepealWaybillAct, OutGoingDocsUrlEx("RequestRepealWB"), "RequestRepealWB.xml",
            ctx.RequestId};
}
