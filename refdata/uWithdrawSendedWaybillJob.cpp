/*
 * Serves the queue of waybill withdrawal requests through the TOutgoingRequestJob hooks, then
 * archives the waybill histories the UTM holds. DoJob always does these two steps in that order.
 * For each request, RequestStarted fixes the protocol version and CheckHeader and CheckRequest
 * decide whether to skip, close or send it. DocumentFor then builds a reception act of that
 * version.
 */
#include "uWithdrawSendedWaybillJob.h"

#include "uCommon.h"
#include "uDocStatus.h"
#include "uHttpClient.h"
#include "uIncomingReader.h"
#include "uLogger.h"
#include "uTtnHistoryReader.h"
#include "uUtm.h"
#include "uXml.h"

namespace {

// Configures the base queue job: a sent request marks the document kWithdrawalSent with ssSUCCESS
// and expects an otSendAct reply, and a failed one leaves it at kWaybillSent.
constexpr TOutgoingJobRow kWithdrawalRow{
    .ClassName = "TWithdrawSendedWaybillJob",
    .Prefix = "TWithdrawSenderWaybillJob: ",
    .RequestTypes = {otWithdrawTtn},
    .DebugSwitch = "OutGoingActsDebugSave",
    .AlreadyDoneText = "Запрос на отзыв ТТН уже выполнен.",
    .Sent = {.Status = docstatus::kWithdrawalSent, .QorState = ssSUCCESS},
    .SentReplyType = otSendAct,
    .Failed = {.Status = docstatus::kWaybillSent},
    .LogNotOurs = TLogLine::Error,
    .Log = {.Started = "Запрос ID={request}", .Built = "Отправляем XML для документа с ID={doc}"},
};

}  // namespace

TWithdrawSendedWaybillJob::TWithdrawSendedWaybillJob() : TOutgoingRequestJob(kWithdrawalRow) {}

int TWithdrawSendedWaybillJob::WithdrawalVersion(const std::optional<std::string>& sDefault,
                                                 const TVariant& DocVersion) {
    // For example, a setting of "2" gives 2 whatever the waybill says; a missing setting compares
    // unequal to "2" and falls through. A NULL document version then gives 1, version 3 gives 2,
    // and version 1 gives 1.
    if (sDefault == "2") return 2;
    return !DocVersion.IsNull() && DocVersion.AsInteger() > 1 ? 2 : 1;
}

void TWithdrawSendedWaybillJob::DoJob() {
    Logger().Debug("TWithdrawSendedWaybillJob.DoJob ->");
    ServeQueue();
    CollectHistories();
    Logger().Debug("TWithdrawSendedWaybillJob.DoJob <-");
}

void TWithdrawSendedWaybillJob::RequestStarted(TRequestContext& ctx) {
    ctx.Version =
        WithdrawalVersion(GetSettingProperty("DefaultProtocolVersion"), ctx.DocProtocolVersion);
}

TRequestDecision TWithdrawSendedWaybillJob::CheckHeader(TRequestContext& ctx) {
    const std::string sRequestId = std::to_string(ctx.RequestId);
    Logger().Error(Prefix() + "Запрос №" + sRequestId + " на отзыв накладной с ID " +
                   std::to_string(ctx.DocId));
    // No head row means the request's document was not found; the request is skipped, and no
    // refusal is written for it.
    if (ctx.HeadRow->Eof()) {
        Logger().Error(Prefix() + "Не найден документ для запроса №" + sRequestId);
        return TRequestDecision::Skip;
    }
    // A NULL status is refused and the request closed, so it is not tried again on later runs.
    if (ctx.HeadRow->FieldByName("STATUS").IsNull()) {
        const std::string sText = "Статус документа не позволяет отзывать его.";
        Refuse(ctx, otWithdrawTtn, sText);
        Logger().Error(Prefix() + sText);
        return TRequestDecision::Closed;
    }
    return TRequestDecision::Send;
}

TRequestDecision TWithdrawSendedWaybillJob::CheckRequest(TRequestContext& ctx) {
    if (ctx.HeadRow->FieldByName("WB_REG_ID").IsNull()) {
        // EGAIS has not registered the waybill (yet): asked again on every run.
        Logger().Error(Prefix() + "Нет идентификатора ЕГАИС. Пропускаем запрос №" +
                       std::to_string(ctx.RequestId));
        return TRequestDecision::Skip;
    }
    return TRequestDecision::Send;
}

TOutgoingDocument TWithdrawSendedWaybillJob::DocumentFor(const TRequestContext& ctx) {
    // ctx.Version was set by RequestStarted before the checks ran.
    return ReceptionActDocument(ctx.Version);
}

void TWithdrawSendedWaybillJob::CollectHistories() {
    // Raises EQorJobAbort if serving the queue has already used up the run's time limit, so the
    // UTM is not read in that case.
    CheckForAbort();
    // At debug level, as every reader's: a quiet UTM is no news for the operator, and
    // at error level the line filled the log once per cycle.
    const std::optional<TIncomingList> list = TIncomingList::News(
        dtUtmNewsMoment, {"TWithdrawSendedWaybillJob: Нет новых документов. Завершаем работу.",
                          "Не удалось прочитать входящие документы УТМ"});
    // Without a list there is nothing to read this run.
    if (!list) return;
    // The reader is built on this job and lives only for this one list.
    TTtnHistoryReader(*this).ReadFrom(*list);
}
