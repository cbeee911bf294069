/*
 * Configures a request job for confirming or rejecting a partner's waybill act: on success the
 * document becomes accepted with QOR state success, and on failure it returns to waybill-received.
 */
#include "uOutgoingTTNTicketJob.h"

#include "uDocStatus.h"
#include "uUtm.h"

namespace {

constexpr TOutgoingJobRow kTicketRow{
    .ClassName = "TOutgoingTTNTicketJob",
    .RequestTypes = {otConfirmAct, otRejectAct},
    .Sent = {.Status = docstatus::kAccepted, .QorState = ssSUCCESS},
    .Failed = {.Status = docstatus::kWaybillReceived},
    .FailedReplyType = otSendAct,
    .Log = {.Header = "Обновляем статус документа с ID={doc}",
            .Reply = "Сохраняем ответ на запрос с ID={request}",
            .Complete = "Отмечаем запрос ID={request}, как выполненный."},
};

}  // namespace

TOutgoingTTNTicketJob::TOutgoingTTNTicketJob() : TOutgoingRequestJob(kTicketRow) {}

TOutgoingDocument TOutgoingTTNTicketJob::DocumentFor(const TRequestContext& ctx) {
    // Only otRejectAct gives dtRejectAct, and every other request type gives dtConfirmAct; both go
    // to the same WayBillTicket address.
    return {ctx.RequestType == otRejectAct ? dtRejectAct : dtConfirmAct,
            OutGoingDocsUrlEx("WayBillTicket"), "TTNConfirmTicket"};
}
