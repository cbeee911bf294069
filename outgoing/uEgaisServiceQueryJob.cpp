#include "uEgaisServiceQueryJob.h"

#include "uCommon.h"
#include "uUtm.h"

namespace {

// Service requests concern no document header: each is locked, checked for its
// organisation and closed on its own, and a failed one is closed with its reason so
// that it never holds up those queued behind it.
constexpr TOutgoingJobRow kServiceQueryRow{
    .ClassName = "TEgaisServiceQueryJob",
    .RequestTypes = {otResendTtn, otSetTtnVersion1, otSetTtnVersion2, otSetTtnVersion3,
                     otSetTtnVersion4},
    .DebugSwitch = "EgaisServiceQueryDebugSave",
    .Not200Text = "Не удалось отправить сервисный запрос в УТМ.",
    .Not200IsJobError = true,
    .UidNotFoundText = "Uid не найден в ответе УТМ",
    .Log = {.Built = "XML запрос сформирован..."},
    .HeaderUse = THeaderUse::None,
    .RequestKeepsUid = true,
    .LinkNotFoundText = "Не могу получить ссылку на исходящий документ.",
    .StepsAtDebug = true,
};

}  // namespace

TEgaisServiceQueryJob::TEgaisServiceQueryJob() : TOutgoingRequestJob(kServiceQueryRow) {}

int TEgaisServiceQueryJob::TTNVersionOf(int requestType) {
    switch (requestType) {
        case 30:
            return 1;
        case 31:
            return 2;
        case 32:
            return 3;
        case 37:
            return 4;
        default:
            return 0;
    }
}

TRequestDecision TEgaisServiceQueryJob::CheckRequest(TRequestContext& ctx) {
    const std::string sOwn = GetSettingProperty("FSRAR_ID").value_or("");
    // A resend belongs to the organisation the request names; a format setting to the
    // one it is for, our own when it names none. Another's stays open for its instance.
    std::string sFor =
        Trim((ctx.RequestType == otResendTtn ? ctx.RequestFsrarId : ctx.RequestData).AsString());
    if (ctx.RequestType != otResendTtn && sFor.empty()) sFor = sOwn;
    return sFor == sOwn ? TRequestDecision::Send : TRequestDecision::Skip;
}

TOutgoingDocument TEgaisServiceQueryJob::DocumentFor(const TRequestContext& ctx) {
    const bool bResend = ctx.RequestType == otResendTtn;
    const std::string sResource = bResend ? "QueryResendDoc" : "InfoVersionTTN";
    TOutgoingDocument document{bResend ? dtResendWaybill : dtSetTTNVersion,
                               OutGoingDocsUrlEx(sResource), sResource + ".xml",
                               bResend ? ctx.RequestId : TTNVersionOf(ctx.RequestType)};
    document.DebugName = sResource;  // the debug copy is named after the resource
    return document;
}
