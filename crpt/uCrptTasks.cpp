/*
 * Runs the CRPT steps over shared state. UpdateCertList fills CertList, which RefreshTokens and
 * ProcessCreateSign then search by thumbprint or INN, so nothing is found until the list has been
 * loaded. RefreshTokens signs the True API's sign-in challenge for each marked row and writes the
 * new token back. ProcessEvents reads the open requests and dispatches them, and every outcome
 * goes through SetAnswer, which writes the reply and completes the request in one transaction.
 * Each database read copies its rows out of a short query before any network call or signing, and
 * the TCrptTaskOptions callbacks decide where lines go and when a pass stops.
 */
#include "uCrptTasks.h"

#include <cctype>
#include <cstdio>
#include <ctime>

#include "uCommon.h"
#include "uDbProvider.h"
#include "uIniFile.h"
#include "uJobErrors.h"
#include "uJson.h"
#include "uPlatform.h"
#include "uRequestStore.h"
#include "uRequestTypes.h"
#include "uVexSsl.h"

namespace {

// Selects unfinished requests of the three CRPT types, ordered by LAST_MODIFIED with ties broken
// by ID. DEBUG_XML is taken as a binary blob for the reason given where BLOB_DATA is read.
const char* const kRequestsSql = R"sql(
    SELECT
        R.ID,
        R.EGAIS_DOC_ID,
        R.REQUEST_TYPE,
        R.REQUEST_DATA,
        SUBSTRING(CAST(R.DEBUG_XML AS BLOB SUB_TYPE BINARY) FROM 1) AS BLOB_DATA,
        R.FSRAR_ID
    FROM s_egais_request R
    WHERE (COALESCE(COMPLETE_FLAG, 0) <> 1) AND (REQUEST_TYPE IN (:CERTIFICATES, :UNKNOWN, :SIGN))
    ORDER BY R.LAST_MODIFIED, R.ID
)sql";
// Only rows marked both WORK_VIA_QOR and KEEP_TOKEN are taken. CERT_PIN arrives already passed
// through SPU_STR_DECODE, as CERT_PIN_CODE.
const char* const kTokensSql = R"sql(
    select
        ID,
        THUMBPRINT,
        LIFE_TOKEN,
        (select STR_RES from SPU_STR_DECODE(CERT_PIN)) as CERT_PIN_CODE
    from S_CHESTNII_ZNAK
    WHERE WORK_VIA_QOR=1 AND KEEP_TOKEN=1
)sql";
// Gets the PIN for one thumbprint; ProcessCreateSign reads only the first row if there are
// several.
const char* const kPinSql = R"sql(
    select hm.ID, (select STR_RES from SPU_STR_DECODE(hm.CERT_PIN)) as CERT_PIN_CODE
    from S_CHESTNII_ZNAK as hm
    where hm.THUMBPRINT=:THUMBPRINT
)sql";
const char* const kSaveTokenSql = R"sql(
    UPDATE S_CHESTNII_ZNAK
    SET TOKEN = :TOKEN, LIFE_TOKEN = :LIFE_TOKEN
    WHERE ID=:ID
)sql";

// A PIN as the log shows it: never itself.
std::string MaskedPin(const std::string& pin) {
    // Shows whether a PIN is set without showing it: empty stays empty, anything else becomes
    // "***".
    return pin.empty() ? "" : "***";
}

std::string DateText(TDateTime dt) {
    return FormatLogMoment(dt).substr(0, 10);
}

// Any 2xx status counts as success; 0, used for "no answer", never does.
bool IsSuccess(int status) {
    return status >= 200 && status <= 299;
}

