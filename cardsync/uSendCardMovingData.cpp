#include "uSendCardMovingData.h"

#include <vector>

#include "uCommon.h"
#include "uDbProvider.h"
#include "uHttpClient.h"
#include "uJson.h"
#include "uLogger.h"
#include "uRequestStore.h"
#include "uRequestTypes.h"
#include "uVexSsl.h"

namespace {

const char* const kConfigSql = R"sql(
    select
        (
            select CAST(PARAMS as VARCHAR(500))
            from u_settings
            where UID='PUBLIC' and OBJECT='DISCOUNTS' and SUB_OBJECT='OnlineCardSyncServerAddr'
        ) AS SERVER_ADDR,
        (
            select CAST(PARAMS as INTEGER)
            from u_settings
            where UID='PUBLIC' and OBJECT='DISCOUNTS' and SUB_OBJECT='OnlineCardSyncServerPort'
        ) AS SERVER_PORT,
        (
            select CAST(PARAMS as VARCHAR(500))
            from u_settings
            where UID='PUBLIC' and OBJECT='DISCOUNTS' and SUB_OBJECT='OnlineCardSyncLogin'
        ) AS USER_NAME,
        (
            select CAST(PARAMS as VARCHAR(500))
            from u_settings
            where UID='PUBLIC' and OBJECT='DISCOUNTS' and SUB_OBJECT='OnlineCardSyncPassword'
        ) AS PASSWORD,
        (
            Select COALESCE(INN, '') || COALESCE(KPP, RNN, '')
            from S_REKVIZITI_SKLADA
            where SKLAD=(select SKLAD1 from S_FILIALI where ID=0)
        ) AS CO_PINN,
        (
            select CAST(PARAMS as VARCHAR(500))
            from u_settings
            where UID='PUBLIC' and OBJECT='DISCOUNTS' and SUB_OBJECT='OnlineCardSyncMode'
        ) AS SYNC_ENABLED,
        (
            select CAST(PARAMS as VARCHAR(500))
            from u_settings
            where UID='PUBLIC' and OBJECT='DISCOUNTS' and SUB_OBJECT='OnlineCardSyncUseSSL'
        ) AS USE_SSL
    from RDB$DATABASE
)sql";

const char* const kRequestsSql = R"sql(
    SELECT
        R.ID,
        R.EGAIS_DOC_ID,
        R.REQUEST_TYPE,
        R.REQUEST_DATA,
        rh.PROTOCOL_VERSION as DOC_PROTOCOL_VERSION,
        rh.SHIPPER
    FROM s_egais_request R
      left outer join rg_egais_doc_head rh on rh.ID=R.EGAIS_DOC_ID
    WHERE (COALESCE(COMPLETE_FLAG, 0) <> 1) AND (REQUEST_TYPE = :REQUEST_TYPE)
    ORDER BY R.LAST_MODIFIED, R.ID
)sql";

const char* const kLockSql = R"sql(
    SELECT EGAIS_DOC_ID, COALESCE(COMPLETE_FLAG, 0) as COMPLETE_FLAG
    FROM S_EGAIS_REQUEST
    WHERE ID = :ID
    WITH LOCK
)sql";

// The longest part of a refusing answer kept in the reply.
constexpr size_t kMaxReplyBody = 1000;

struct TCardRequest {
    int64_t ID = 0;
    std::string Data;
};

}  // namespace

