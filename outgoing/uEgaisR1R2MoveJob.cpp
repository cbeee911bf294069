/*
 * Sends transfers between the warehouse and shop registers. CheckHeader logs a request whose
 * document header is missing and skips it, so it stays queued. DocumentFor chooses the transfer
 * kind by request type. On success the header gets kActSent and a reply of type otChargeOn is
 * added; on failure the header is left as it was.
 */
#include "uEgaisR1R2MoveJob.h"

#include "uDocStatus.h"
#include "uLogger.h"
#include "uUtm.h"

namespace {

// The header of a sent transfer keeps "_" before its transport id, and a failed one is
// left as it was.
constexpr TOutgoingJobRow kMoveRow{
    .ClassName = "TEgaisR1R2MoveJob",
    .RequestTypes = {otTransferFromShop, otTransferToShop},
    .DebugSwitch = "MovingR1R2DebugSave",
    .Not200Text = "Не удалось отправить запрос.",
    .OptInNot200Text = "Не удалось отправить запрос opt/in",
    .Sent = {.Status = docstatus::kActSent},
    .SentReplyType = otChargeOn,
    .SentUidPrefix = "_",
    .FailureUpdatesHeader = false,
    .Log = {.Started = "Запрос ID={request}",
            .Built = "Отправляем XML для документа с ID={doc}",
            .LinkFound = "Успешно отправлен акт №{act}, ID={doc}, URL={link}, ReplyID={uid}",
            .Header = "Обновим URL_REPLY_ID и STATUS для документа с ID={doc}",
            .Reply = "Добавим ответ на запрос отправки акта №{act}",
            .Done = "Запрос №{request} обработан."},
};

}  // namespace

TEgaisR1R2MoveJob::TEgaisR1R2MoveJob() : TOutgoingRequestJob(kMoveRow) {}

TRequestDecision TEgaisR1R2MoveJob::CheckHeader(TRequestContext& ctx) {
    // Eof means the head query found no row for the request's document.
    if (!ctx.HeadRow->Eof()) return TRequestDecision::Send;
    Logger().Error(Prefix() + "Не найден документ для запроса №" + std::to_string(ctx.RequestId));
    return TRequestDecision::Skip;
}

TOutgoingDocument TEgaisR1R2MoveJob::DocumentFor(const TRequestContext& ctx) {
    // Only otTransferFromShop goes from the shop. Every other type, otTransferToShop included,
    // builds the transfer to the shop.
    if (ctx.RequestType == otTransferFromShop)
        return {dtTransferFromShop, OutGoingDocsUrlEx("TransferFromShop"), "TransferFromShop"};
    return {dtTransferToShop, OutGoingDocsUrlEx("TransferToShop"), "TransferToShop"};
}