// An ISO 8601 moment with its zone ("2026-12-09T18:30:00.123+03:00", "...Z", "...+0300")
// as local time; nothing for any other text.
std::optional<TDateTime> IsoMomentToLocal(const std::string& text) {
    // %n records how many characters the date-time part used. Requiring exactly 19 rejects short
    // fields such as "2026-1-9T8:5:0" that sscanf alone would accept.
    int y, mo, d, h, mi, sec, n = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &sec, &n) !=
            6 ||
        n != 19)
        return std::nullopt;
    size_t at = 19;
    // Fractional seconds, after a dot or a comma, are skipped and dropped, not rounded.
    if (at < text.size() && (text[at] == '.' || text[at] == ',')) {
        ++at;
        while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
    }
    long offset = 0;
    const std::string zone = text.substr(at);
    if (zone == "Z" || zone == "z") {
        offset = 0;
    } else if (zone.size() >= 5 && (zone[0] == '+' || zone[0] == '-')) {
        int zh = 0, zm = 0;
        // Accepts only "+03:00" (six characters with the colon at index 3) or "+0300" (five). A
        // longer or differently shaped zone returns nothing.
        const bool bColon = zone.size() == 6 && zone[3] == ':';
        if ((!bColon && zone.size() != 5) ||
            std::sscanf(zone.c_str() + 1, bColon ? "%2d:%2d" : "%2d%2d", &zh, &zm) != 2)
            return std::nullopt;
        // "+03:00" gives (3*60+0)*60 = 10800 s. The offset is subtracted from the timegm result,
        // so 18:30+03:00 becomes 15:30 UTC before the conversion to local time.
        offset = (zh * 60L + zm) * 60L * (zone[0] == '-' ? -1 : 1);
    } else {
        return std::nullopt;  // a moment without its zone means nothing here
    }
    struct tm utc = {};
    utc.tm_year = y - 1900;
    utc.tm_mon = mo - 1;
    utc.tm_mday = d;
    utc.tm_hour = h;
    utc.tm_min = mi;
    utc.tm_sec = sec;
    // These range checks are coarse: day 31 passes for any month, and second 60 allows a leap
    // second.
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || sec > 60) return std::nullopt;
    const time_t when = timegm(&utc) - offset;
    struct tm local = {};
    localtime_r(&when, &local);
    return EncodeDateTime({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                           local.tm_min, local.tm_sec, 0});
}

// The sign-in asks for the True API's united token (CRPT_UNITED_TOKEN=1).
bool UnitedToken() {
    // Any value other than exactly "1" after trimming, including a missing setting, keeps the
    // plain token.
    return Trim(GetSettingProperty("CRPT_UNITED_TOKEN").value_or("")) == "1";
}

}  // namespace

