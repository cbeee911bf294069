/*
 * Sends warehouse and shop write-off acts, and repeal requests for registered write-off acts, all
 * through the one row. DocumentFor picks the kind and resource by request type. Only the repeal
 * overrides the row's header states: a sent repeal marks the header withdrawal-sent, and a failed
 * one takes an empty header state instead of kSendFailed.
 */
#include "uEgaisWriteOffActJob.h"

#include "uDocStatus.h"
#include "uLogger.h"
#include "uUtm.h"

namespace {

// Warehouse and shop acts that are sent set kActSent, and failed ones set kSendFailed.
constexpr TOutgoingJobRow kWriteOffRow{
    .ClassName = "TEgaisWriteOffActJob",
    .RequestTypes = {otWriteOff, otRepealWriteOff, otWriteOffShop},
    .DebugSwitch = "WriteOffActDebugSave",
    .Not200Text = "TEgaisWriteOffActJob: не удалось отправить запрос в УТМ",
    .Sent = {.Status = docstatus::kActSent},
    .Failed = {.Status = docstatus::kSendFailed},
    .Log = {.Started = "Запрос №{request}",
            .Built = "Отправляем XML для документа с ID={doc}",
            .Sent = "Успешно отправлен XML для документа с ID={doc}"},
};

}  // namespace

TEgaisWriteOffActJob::TEgaisWriteOffActJob() : TOutgoingRequestJob(kWriteOffRow) {}

TOutgoingDocument TEgaisWriteOffActJob::DocumentFor(const TRequestContext& ctx) {
    switch (ctx.RequestType) {
        case otRepealWriteOff: {
            Logger().Error(Prefix() + "Подготовим XML для ОТЗЫВА акта списания.");
            // Numbered by the request served, which names the act.
            TOutgoingDocument repeal{dtRepealActWriteOff, OutGoingDocsUrlEx("RequestRepealAWO"),
                                     "RequestRepealAWO", ctx.RequestId};
            // Replaces the row's kActSent for this document only.
            repeal.Sent = THeaderState{.Status = docstatus::kWithdrawalSent};
            // The act stays registered when its repeal fails: a status of 0 would let the
            // back office send the write-off once more.
            repeal.Failed = THeaderState{};
            return repeal;
        }
        case otWriteOffShop:
            Logger().Error(Prefix() +
                           "Подготовим XML для отправки акта списания из торгового зала.");
            return {dtWriteOffShopAct, OutGoingDocsUrlEx("ActWriteOffShop_v2"),
                    "ActWriteOffShop_v2"};
        // Any type other than the repeal and the shop write-off, otWriteOff included, gets the
        // warehouse act ActWriteOff_v3.
        default:
            Logger().Error(Prefix() + "Подготовим XML для отправки акта списания со склада.");
            return {dtWriteOffAct, OutGoingDocsUrlEx("ActWriteOff_v3"), "ActWriteOff_v3"};
    }
}
