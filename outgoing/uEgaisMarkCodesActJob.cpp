/*
 * Builds and sends the act that fixes excise marks on the organisation's register, or the act that
 * releases them. The row below gives the base job its two request types, its debug switch, its log
 * texts and the header statuses for success and failure. DocumentFor picks the document kind, the
 * outgoing-docs URL and the resource name from the request type.
 */
#include "uEgaisMarkCodesActJob.h"

#include "uDocStatus.h"
#include "uLogger.h"
#include "uUtm.h"

namespace {

constexpr TOutgoingJobRow kMarkCodesRow{
    .ClassName = "TEgaisMarkCodesActJob",
    .RequestTypes = {otFixMarks, otUnFixMarks},
    .DebugSwitch = "EgaisMarkCodesActDebugSave",
    .Not200Text = "TEgaisMarkCodesActJob: не удалось отправить запрос в УТМ",
    .Sent = {.Status = docstatus::kActSent},
    .Failed = {.Status = docstatus::kSendFailed},
    .Log = {.Started = "Запрос №{request}",
            .Built = "Отправляем XML для документа с ID={doc}",
            .Sent = "Успешно отправлен XML для документа с ID={doc}"},
};

}  // namespace

TEgaisMarkCodesActJob::TEgaisMarkCodesActJob() : TOutgoingRequestJob(kMarkCodesRow) {}

TOutgoingDocument TEgaisMarkCodesActJob::DocumentFor(const TRequestContext& ctx) {
    // Only otUnFixMarks gets the release act. Every other request type, otFixMarks included, falls
    // through to the fixation act.
    if (ctx.RequestType == otUnFixMarks) {
        Logger().Error(Prefix() + "Подготовим XML для отправки акта списания акцизных марок.");
        return {dtActUnFixBarCode, OutGoingDocsUrlEx("ActUnFixBarCode"), "ActUnFixBarCode"};
    }
    Logger().Error(Prefix() + "Подготовим XML для отправки акта фиксации акцизных марок.");
    return {dtActFixBarCode, OutGoingDocsUrlEx("ActFixBarCode"), "ActFixBarCode"};
}
