/*
 * Sends reception acts for incoming waybills. RequestStarted fixes the act's format version in the
 * context, taking the higher of the DefaultProtocolVersion setting and the document's own protocol
 * version. DocumentFor checks that version and asks ReceptionActDocument for it, and DocumentBuilt
 * logs the version and URL before posting. A failed act is closed like a successful one: it is
 * answered with an empty UID as a ticket reply, and its header returns to waybill-received.
 */
#include "uEgaisOutgoingActJob.h"

#include <algorithm>

#include "uCommon.h"
#include "uDocStatus.h"
#include "uLogger.h"

namespace {

// A failed act is answered as its ticket would be.
constexpr TOutgoingJobRow kActRow{
    .ClassName = "TEgaisOutgoingActJob",
    .RequestTypes = {otSendAct},
    .DebugSwitch = "OutGoingActsDebugSave",
    .Sent = {.QorState = ssSUCCESS},
    .Failed = {.Status = docstatus::kWaybillReceived, .QorState = ssSUCCESS},
    .FailedUid = "",
    .FailedReplyType = otGetTicket,
    .Log = {.Started = "Запрос №{request}",
            .Built = "XML запрос сформирован...",
            .LinkFound = "XML запрос успешно отправлен.",
            .Sent = "XML запроса №{request} успешно отправлен.",
            .Header = "Запомним UID запроса №{request}: {uid}.",
            .Reply = "Добавим ответ на запроса №{request}.",
            .Complete = "Отметим запрос №{request} как выполненный.",
            .Done = "Обработка запроса №{request} успешно завершена."},
};

// Only the settings "2" and "3" raise the default. An absent setting, or any other value such as
// "4", gives 1.
int DefaultVersion(const std::optional<std::string>& sDefault) {
    return sDefault == "2" ? 2 : sDefault == "3" ? 3 : 1;
}

// A document with no stored version counts as version 1.
int DocumentVersion(const TVariant& DocVersion) {
    return DocVersion.IsNull() ? 1 : DocVersion.AsInteger();
}

}  // namespace

TEgaisOutgoingActJob::TEgaisOutgoingActJob() : TOutgoingRequestJob(kActRow) {}

// For example, setting "2" with a document version of 3 gives 3, and setting "3" with a null
// document version gives 3. A stored version below 1 is always outweighed by the default, which is
// at least 1.
int TEgaisOutgoingActJob::ActVersion(const std::optional<std::string>& sDefault,
                                     const TVariant& DocVersion) {
    return std::max(DefaultVersion(sDefault), DocumentVersion(DocVersion));
}

void TEgaisOutgoingActJob::RequestStarted(TRequestContext& ctx) {
    const auto sDefault = GetSettingProperty("DefaultProtocolVersion");
    Logger().Error(Prefix() + "версия протокола по умолчанию " +
                   std::to_string(DefaultVersion(sDefault)));
    Logger().Error(Prefix() + "версия протокола документа " +
                   std::to_string(DocumentVersion(ctx.DocProtocolVersion)));
    ctx.Version = ActVersion(sDefault, ctx.DocProtocolVersion);
}

TOutgoingDocument TEgaisOutgoingActJob::DocumentFor(const TRequestContext& ctx) {
    Logger().Error(Prefix() + "Подготовим XML для отправки по запросу №" +
                   std::to_string(ctx.RequestId));
    // A version no act format has would otherwise be retried for ever.
    if (ctx.Version < 1 || ctx.Version > 4)
        throw EDocumentBuilderException("Неизвестная версия протокола документа: " +
                                        std::to_string(ctx.Version));
    Logger().Error(Prefix() + "формируем WayBillAct версии " + std::to_string(ctx.Version));
    return ReceptionActDocument(ctx.Version);
}

void TEgaisOutgoingActJob::DocumentBuilt(const TRequestContext& ctx) {
    if (ctx.Version > 1)
        Logger().Error(Prefix() + "Отправляем акт V" + std::to_string(ctx.Version) + " в УТМ.");
    else
        Logger().Error(Prefix() + "Отправляем акт в УТМ.");
    Logger().Error(Prefix() + "URL отправки " + ctx.Document.Url);
}
