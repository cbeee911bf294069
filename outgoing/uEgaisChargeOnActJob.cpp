/*
 * Sends the charge-on acts of the warehouse and of the shop through the shared request-queue job,
 * under one pace for the whole process. DoJob asks the pace first; when sending is allowed, it
 * calls ServeQueue and restarts the pace only when ServeQueue returns a positive count. For each
 * request, CheckHeader requires the act's header row. CheckRequest refuses a header that already
 * holds a URL_REPLY_ID. DocumentFor picks the document kind and UTM address by request type.
 */
#include "uEgaisChargeOnActJob.h"

#include "uCommon.h"
#include "uDocStatus.h"
#include "uLogger.h"
#include "uUtm.h"

namespace {

// The mark-fix acts (type 33) are the mark-code job's alone: an act of that type whose
// header holds a transport id would otherwise be refused here as sent already.
constexpr TOutgoingJobRow kChargeOnRow{
    .ClassName = "TEgaisChargeOnActJob",
    .RequestTypes = {otChargeOn, otChargeOnShop},
    .DebugSwitch = "ChargeOnActDebugSave",
    .Not200Text = "Не удалось отправить запрос.",
    .OptInNot200Text = "Не удалось отправить запрос opt/in",
    .Sent = {.Status = docstatus::kActSent},
    .Failed = {.Status = docstatus::kSendFailed},
    .FailedReplyType = otChargeOn,
    .OnePerRun = true,
    .Log = {.Started = "Запрос №{request}",
            .Header = "Обновим URL_REPLY_ID и STATUS для документа с ID={doc}",
            .Reply = "Добавим ответ на запрос отправки акта №{act}",
            .Done = "Успешно отправлен акт №{act}"},
};

}  // namespace

TChargeOnPace::TChargeOnPace(TClock clock) : FClock(std::move(clock)) {}

bool TChargeOnPace::MaySend() const {
    // Until the first send, FLastSent's 0 is no real moment, so the flag alone decides.
    if (!FAnySent.load()) return true;
    // FLastSent keeps the tick count of steady_clock; it is turned back into a time point on that
    // same clock.
    const auto last = std::chrono::steady_clock::time_point(
        std::chrono::steady_clock::duration(FLastSent.load()));
    // duration_cast truncates: 199.9 seconds counts as 199 and holds the act back, while 200.0
    // lets it through.
    return std::chrono::duration_cast<std::chrono::seconds>(FClock() - last) >= kInterval;
}

void TChargeOnPace::Sent() {
    // The time is stored before the flag, so a reader that sees FAnySent set also finds the
    // moment.
    FLastSent.store(FClock().time_since_epoch().count());
    FAnySent.store(true);
}

TChargeOnPace& TChargeOnPace::Process() {
    // A function-local static, built once on first use and shared by every job that takes the
    // default.
    static TChargeOnPace pace;
    return pace;
}

TEgaisChargeOnActJob::TEgaisChargeOnActJob(TChargeOnPace& pace)
    : TOutgoingRequestJob(kChargeOnRow), FPace(pace) {}

void TEgaisChargeOnActJob::DoJob() {
    Logger().Debug("TEgaisChargeOnActJob.DoJob ->");
    // A run held back by the pace leaves with its own "<=" trace and touches no request.
    if (!FPace.MaySend()) {
        Logger().Debug("TEgaisChargeOnActJob.DoJob <=");
        return;
    }
    // A run that sent nothing leaves the last moment as it was, so the next run may try at once.
    if (ServeQueue() > 0) FPace.Sent();
    Logger().Debug("TEgaisChargeOnActJob.DoJob <-");
}

TRequestDecision TEgaisChargeOnActJob::CheckHeader(TRequestContext& ctx) {
    if (!ctx.HeadRow->Eof()) return TRequestDecision::Send;
    Logger().Error(Prefix() + "Не найден документ для запроса №" + std::to_string(ctx.RequestId));
    return TRequestDecision::Skip;
}

TRequestDecision TEgaisChargeOnActJob::CheckRequest(TRequestContext& ctx) {
    // A URL_REPLY_ID that is empty after trimming means the act has not gone out yet. Otherwise
    // the request is refused and closed without a send.
    if (Trim(ctx.HeadRow->FieldByName("URL_REPLY_ID").AsString()).empty())
        return TRequestDecision::Send;
    Logger().Error(Prefix() + "Не будем повторно отправлять акт №" + ctx.ActNumber +
                   ", ID=" + std::to_string(ctx.DocId));
    Refuse(ctx, ctx.RequestType, "Документ уже отправлен. Ожидаем квитанцию от сервера ЕГАИС");
    return TRequestDecision::Closed;
}

TOutgoingDocument TEgaisChargeOnActJob::DocumentFor(const TRequestContext& ctx) {
    const std::string sAct = ctx.ActNumber + ", ID=" + std::to_string(ctx.DocId);
    // Only otChargeOnShop selects the shop act; any other request type gets the warehouse act.
    if (ctx.RequestType == otChargeOnShop) {
        Logger().Error(Prefix() + "Составляем XML для отправки акта постановки в торговый зал №" +
                       sAct);
        return {dtChargeOnShop, OutGoingDocsUrlEx("ActChargeOnShop_v2"), "ActChargeOnShop_v2"};
    }
    Logger().Error(Prefix() + "Составляем XML для отправки акта постановки на склад №" + sAct);
    return {dtChargeOnAct, OutGoingDocsUrlEx("ActChargeOn_v2"), "ActChargeOn_v2"};
}