std::string UrlEncodeValue(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

bool TSendCardMovingJob::ReadRestAPI_Config(TQuery& q) {
    q.Run(kConfigSql);
    if (q.Eof()) return false;
    sGRestServerAddr = Trim(q.Text("SERVER_ADDR"));
    if (sGRestServerAddr.empty()) return false;
    iGRestServerPort = static_cast<int>(q.Int64("SERVER_PORT").value_or(0));
    if (iGRestServerPort <= 0) throw EEmptyException("Не указан порт сервера синхронизации.");
    sGRestUserName = q.Text("USER_NAME");
    sGRestPassword = q.Text("PASSWORD");
    sGRestPINN = Trim(q.Text("CO_PINN"));
    bUseSSL = Trim(q.Text("USE_SSL")) == "1";
    sURL_prefix = bUseSSL ? "https://" : "http://";
    return !sGRestUserName.empty() && !sGRestPassword.empty() && !sGRestPINN.empty();
}

std::string TSendCardMovingJob::BaseUrl() const {
    return sURL_prefix + sGRestServerAddr + ":" + std::to_string(iGRestServerPort) + "/webapi/v1/";
}

std::string TSendCardMovingJob::GRestAPI_AuthURL(bool bForLog) const {
    // Each value is encoded: a "&" or "=" in a password would otherwise end its field.
    return BaseUrl() + "auth?UserName=" + UrlEncodeValue(sGRestUserName) +
           "&Password=" + (bForLog ? std::string("***") : UrlEncodeValue(sGRestPassword)) +
           "&PINN=" + UrlEncodeValue(sGRestPINN);
}

std::string TSendCardMovingJob::GRestAPI_CardSyncURL(int iCardID) const {
    return BaseUrl() + "Sync/Discounts/" + std::to_string(iCardID) +
           "?session_signature=" + UrlEncodeValue(sCardSyncSessionID);
}

bool TSendCardMovingJob::GRestAPI_InitSession() {
    Logger().Debug("TSendCardMovingJob: авторизация " + GRestAPI_AuthURL(true));
    const THttpsAnswer answer = HttpsRequest(GRestAPI_AuthURL(), nullptr);
    if (answer.Status == 0) {
        // The reason names the URL without its query, which carries the password.
        Logger().Error("TSendCardMovingJob: Нет связи с сервером: " + answer.Error);
        throw EEmptyException("Нет связи с сервером.");
    }
    if (answer.Status != 200)
        throw EEmptyException(
            "Ошибка отправки запроса серверу. Код ошибки: " + std::to_string(answer.Status) + ".");
    TJson json;
    try {
        json.Parse(answer.Body);
        json.RaiseIfNotObject();
    } catch (const std::exception&) {
        throw EEmptyException("Некорректный ответ на запрос авторизации.");
    }
    TJsonValue& errorCode = json.Values("errorCode");
    if (!errorCode.IsEmpty() && !errorCode.IsNull()) {
        std::string text;
        if (json.JsonObject().Find("errorText") >= 0) {
            try {
                text = json.Values("errorText").AsString();
            } catch (const std::exception&) {
                text.clear();  // an object or array there says nothing readable
            }
        }
        throw EEmptyException(text.empty() ? "Неправильный запрос авторизации." : text);
    }
    TJsonValue& result = json.Values("Result");
    if (result.IsNull()) result.Clear();  // read as an empty object, as an absent one
    TJsonObject* session = nullptr;
    try {
        session = &result.AsObject();
    } catch (const std::exception&) {
        throw EEmptyException("Некорректный ответ на запрос авторизации.");
    }
    if (session->Find("UID") < 0) throw EEmptyException("Отсутствует параметр \"UID\".");
    if (session->Find("SessionIDHex") < 0)
        throw EEmptyException("Отсутствует идентификатор сессии.");
    try {
        sCardSyncUID = session->Values("UID").AsString();
        sCardSyncSessionID = session->Values("SessionIDHex").AsString();
    } catch (const std::exception&) {
        throw EEmptyException("Некорректный ответ на запрос авторизации.");
    }
    return true;
}

int TSendCardMovingJob::QueryToCardID(const std::string& sQuery) {
    // A text that is no JSON object, or whose "CardID" is no number, names no card.
    try {
        TJson json;
        json.Parse(sQuery);
        json.RaiseIfNotObject();
        return json.Values("CardID").AsInteger();
    } catch (const std::exception&) {
        return 0;
    }
}

void TSendCardMovingJob::DoJob() {
    Logger().Debug("TSendCardMovingJob.DoJob ->");
    CheckForAbort();

    // The queue is read first, and read whole: a run without work neither logs in nor
    // holds a transaction open while the card service answers.
    std::vector<TCardRequest> requests;
    {
        TQueryPtr q = NewQuery(TTxMode::Short);
        for (q->Run(kRequestsSql, {{"REQUEST_TYPE", otCardSync}}); !q->Eof(); q->Next())
            requests.push_back({q->Int64("ID").value_or(0), q->Text("REQUEST_DATA")});
    }
    if (requests.empty()) {
        Logger().Debug("TSendCardMovingJob.DoJob <-");
        return;
    }

    {
        TQueryPtr q = NewQuery(TTxMode::Long);
        if (!ReadRestAPI_Config(*q))
            throw EEmptyException("Не установлены настройки синхронизации данных по картам.");
    }
    GRestAPI_InitSession();

    for (const TCardRequest& r : requests) {
        CheckForAbort();
        try {
            SendRequest(r.ID, r.Data);
        } catch (const EQorJobAbort&) {
            throw;
        } catch (const std::exception& e) {
            // No answer, a request already done or without a card, or a reply the
            // database refused: it stays open for the next run.
            Logger().Debug(ClassName(), e);
        }
    }
    Logger().Debug("TSendCardMovingJob.DoJob <-");
}

void TSendCardMovingJob::SendRequest(int64_t id, const std::string& data) {
    const std::string sId = std::to_string(id);
    TVariant docId;
    try {
        TDbTransaction tx;
        Logger().Debug("TSendCardMovingJob: Запрос ID=" + sId);
        TQuery& lock = tx.Run(kLockSql, {{"ID", id}});
        if (lock.Eof()) throw EEmptyException("Nothing to do");
        docId = lock.FieldByName("EGAIS_DOC_ID");
        if (lock.Int64("COMPLETE_FLAG").value_or(0) > 0)
            throw EEmptyException("Запрос на отправку данных по карте уже выполнен.");
        const int iCardID = QueryToCardID(data);
        if (iCardID < 1) {
            Logger().Error("TSendCardMovingJob: запрос ID=" + sId +
                           " не отправлен: не найден идентификатор карты.");
            throw EEmptyException("Некорректный запрос: не найден идентификатор карты.");
        }

        const THttpsAnswer answer = HttpsRequest(GRestAPI_CardSyncURL(iCardID), &data);
        // Without an answer nothing is known to have arrived: the request stays open.
        if (answer.Status == 0) throw EEmptyException("Нет связи с сервером: " + answer.Error);
        if (answer.Status < 200 || answer.Status > 299)
            throw EHttpProtocolException(
                answer.Status,
                "Сервер отклонил данные по карте. Код ответа: " + std::to_string(answer.Status) +
                    ". " + answer.Body.substr(0, kMaxReplyBody),
                answer.Body);

        Logger().Debug("TSendCardMovingJob: Запрос с ID=" + sId + " успешно отправлен.");
        Logger().Debug("TSendCardMovingJob: Отметим запрос №" + sId + " как выполненный.");
        CompleteRequest(tx, id, TRequestResult::Sent);
        tx.Commit();
    } catch (const EHttpProtocolException& e) {
        Logger().Debug(ClassName(), e);
        CloseAsFailed(id, docId, e.what());
    } catch (const EQorJobException& e) {
        Logger().Debug(ClassName(), e);
        CloseAsFailed(id, docId, e.what());
    }
}

void TSendCardMovingJob::CloseAsFailed(int64_t id, const TVariant& docId, const std::string& text) {
    Logger().Error("TSendCardMovingJob: запрос ID=" + std::to_string(id) +
                   " закрыт с ошибкой: " + text);
    TDbTransaction tx;
    if (!docId.IsNull()) {
        TDocHeadUpdate head;
        head.Status = 1;
        head.UrlReplyId = std::string("0");
        head.Id = docId.AsInt64();
        UpdateDocHead(tx, head);
    }
    WriteReply(tx, {kCardReplyType, id, -1, text});
    CompleteRequest(tx, id, TRequestResult::Failed);
    tx.Commit();
}