std::string CrptBaseUrl() {
    std::string url = Trim(GetSettingProperty("CrptBaseUrl").value_or(""));
    // Trailing slashes are stripped so that the paths appended below, which start with "/", never
    // produce a double slash.
    if (url.empty()) url = "https://markirovka.crpt.ru";
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

TCrptTasks::TCrptTasks(TCrptTaskOptions options) : FOptions(std::move(options)) {}

void TCrptTasks::Debug(const std::string& line) const {
    // Each callback may be empty; the line is then dropped.
    if (FOptions.Debug) FOptions.Debug(line);
}

void TCrptTasks::Abort() const {
    if (FOptions.CheckForAbort) FOptions.CheckForAbort();
}

void TCrptTasks::UpdateCertList() {
    Debug("TCRPTKeyJob.UpdateCertList >>");
    dwCertListCheckTime = platform::GetTickCount();
    ClearCertError();
    // GetCertList(true) keeps only certificates that are inside their validity period and whose
    // chain verifies. An expired or unchained key therefore drops out of the list used for tokens
    // and signatures.
    CertList = GetCertList(true);
    Debug("TCRPTKeyJob: доступное количество сертификатов=" + std::to_string(CertList.size()));
    // An empty list is logged together with the last certificate error, if GetCertList set one.
    if (CertList.empty())
        Debug(iLastCertErrorCode != 0 ? "TCRPTKeyJob.Ошибка: " + sLastCertErrorInfo
                                      : "TCRPTKeyJob: ошибок нет.");
    dtCertListTime = Now();
    Debug("TCRPTKeyJob.UpdateCertList <<");
}

void TCrptTasks::RefreshTokens() {
    Debug("TCRPTKeyJob.RefreshTokens >>");
    dwTokenCheckTime = platform::GetTickCount();
    struct TRow {
        int64_t ID;
        std::string Thumbprint, Pin;
        TDateTime LifeToken;
    };
    std::vector<TRow> rows;
    {
        // Read at once and committed: no transaction stays open while the API answers.
        TQueryPtr q = NewQuery(TTxMode::Short);
        // Rows are copied out, and the query closes at the end of the block. A missing ID becomes
        // 0 and a missing LIFE_TOKEN becomes a default TDateTime.
        for (q->Run(kTokensSql); !q->Eof(); q->Next())
            rows.push_back({q->Int64("ID").value_or(0), Trim(q->Text("THUMBPRINT")),
                            q->Text("CERT_PIN_CODE"), q->Date("LIFE_TOKEN").value_or(TDateTime{})});
    }
    int n = 0;
    for (const TRow& row : rows) {
        if (FOptions.bNumberRows) Debug("TCRPTKeyJob.RefreshTokens T" + std::to_string(++n));
        // Abort is checked once per row, before any network call for it.
        Abort();
        // The threshold is kCrptTokenRenewMinutes * 60 = 600 seconds, compared with SecondsBetween
        // now and the row's LIFE_TOKEN.
        if (SecondsBetween(Now(), row.LifeToken) >= kCrptTokenRenewMinutes * 60) continue;
        if (row.Thumbprint.empty()) {
            Debug("TCRPTKeyJob: запись с ID " + std::to_string(row.ID) +
                  " не содержит отпечаток подписи.");
            continue;
        }
        // The certificate must be in CertList as the last UpdateCertList left it. A row whose
        // thumbprint has no valid certificate there is skipped without a log line.
        auto cert = std::find_if(CertList.begin(), CertList.end(), [&](const TCertInfoRecord& c) {
            return c.sSignThumbprint == row.Thumbprint;
        });
        if (cert == CertList.end()) continue;
        Debug("TCRPTKeyJob: обновим токен для сертификата с отпечатком " + row.Thumbprint);
        // With numbered rows, the PIN line is left out altogether.
        if (!FOptions.bNumberRows) Debug("TCRPTKeyJob: код доступа \"" + MaskedPin(row.Pin) + "\"");
        // Only a successful sign-in is written back, in a short transaction of its own for this
        // row, using the sCRPT_Token and dtCRPT_TokenLimit that CRPT_RefreshToken has just set.
        if (CRPT_RefreshToken(*cert, row.Pin)) {
            TDbTransaction tx;
            tx.Run(kSaveTokenSql,
                   {{"TOKEN", sCRPT_Token}, {"LIFE_TOKEN", dtCRPT_TokenLimit}, {"ID", row.ID}});
            tx.Commit();
            Debug("TCRPTKeyJob: токен для " + row.Thumbprint + " теперь актуален до " +
                  FormatLogMoment(dtCRPT_TokenLimit));
        } else {
            Debug("TCRPTKeyJob: Не удалось получить новый токен ЦРПТ.");
        }
    }
    // Stamped again at the end, so a long pass of sign-ins is timed from when it finished, not
    // from when it began.
    dwTokenCheckTime = platform::GetTickCount();
    Debug("TCRPTKeyJob.RefreshTokens <<");
}

// Signs in with two calls. A GET of auth/key returns a uuid and a data challenge; CreateSign signs
// the challenge with this certificate and PIN; a POST of both to simpleSignIn returns the token.
// The results go into the sCRPT_ and dtCRPT_ members, not the return value, and each false return
// has logged its reason first.
bool TCrptTasks::CRPT_RefreshToken(const TCertInfoRecord& CertInfo, const std::string& sPinCode) {
    sCRPT_TokenThumbprint = CertInfo.sSignThumbprint;
    const std::string base = CrptBaseUrl();
    THttpsAnswer key = HttpsRequest(base + "/api/v3/true-api/auth/key", nullptr);
    // Status 0 is taken as no answer at all, and the transport error is logged.
    if (key.Status == 0) {
        Debug("TCRPTKeyJob: Ошибка выполнения GET запроса: " + key.Error);
        return false;
    }
    Debug("TCRPTKeyJob.CRPT_RefreshToken: Код результата на запрос авторизации: " +
          std::to_string(key.Status));
    if (!IsSuccess(key.Status)) {
        Debug("TCRPTKeyJob: Не удалось получить токен связи. Код ошибки: " +
              std::to_string(key.Status) + ". " + key.Body);
        return false;
    }
    Debug("TCRPTKeyJob.CRPT_RefreshToken: \"" + key.Body + "\"");
    TJson challenge;
    challenge.Parse(key.Body);  // an answer that is not JSON ends the pass
    sCRPT_SessionUID = challenge.GetS("uuid");
    const std::string data = challenge.GetS("data");

    sCRPT_TokenThumbprint = CertInfo.sSignThumbprint;
    sCRPT_TokenPinCode = sPinCode;
    // Clears bURLEncode on the shared global SignOptions, so a base64 signature keeps its '+' and
    // '/' characters. The setting is not restored afterwards and stays in force for later signers.
    SignOptions.bURLEncode = false;
    std::string signature;
    try {
        signature = CreateSign(data, CertInfo.sSignThumbprint, sPinCode);
    } catch (const std::exception& e) {
        Debug(std::string("TCRPTKeyJob: Ошибка получения подписи: ") + e.what());
        return false;
    }
    // CreateSign reports most failures as an empty result plus the certificate error, not as an
    // exception, so both paths are checked.
    if (signature.empty()) {
        Debug("TCRPTKeyJob.CRPT_RefreshToken: Не удалось получить подпись данных для авторизации.");
        Debug("TCRPTKeyJob.CRPT_RefreshToken: " + sLastCertErrorInfo);
        return false;
    }

    const bool bUnited = UnitedToken();
    TJson signIn;
    signIn.PutJS("uuid", sCRPT_SessionUID);
    signIn.PutJS("data", signature);
    if (bUnited) signIn.JsonObject().PutB("unitedToken", true);
    // The body is the JSON text followed by CRLF.
    const std::string body = signIn.Stringify() + "\r\n";
    Debug("TCRPTKeyJob.CRPT_RefreshToken: Текст запроса: \"" + body + "\"");
    THttpsAnswer answer = HttpsRequest(base + "/api/v3/true-api/auth/simpleSignIn", &body);
    // Unlike the GET, a zero status without an error text passes this check. It then falls to the
    // status check below, which rejects it because 0 is not 2xx.
    if (answer.Status == 0 && !answer.Error.empty()) {
        Debug("TCRPTKeyJob: Ошибка выполнения POST запроса: " + answer.Error);
        return false;
    }
    if (!answer.Body.empty())
        // The answer carries the token: its length is logged, never the text.
        Debug("Ответ на запрос: " + std::to_string(answer.Body.size()) + " байт");
    else
        Debug("TCRPTKeyJob.CRPT_RefreshToken: запрос не вернул результата. Код ошибки=" +
              std::to_string(answer.Status));
    if (!IsSuccess(answer.Status)) {
        Debug("TCRPTKeyJob: Не удалось прочитать токен связи (" + std::to_string(answer.Status) +
              ". " + answer.Body);
        return false;
    }
    TJson token;
    token.Parse(answer.Body);
    // For the united token, the answer's uuidToken and expireDate are used, and the fixed lifetime
    // below does not apply.
    if (bUnited) return TakeUnitedToken(token);
    sCRPT_Token = token.GetS("token");
    if (sCRPT_Token.empty()) {
        Debug("TCRPTKeyJob: Ошибка: получен пустой токен");
        return false;
    }
    dtCRPT_TokenTime = Now();
    // The plain token's limit is set to 590 minutes (9 h 50 min) from now; it is not read from the
    // answer.
    dtCRPT_TokenLimit = IncSecond(dtCRPT_TokenTime, int64_t(kCrptTokenLifeMinutes) * 60);
    Debug("TCRPTKeyJob: Токен действителен до " + FormatLogMoment(dtCRPT_TokenLimit));
    return true;
}

bool TCrptTasks::TakeUnitedToken(TJson& answer) {
    // Sends the line to Error when that callback is set, so the operator sees it, otherwise to
    // Debug. It returns false for the caller to pass on.
    auto fail = [this](const std::string& why) {
        const std::string line =
            "TCRPTKeyJob: единый токен для " + sCRPT_TokenThumbprint + " не получен: " + why;
        if (FOptions.Error)
            FOptions.Error(line);
        else
            Debug(line);
        return false;
    };
    TJsonObject& o = answer.JsonObject();
    for (const char* name : {"uuidToken", "expireDate"})
        if (o.Find(name) < 0 || o.Values(name).AsString().empty())
            return fail(std::string("в ответе нет \"") + name + "\"");
    const std::string expire = o.Values("expireDate").AsString();
    // expireDate carries its own zone and is converted to local time, so it can be compared with
    // Now() and stored like the plain token's limit.
    const std::optional<TDateTime> limit = IsoMomentToLocal(expire);
    if (!limit) return fail("срок действия не разобран: " + expire);
    const TDateTime now = Now();
    // An expiry at or before now is refused, so a token is taken only if it still has time left.
    if (*limit <= now) return fail("срок действия уже истёк: " + expire);
    sCRPT_Token = o.Values("uuidToken").AsString();
    dtCRPT_TokenTime = now;
    dtCRPT_TokenLimit = *limit;
    Debug("TCRPTKeyJob: Токен действителен до " + FormatLogMoment(dtCRPT_TokenLimit));
    return true;
}

void TCrptTasks::ProcessEvents() {
    Debug("TCRPTKeyJob.ProcessEvents >>");
    dwQueryCheckTime = platform::GetTickCount();
    std::vector<TCrptRequest> requests;
    {
        TQueryPtr q = NewQuery(TTxMode::Short);
        // The three request type codes are bound as query parameters, not written into the SQL
        // text.
        for (q->Run(kRequestsSql, {{"CERTIFICATES", otCrptCertificates},
                                   {"UNKNOWN", otCrptUnknown},
                                   {"SIGN", otCrptSign}});
             !q->Eof(); q->Next()) {
            TCrptRequest r;
            r.ID = q->Int64("ID").value_or(0);
            r.RequestType = static_cast<int>(q->Int64("REQUEST_TYPE").value_or(0));
            r.RequestData = q->Text("REQUEST_DATA");
            // The data to sign comes as a binary copy of the stored text, byte for byte:
            // the server converts a text blob to the connection's character set when it
            // is read (a bare CAST keeps the blob, and so the conversion), which changes
            // bytes and fails on those the column's character set has no character for.
            const TVariant blob = q->FieldByName("BLOB_DATA");
            if (!blob.IsNull()) r.BlobData = blob.AsString();
            r.FsrarId = Trim(q->Text("FSRAR_ID"));
            requests.push_back(std::move(r));
        }
    }
    // Requests are filtered here, not in SQL. A request with no FSRAR_ID is handled by any
    // instance; one with a different FSRAR_ID is left untouched. With no FSRAR_ID setting, ownId
    // is empty, so only requests without an FSRAR_ID are handled.
    const std::string ownId = Trim(GetSettingProperty("FSRAR_ID").value_or(""));
    int n = 0;
    for (const TCrptRequest& r : requests) {
        if (FOptions.bNumberRows) Debug("TCRPTKeyJob.ProcessEvents R" + std::to_string(++n));
        Abort();
        if (!r.FsrarId.empty() && r.FsrarId != ownId) continue;
        Debug("TCRPTKeyJob.ProcessEvents: Обработка запроса с ID=" + std::to_string(r.ID));
        if (r.RequestType == otCrptCertificates) {
            ProcessGetCerList(r.ID);
        } else if (r.RequestType == otCrptSign) {
            ProcessCreateSign(r);
        } else {
            Debug("TCRPTKeyJob.ProcessEvents: ОШИБКА: Неизвестный тип запроса " +
                  std::to_string(r.RequestType));
            // An unknown type, including otCrptUnknown, is answered with result code -1 and passed
            // to CompleteRequest like any other request.
            SetAnswer(r.ID, r.RequestType, std::nullopt, "Неизвестный тип запроса.", -1);
        }
    }
    Debug("TCRPTKeyJob.ProcessEvents <<");
}

// CertTime is the moment the list was last loaded, and the list is as UpdateCertList left it, so
// an empty store answers Count 0. FromDate and ToDate are the first ten characters of
// FormatLogMoment's text.
std::string TCrptTasks::CertListJson() const {
    TJson json;
    json.PutJS("CertTime", FormatLogMoment(dtCertListTime));
    json.PutJI("Count", static_cast<long long>(CertList.size()));
    TJsonArray list;
    for (const TCertInfoRecord& c : CertList) {
        TJsonObject o;
        o.PutS("OwnerName", c.sCertOwnerName);
        o.PutS("SourceName", c.sCertSourceName);
        o.PutS("OwnerEMail", c.sCertOwnerEMail);
        o.PutS("OwnerInfo", c.sOwnerInfo);
        o.PutS("SourceInfo", c.sSourceInfo);
        o.PutS("SignThumbprint", c.sSignThumbprint);
        o.PutS("SerialNumber", c.sSerialNumber);
        o.PutS("FromDate", DateText(c.dtValidFromDate));
        o.PutS("ToDate", DateText(c.dtValidToDate));
        o.PutB("IsValid", c.bIsValid);
        list.PutO(o);
    }
    json.PutJA("CertList", list);
    return json.Stringify();
}

void TCrptTasks::ProcessGetCerList(int64_t iQueryID) {
    // Result code 3 is the one ProcessCreateSign also gives a stored signature; refusals use -1.
    SetAnswer(iQueryID, otCrptCertificates, CertListJson(), "Ошибок нет", 3);
}

void TCrptTasks::ProcessCreateSign(const TCrptRequest& r) {
    Debug("TCRPTKeyJob.ProcessCreateSign >>");
    auto answerError = [&](const std::string& text) {
        SetAnswer(r.ID, otCrptSign, std::nullopt, text, -1);
    };
    const std::string params = Trim(r.RequestData);
    // Both the parameters and the data to sign are required before anything else is read.
    if (params.empty()) return answerError("Отсутствуют параметры запроса.");
    if (!r.BlobData) return answerError("Нет данных для подписания.");

    std::string inn, kpp, thumbprint;
    try {
        TJson json;
        json.Parse(params);
        inn = Trim(json.GetS("INN"));
        kpp = Trim(json.GetS("KPP"));
        thumbprint = Trim(json.GetS("Thumbprint"));
    } catch (const EJsonException& e) {
        // A request that cannot be read is answered, not left to fail every pass.
        return answerError(std::string("Не удалось разобрать параметры запроса: ") + e.what());
    }
    // At least one of INN and thumbprint is required. When both are given, the thumbprint alone
    // decides and INN and KPP are ignored.
    if (inn.empty() && thumbprint.empty())
        return answerError(
            "Для выполнения запроса необходимо указать ИНН или отпечаток сертификата.");

    Debug("TCRPTKeyJob.ProcessCreateSign: ищем сертификат...");
    const TCertInfoRecord* chosen = nullptr;
    for (const TCertInfoRecord& c : CertList) {
        if (!thumbprint.empty()) {
            Debug("TCRPTKeyJob.ProcessCreateSign: " + c.sSignThumbprint);
            if (c.sSignThumbprint == thumbprint) {
                Debug("TCRPTKeyJob.ProcessCreateSign: Искомый сертификат!");
                chosen = &c;
                break;
            }
            Debug("TCRPTKeyJob.ProcessCreateSign: Пропускаем...");
        } else {
            // An organisation's INN stands in "ИНН ЮЛ" in certificates of the current form.
            const bool bInn =
                GetCertOwnerInfo(c, "ИНН") == inn || GetCertOwnerInfo(c, "ИНН ЮЛ") == inn;
            // KPP narrows the match only when it is given. The first certificate in CertList order
            // that matches wins.
            if (bInn && (kpp.empty() || GetCertOwnerInfo(c, "КПП") == kpp)) {
                chosen = &c;
                break;
            }
        }
    }
    if (!chosen) {
        Debug(
            "TCRPTKeyJob.ProcessCreateSign: Не найден сертификат соответствующий параметрам "
            "запроса (" +
            inn + "," + kpp + "," + thumbprint + ")");
        return answerError("Не найден сертификат соответствующий параметрам запроса (" + inn + "," +
                           kpp + "," + thumbprint);
    }

    std::string pin;
    {
        // Looks up the PIN in S_CHESTNII_ZNAK by the chosen thumbprint. With no row it stays
        // empty, and CreateSign then falls back to the PIN file next to the key.
        TQueryPtr q = NewQuery(TTxMode::Short);
        q->Run(kPinSql, {{"THUMBPRINT", chosen->sSignThumbprint}});
        if (!q->Eof()) {
            pin = q->Text("CERT_PIN_CODE");
            Debug("TCRPTKeyJob.ProcessCreateSign: прочитаны параметры доступа к сертификату.");
        }
    }
    Debug("TCRPTKeyJob.ProcessCreateSign: читаем данные для подписи...");
    const std::string& data = *r.BlobData;
    Debug("TCRPTKeyJob.ProcessCreateSign: " + std::to_string(data.size()) + " байт.");
    // Cleared before signing, because success is judged below by iLastCertErrorCode, not by the
    // returned text.
    ClearCertError();
    SignOptions.bURLEncode = false;
    std::string signature;
    try {
        signature = CreateSign(data, chosen->sSignThumbprint, pin);
    } catch (const std::exception& e) {
        Debug(std::string("TCRPTKeyJob: Ошибка вызова CreateStreamSign: ") + e.what());
        return answerError(std::string("Не удалось получить подпись: ") + e.what());
    }
    if (iLastCertErrorCode != 0)
        return answerError("Не удалось получить подпись: " + sLastCertErrorInfo);
    // An empty signature with no error set is still stored with code 3, with null data.
    SetAnswer(r.ID, otCrptSign,
              signature.empty() ? std::nullopt : std::optional<std::string>(signature),
              "Ошибок нет", 3);
    Debug("TCRPTKeyJob.ProcessCreateSign <<");
}

void TCrptTasks::SetAnswer(int64_t iQueryID, int iRequestType,
                           const std::optional<std::string>& stData, const std::string& sErrInfo,
                           int iResultCode) {
    // The reply and the completion share one transaction and are committed together at the end.
    try {
        Debug("TCRPTKeyJob.SetAnswer: получим доступ для записи к БД.");
        TDbTransaction tx;
        Debug("TCRPTKeyJob.SetAnswer: сохраняем ответ.");
        WriteReply(tx, {iRequestType, iQueryID, iResultCode, sErrInfo, stData});
        Debug("TCRPTKeyJob.SetAnswer: обновляем статус запроса.");
        CompleteRequest(tx, iQueryID, ResultOfReply(iResultCode));
        Debug("TCRPTKeyJob.SetAnswer: фискируем транзакцию.");
        tx.Commit();
        // The operator learns from the log why a request was refused, not only the back
        // office from its reply.
        if (iResultCode < 0 && FOptions.Error)
            FOptions.Error("TCRPTKeyJob: запрос №" + std::to_string(iQueryID) +
                           " отклонён: " + sErrInfo);
    } catch (const EQorJobAbort&) {
        throw;
    } catch (const std::exception& e) {
        const std::string text =
            std::string("TCRPTKeyJob.SetAnswer: Ошибка сохранения ответа в БД: ") + e.what();
        if (FOptions.Error) FOptions.Error(text);
        // Without bRaiseOnAnswerError the failure is only reported, and ProcessEvents goes on to
        // the next request.
        if (FOptions.bRaiseOnAnswerError) throw EQorJobException(text);
    }
}
