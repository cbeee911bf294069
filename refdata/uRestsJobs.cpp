/*
 * Queues and sends EGAIS rests queries, and stores the rests and mark-rest replies. The query job
 * first queues at most one warehouse query and one shop-floor query a day, from the configured
 * hour. It then lets the request queue send at most one queued request of this organisation per
 * run, and records the UTM's Uid on that request. The incoming job reads one list of new UTM
 * documents three times. The warehouse and shop-floor readers upsert each position's product,
 * parties, Form A/B and quantity into rg_egais_rests at the report's moment. The mark-rest reader
 * writes a head, one line and one row per mark of a Form B.
 */
#include "uRestsJobs.h"

#include <map>
#include <optional>
#include <vector>

#include "uCommon.h"
#include "uCounterpart.h"
#include "uDbProvider.h"
#include "uDocStatus.h"
#include "uEgaisStorage.h"
#include "uLogger.h"
#include "uText.h"
#include "uUtm.h"
#include "uXml.h"

// Upserts one Form A or Form B by its type and registration number, overwriting its alcohol code
// and product, and returns its ID. The select repeats all four values, so it finds the row the
// upsert just wrote. The block's single row is what tx.Value reads in the rests reader.
const char* const kRestInformSql = R"sql(
    EXECUTE BLOCK (
        INFORM_TYPE VARCHAR(5) = :INFORM_TYPE,
        INFORM_REG_ID VARCHAR(50) = :INFORM_REG_ID,
        ALC_CODE VARCHAR(20) = :ALC_CODE,
        EGAIS_PRODUCT_ID BIGINT = :EGAIS_PRODUCT_ID
    )
    RETURNS(ID BIGINT)
    AS
    BEGIN
        update or insert into S_EGAIS_INFORMS (
            INFORM_TYPE,
            INFORM_REG_ID,
            ALC_CODE,
            EGAIS_PRODUCT_ID
        )
        values (:INFORM_TYPE, :INFORM_REG_ID, :ALC_CODE, :EGAIS_PRODUCT_ID)
        matching(INFORM_TYPE,INFORM_REG_ID);
        SELECT FIRST 1 ID
        FROM S_EGAIS_INFORMS
        WHERE INFORM_TYPE = :INFORM_TYPE
          and INFORM_REG_ID=:INFORM_REG_ID
          and EGAIS_PRODUCT_ID = :EGAIS_PRODUCT_ID
          and ALC_CODE = :ALC_CODE INTO :ID;
        SUSPEND;
    END
)sql";

// Stores one rests position at the report's moment. Because it matches on the moment, the product
// and both Forms, a report read a second time updates quantity and parties instead of adding rows.
const char* const kRestUpsertSql = R"sql(
    update or insert into rg_egais_rests (
        FD_HEAD_ID,
        R_DATETIME,
        EGAIS_PRODUCT_ID,
        INFORM1_ID,
        INFORM2_ID,
        PRODUCER,
        IMPORTER,
        QUANTITY,
        REST_PLACE,
        FSRAR_ID
    )
    VALUES (
        0,
        :REST_MOMENT,
        :EGAIS_PRODUCT_ID,
        :INFORMA_ID,
        :INFORMB_ID,
        :PRODUCER,
        :IMPORTER,
        :QUANTITY,
        :REST_PLACE,
        :FSRAR_ID
    )
    matching (R_DATETIME, EGAIS_PRODUCT_ID, INFORM1_ID, INFORM2_ID)
)sql";

namespace {

// One row configures the outgoing job for both rests request types, with otGetRests as the reply
// type whether sending succeeds or fails.
constexpr TOutgoingJobRow kQueryRestsRow{
    .ClassName = "TEgaisQueryRestsJob",
    .RequestTypes = {otGetRests, otGetShopRests},
    .Not200Text = "unable to send request",
    .OptInNot200Text = "Не удалось отправить запрос остатков.",
    .UidNotFoundText = "Uid не найден в ответе УТМ",
    .SentReplyType = otGetRests,
    .FailedReplyType = otGetRests,
};

// For request types 21 and 24 queued for this organisation, gives the newest request (highest ID)
// with its queue time and completion flag; a type never queued yields no row.
const char* const kLatestRequests = R"sql(
    select t1.FSRAR_ID, t1.request_type, t1.Q_ID, sq.LAST_MODIFIED as Q_TIME, sq.COMPLETE_FLAG
    from(
        select max(id) as Q_ID, request_type, request_data as FSRAR_ID
        from s_egais_request
        where request_type in (21, 24)
        group by request_type, request_data
    ) as t1
      left outer join s_egais_request as sq on sq.id=t1.q_id
    where t1.FSRAR_ID=:FSRAR_ID
)sql";
// LAST_MODIFIED is the moment the query was queued by the job's own clock, so that the
// next run compares like with like.
const char* const kQueueRequest = R"sql(
    INSERT INTO S_EGAIS_REQUEST (REQUEST_TYPE, REQUEST_DATA, COMPLETE_FLAG, LAST_MODIFIED)
    VALUES(:REQUEST_TYPE, :REQUEST_DATA, 0, :LAST_MODIFIED)
)sql";
// Keeps the Uid the UTM returned for a sent request on its queue row.
const char* const kSetUid = R"sql(
    UPDATE S_EGAIS_REQUEST
    SET URL_REPLY_ID = :UID
    WHERE ID = :ID
)sql";

// Any real product (positive ID, prod_id set), used only to give an empty report's zero row a
// product.
const char* const kAnyProduct = R"sql(
    select first 1 id
    from s_egais_product
    where prod_id is not null and id > 0
)sql";

// A mark-rest document head with status 3, stamped with the database's current time; its returned
// ID ties the line and marks below together.
const char* const kMarkRestHead = R"sql(
    INSERT INTO RG_EGAIS_DOC_HEAD(FD_HEAD_ID, R_DATETIME, UTM_DOC_TYPE, STATUS, UTM_LINK, FSRAR_ID)
    VALUES(0, CURRENT_TIMESTAMP, :UTM_DOC_TYPE, :STATUS, :UTM_LINK, :FSRAR_ID)
    RETURNING ID
)sql";
// The document's single line. Its product and Form B ID are both looked up by the Form B's
// registration number, and both are null when that Form is not yet in S_EGAIS_INFORMS; quantity
// and real quantity are fixed at 1.
const char* const kMarkRestLine = R"sql(
    INSERT INTO RG_EGAIS_DOC_TABLE (
        FD_HEAD_ID,
        R_DATETIME,
        EGAIS_DOC_HEAD_ID,
        UTM_DOC_TYPE,
        EGAIS_PRODUCT_ID,
        QUANTITY,
        REAL_QUANTITY,
        INFORM2_ID
    )
    VALUES(
        0,
        CURRENT_TIMESTAMP,
        :EGAIS_DOC_HEAD_ID,
        :UTM_DOC_TYPE,
        (select first 1 egais_product_id from s_egais_informs where inform_reg_id=:INFORM_REG_ID),
        1,
        1,
        (select first 1 ID from s_egais_informs where inform_reg_id=:INFORM_REG_ID)
    )
    RETURNING ID
)sql";
// A mark's balance is the sum of its signs across all documents, and 0 when the mark was never
// recorded.
const char* const kMarkBalance = R"sql(
    select COALESCE(SUM(SIGN), 0) as RESULT
    from RG_EGAIS_DOC_MARKS
    where MARK_CODE=:MARK_CODE
)sql";
// One mark row under the document's line, with the sign the reader chose.
const char* const kMarkRestMark = R"sql(
    INSERT INTO RG_EGAIS_DOC_MARKS (
        FD_HEAD_ID,
        R_DATETIME,
        EGAIS_DOC_HEAD_ID,
        EGAIS_DOC_TABLE_ID,
        MARK_CODE,
        INFORM2_ID,
        SIGN
    )
    VALUES (
        0,
        CURRENT_TIMESTAMP,
        :EGAIS_DOC_HEAD_ID,
        :EGAIS_DOC_TABLE_ID,
        :MARK_CODE,
        (select first 1 ID from s_egais_informs where inform_reg_id=:INFORM_REG_ID),
        :MARK_SIGN
    )
)sql";

// A child's text, empty when either the parent or the child is missing, so optional fields read as
// empty strings.
std::string ChildText(const TXmlNode& parent, const char* sName) {
    if (!parent) return "";
    const TXmlNode node = GetChildNode(parent, sName);
    return node ? node.text() : "";
}

// Takes element children only, so whitespace and other nodes between positions or marks are not
// counted; empty for a missing parent.
std::vector<TXmlNode> Elements(const TXmlNode& parent) {
    std::vector<TXmlNode> out;
    if (parent)
        for (const TXmlNode& child : parent.childNodes())
            if (child.nodeType() == ntElement) out.push_back(child);
    return out;
}

// "AUTO_QUERY_REST_HOUR": 20 when absent or not an integer.
int64_t AutoQueryHour() {
    int64_t v = 20;
    const std::optional<std::string> s = GetSettingProperty("AUTO_QUERY_REST_HOUR");
    // The default is set again after a failed parse, so nothing a failed TryStrToInt64 left in v
    // is used.
    if (!s || !TryStrToInt64(Trim(*s), v)) v = 20;
    return v;
}

// Gives null for a missing ID and for 0 or a negative one, so such a party or Form is stored as
// NULL.
TVariant IdOrNull(const std::optional<int64_t>& id) {
    return id && *id >= 1 ? TVariant(*id) : TVariant();
}

}  // namespace

// ---- queries

TEgaisQueryRestsJob::TEgaisQueryRestsJob(TClock clock)
    : TOutgoingRequestJob(kQueryRestsRow), FClock(clock ? std::move(clock) : TClock(Now)) {}

void TEgaisQueryRestsJob::DoJob() {
    Logger().Debug("TEgaisQueryRestsJob.DoJob ->");
    CheckForAbort();
    // Queuing comes first, so a query queued now can be sent later in this same run.
    AutoQueryRests();
    // Reset before serving, so CheckRequest lets at most one request of this organisation through
    // per run.
    bSentThisRun = false;
    ServeQueue();
    Logger().Debug("TEgaisQueryRestsJob.DoJob <-");
}

void TEgaisQueryRestsJob::AutoQueryRests() {
    Logger().Debug("TEgaisQueryRestsJob.AutoQueryRests >>");
    const int64_t iHour = AutoQueryHour();
    const TDateTime now = FClock();
    const TDateTimeParts today = DecodeDateTime(now);
    // 0 or less turns the automatic queries off. An hour above 23 is never reached, so it does the
    // same.
    if (iHour < 1) {
        Logger().Debug("TEgaisQueryRestsJob.AutoQueryRests: запросы запрещены настройками.");
    } else if (today.Hour < iHour) {
        Logger().Debug("TEgaisQueryRestsJob.AutoQueryRests: час отправки запросов не наступил.");
    } else {
        const std::string sFsrarId = GetSettingProperty("FSRAR_ID").value_or("");
        // Today at the configured hour: a query queued at or after this moment counts as today's.
        // With hour 20, a query queued yesterday at 20:05 is older, so a new one is queued; one
        // queued today at 20:05 blocks it.
        const TDateTime dtFrom = EncodeDateTime({today.Year, today.Month, today.Day, int(iHour)});
        struct TLatest {
            // Defaults for a type with no earlier request: complete and long past, so that type is
            // queued.
            TDateTime Time = EncodeDateTime({2019, 1, 1});
            bool Complete = true;
        };
        std::map<int64_t, TLatest> latest;
        {
            TDbTransaction tx;
            // A NULL completion flag does not equal 1, so such a request counts as still open and
            // blocks a new one.
            for (TQuery& q = tx.Run(kLatestRequests, {{"FSRAR_ID", sFsrarId}}); !q.Eof(); q.Next())
                latest[q.Int64("REQUEST_TYPE").value_or(0)] = {
                    q.Date("Q_TIME").value_or(TDateTime()), q.Int64("COMPLETE_FLAG") == 1};
        }
        for (const auto& [type, word] :
             {std::pair<int, const char*>{otGetRests, "складу"},
              std::pair<int, const char*>{otGetShopRests, "торговому залу"}}) {
            const TLatest last = latest.count(type) ? latest[type] : TLatest();
            // One query a day: none while the last one is open, nor once one was queued
            // since today's hour.
            if (!last.Complete || !(last.Time < dtFrom)) continue;
            Logger().Debug(std::string("Формируем запрос остатков по ") + word + "...");
            // Each query goes in its own committed transaction, so the warehouse query stays
            // queued even if queuing the shop query fails.
            TDbTransaction tx;
            tx.Run(kQueueRequest,
                   {{"REQUEST_TYPE", type}, {"REQUEST_DATA", sFsrarId}, {"LAST_MODIFIED", now}});
            tx.Commit();
            Logger().Debug("Запрос поставлен в очередь.");
        }
    }
    Logger().Debug("TEgaisQueryRestsJob.AutoQueryRests <<");
}

TRequestDecision TEgaisQueryRestsJob::CheckRequest(TRequestContext& ctx) {
    // Once a request was accepted in this run, every later one waits for the next run.
    if (bSentThisRun) return TRequestDecision::Skip;
    // A request with no data is sent, and so is one whose data equals this organisation's
    // FSRAR_ID.
    if (!ctx.RequestData.IsNull() &&
        ctx.RequestData.AsString() != GetSettingProperty("FSRAR_ID").value_or(""))
        return TRequestDecision::Skip;  // another instance's
    bSentThisRun = true;
    Logger().Debug("TEgaisQueryRestsJob: Запрос ID={}", ctx.RequestId);
    return TRequestDecision::Send;
}

TOutgoingDocument TEgaisQueryRestsJob::DocumentFor(const TRequestContext& ctx) {
    // Any type other than the shop type is sent as a warehouse query.
    const bool bShop = ctx.RequestType == otGetShopRests;
    const std::string sResource = bShop ? "QueryRestsShop_v2" : "QueryRests_v2";
    return {bShop ? dtShopRests : dtRests, OutGoingDocsUrlEx(sResource), "QueryParameters.xml",
            ctx.RequestId};
}

void TEgaisQueryRestsJob::RequestClosed(TRequestContext& ctx) {
    ctx.Request->Run(kSetUid, {{"UID", ctx.Uid}, {"ID", ctx.RequestId}});
}

// ---- replies

TDateTime EgaisDateTime(const std::string& sText) {
    // Reads a fixed-width number starting at from. It throws when the text is too short, the field
    // is not an integer, or the value lies outside lo..hi; a month field of 13 throws.
    const auto part = [&sText](size_t from, size_t count, int lo, int hi) {
        int64_t v = -1;
        if (sText.size() < from + count || !TryStrToInt64(sText.substr(from, count), v) || v < lo ||
            v > hi)
            throw EQorJobException("'" + sText + "' is not a valid date and time");
        return int(v);
    };
    // Only the digit fields at offsets 0, 5, 8, 11, 14 and 17 are read, the characters between
    // them are not checked, and milliseconds are always 0.
    return EncodeDateTime({part(0, 4, 1, 9999), part(5, 2, 1, 12), part(8, 2, 1, 31),
                           part(11, 2, 0, 23), part(14, 2, 0, 59), part(17, 2, 0, 59), 0});
}

TIncomingSelection TRestsReplyReader::Selection() const {
    TIncomingSelection selection;
    // Place 1 reads warehouse reports; any other place reads shop-floor ones.
    selection.Kinds = {FPlace == 1 ? "ReplyRests_v2" : "ReplyRestsShop_v2"};
    return selection;
}

void TRestsReplyReader::Fetching(const std::string& url) {
    Logger().Debug("TIncomingRestsJob: загружаем " + url);
}

THandled TRestsReplyReader::Handle(const TIncomingDocument& doc, TDbTransaction& tx) {
    const TXmlNode reply = doc.Xml.selectSingleNode(FPlace == 1 ? restspaths::kAnyReplyRestsv2
                                                                : restspaths::kAnyReplyRestsShopv2);
    // Returning Kept leaves the document in the UTM when its root or date is missing, instead of
    // throwing.
    if (!reply) {
        Logger().Error("TIncomingRestsJob: Не найден тег ns:ReplyRests. Пропускаем " + doc.Url);
        return THandled::Kept;
    }
    const TXmlNode date = GetChildNode(reply, restspaths::kRestsDate);
    if (!date) {
        Logger().Error("TIncomingRestsJob: Не найден тег ns:ReplyRests/rst:RestsDate. Пропускаем " +
                       doc.Url);
        return THandled::Kept;
    }
    Logger().Debug("TIncomingRestsJob: Дата и время отчета " + date.text());
    // A malformed date throws here, before anything of the report is written.
    const TDateTime moment = EgaisDateTime(date.text());
    const std::vector<TXmlNode> positions = Elements(GetChildNode(reply, restspaths::kProducts));
    Logger().Debug("TIncomingRestsJob: в отчете {} позиций.", positions.size());
    const std::string sFsrarId = GetSettingProperty("FSRAR_ID").value_or("");

    int64_t iCount = 0;
    // An empty report still writes one zero row at its moment, so the empty register is recorded.
    // That row has any known product (else 0) and no Forms or parties.
    if (positions.empty()) {
        Logger().Debug("TIncomingRestsJob: в " + doc.Url + " нет информации по остаткам.");
        Logger().Debug("TIncomingRestsJob: в " + doc.Url +
                       " добавляем нулевую запись об остатках.");
        const TVariant product = tx.Value(kAnyProduct);
        tx.Run(kRestUpsertSql, {{"REST_MOMENT", moment},
                                {"EGAIS_PRODUCT_ID", product.IsNull() ? TVariant(0) : product},
                                {"INFORMA_ID", TVariant()},
                                {"INFORMB_ID", TVariant()},
                                {"PRODUCER", TVariant()},
                                {"IMPORTER", TVariant()},
                                {"QUANTITY", 0},
                                {"REST_PLACE", FPlace},
                                {"FSRAR_ID", sFsrarId}});
        ++iCount;
    }

    TQuery& products = tx.Statement(kAddProductSql);
    // A report names the same producers over and over: each is sent once per report, as
    // long as no other card of it came in between.
    TCounterpartUpserts parties(tx.Statement(kAddCounterPartSql),
                                [this] { Job().CheckForAbort(); });
    // A party without a registration ID stores nothing and gives no ID. The log line appears only
    // when Store actually sent a statement, not when it reused an earlier card.
    auto party = [&](const TXmlNode& owner) -> std::optional<int64_t> {
        TCounterpartRecord r;
        ReadCounterpart(owner, r);
        if (r.ClientRegId.empty()) return std::nullopt;
        const int sent = parties.Sent();
        const int64_t id = parties.Store(r);
        if (parties.Sent() != sent)
            Logger().Debug("TIncomingRestsJob: PRODUCER CLIENTREG_ID={} => PRODUCER=\"{}",
                           r.ClientRegId, id);
        return id;
    };
    // A position without this Form gives no ID. Otherwise the Form is upserted against the product
    // just stored.
    auto inform = [&](const char* sType, const std::string& sRegId, const std::string& sAlcCode,
                      int64_t productId) -> std::optional<int64_t> {
        if (sRegId.empty()) return std::nullopt;
        Logger().Debug("TIncomingRestsJob: Справка {}: \"{}", sType, sRegId);
        const TVariant id = tx.Value(kRestInformSql, {{"INFORM_TYPE", sType},
                                                      {"INFORM_REG_ID", sRegId},
                                                      {"ALC_CODE", sAlcCode},
                                                      {"EGAIS_PRODUCT_ID", productId}});
        return id.IsNull() ? std::nullopt : std::optional<int64_t>(id.AsInt64());
    };

    for (const TXmlNode& position : positions) {
        // Abort is checked before the first position and then every 500 rows written; an empty
        // report never reaches the loop.
        if (iCount % 500 == 0) Job().CheckForAbort();
        const std::string sQuantity = Trim(ChildText(position, restspaths::kQuantity));
        const double quantity = sQuantity.empty() ? 0 : StrToDouble(sQuantity);
        // A missing, empty or zero quantity throws instead of skipping, so one such position fails
        // the whole report. The checks below do the same.
        if (quantity == 0)
            throw EQorJobException(
                "TIncomingRestsJob: Для некоторых позиций не указано количество.");
        const std::string sFormA = Trim(ChildText(position, restspaths::kInformF1RegId));
        const std::string sFormB = Trim(ChildText(position, restspaths::kInformF2RegId));
        const TXmlNode product = GetChildNode(position, restspaths::kProduct);
        if (!product) throw EQorJobException("TIncomingRestsJob: Некоторые позиции не заполнены.");
        const TXmlNode alcCode = GetChildNode(product, restspaths::kAlcCode);
        if (!alcCode)
            throw EQorJobException("TIncomingRestsJob: Для некоторых позиций не указан ALC_CODE.");
        const TXmlNode producer = GetChildNode(product, restspaths::kProducer);
        if (!producer)
            throw EQorJobException(
                "TIncomingRestsJob: Для некоторых позиций не указан производитель.");
        std::string sPrefix;
        // Only whether the party type is known matters here; the prefix is not used further.
        if (!GetCounterpartType(producer, sPrefix))
            throw EQorJobException(
                "TIncomingRestsJob: Для некоторых позиций неизвестный тип производителя.");
        const TXmlNode importer = GetChildNode(product, restspaths::kImporter);
        if (importer && !GetCounterpartType(importer, sPrefix))
            throw EQorJobException(
                "TIncomingRestsJob: Для некоторых позиций неизвестный тип импортера.");

        // Parties are stored before the product because the product row carries the producer's ID.
        // The importer's ID goes only on the rests row.
        const std::optional<int64_t> producerId = party(producer);
        const std::optional<int64_t> importerId = importer ? party(importer) : std::nullopt;
        TProductRecord p;
        p.AlcCode = alcCode.text();
        p.FullName = ChildText(product, restspaths::kProductFullName);
        p.ShortName = ChildText(product, restspaths::kProductShortName);
        p.Capacity = Trim(ChildText(product, restspaths::kCapacity));
        p.AlcVolume = Trim(ChildText(product, restspaths::kAlcVolume));
        p.VCode = ChildText(product, restspaths::kProductVCode);
        p.Producer = producerId ? TVariant(*producerId) : TVariant();
        const int64_t productId = AddProduct(products, p);
        // Forms are stored after the product because each Form carries the product's ID.
        const std::optional<int64_t> formA = inform("A", sFormA, p.AlcCode, productId);
        const std::optional<int64_t> formB = inform("B", sFormB, p.AlcCode, productId);
        tx.Run(kRestUpsertSql, {{"REST_MOMENT", moment},
                                {"EGAIS_PRODUCT_ID", productId},
                                {"INFORMA_ID", IdOrNull(formA)},
                                {"INFORMB_ID", IdOrNull(formB)},
                                {"PRODUCER", IdOrNull(producerId)},
                                {"IMPORTER", IdOrNull(importerId)},
                                {"QUANTITY", quantity},
                                {"REST_PLACE", FPlace},
                                {"FSRAR_ID", sFsrarId}});
        ++iCount;
    }
    Logger().Debug("Отчет об остатках на {} успешно принят. Добавлено {} записей.",
                   FormatLogMoment(moment), iCount);
    return THandled::Stored;
}

TIncomingSelection TMarkRestReplyReader::Selection() const {
    TIncomingSelection selection;
    selection.Kinds = {"ReplyRestBCode"};
    return selection;
}

void TMarkRestReplyReader::Fetching(const std::string& url) {
    Logger().Debug("TIncomingRestsJob: загружаем " + url);
}

THandled TMarkRestReplyReader::Handle(const TIncomingDocument& doc, TDbTransaction& tx) {
    const TXmlNode reply = doc.Xml.selectSingleNode(restspaths::kAnyReplyRestBCode);
    if (!reply) {
        Logger().Error("TIncomingRestsJob: Не найден тег ns:ReplyRestBCode. Пропускаем " + doc.Url);
        return THandled::Kept;
    }
    const TXmlNode formB = GetChildNode(reply, restspaths::kInform2RegId);
    if (!formB) {
        Logger().Error(
            "TIncomingRestsJob: Не найден тег ns:ReplyRestBCode => rst:Inform2RegId. Пропускаем " +
            doc.Url);
        return THandled::Kept;
    }
    const std::string sFormB = formB.text();
    const TXmlNode markInfo = GetChildNode(reply, restspaths::kMarkInfo);
    const std::vector<TXmlNode> marks = Elements(markInfo);
    // A missing or empty mark list is only logged. The head and line are still written, so the
    // Form B is recorded as a document without marks.
    if (!markInfo)
        Logger().Debug("TIncomingRestsJob: Не найден тег rst:MarkInfo. Документ " + doc.Url +
                       " не содержит акцизных марок.");
    else if (marks.empty())
        Logger().Debug("По справке Б с идентификатором " + sFormB +
                       " нулевой остаток акцизных марок.");

    const TVariant head =
        tx.Value(kMarkRestHead, {{"UTM_DOC_TYPE", doctype::kMarkRest},
                                 {"STATUS", 3},
                                 {"UTM_LINK", doc.Url},
                                 {"FSRAR_ID", GetSettingProperty("FSRAR_ID").value_or("")}});
    const TVariant line = tx.Value(kMarkRestLine, {{"EGAIS_DOC_HEAD_ID", head},
                                                   {"UTM_DOC_TYPE", doctype::kMarkRest},
                                                   {"INFORM_REG_ID", sFormB}});
    for (const TXmlNode& mark : marks) {
        const std::string sCode = Trim(mark.text());
        // Texts shorter than 70 UTF-8 characters are not taken as marks and are skipped.
        if (Utf8Length(sCode) < 70) continue;
        Logger().Debug("Получена АМ с кодом " + sCode);
        int sign = 1;
        // A mark already on balance is recorded with sign 0, so it is not counted twice. The
        // balance is read in this transaction, so a mark listed twice in one reply gets 1 the
        // first time and 0 the second. A mark whose signs +1 and -1 sum to 0 is added again with
        // 1.
        if (tx.Value(kMarkBalance, {{"MARK_CODE", sCode}}).AsInt64() >= 1) {
            Logger().Debug("АМ с кодом " + sCode + " уже присутствует на балансе учетной системы.");
            sign = 0;
        }
        Logger().Debug("Регистрируем АМ с кодом " + sCode + " и справкой Б " + sFormB);
        tx.Run(kMarkRestMark, {{"EGAIS_DOC_HEAD_ID", head},
                               {"EGAIS_DOC_TABLE_ID", line},
                               {"MARK_CODE", sCode},
                               {"INFORM_REG_ID", sFormB},
                               {"MARK_SIGN", sign}});
    }
    Logger().Debug("Документ " + doc.Url + " успешно обработан.");
    return THandled::Stored;
}

void TIncomingRestsJob::DoJob() {
    CheckForAbort();
    const std::optional<TIncomingList> list = TIncomingList::News(
        dtUtmNewsMoment, {"TIncomingRestsJob: Нет новых документов. Завершаем работу.",
                          "Не удалось прочитать входящие документы УТМ"});
    // With no list the run ends. Otherwise the same list is read three times below, each reader
    // taking only the kinds its Selection names.
    if (!list) return;
    TRestsReplyReader(*this, 1).ReadFrom(*list);
    TRestsReplyReader(*this, 2).ReadFrom(*list);
    TMarkRestReplyReader(*this).ReadFrom(*list);
}

std::vector<TReaderPaths> RestsReplyPaths() {
    using namespace restspaths;
    // The paths that both report kinds share.
    const std::vector<std::string> rests = {
        kRestsDate, kProducts,        kQuantity,         kProduct,  kAlcCode,   kProducer,
        kImporter,  kProductFullName, kProductShortName, kCapacity, kAlcVolume, kProductVCode};
    std::vector<TReaderPaths> all;
    // Each report kind binds rst to its own schema; the client and product references are shared.
    for (const char* kind : {"ReplyRests_v2", "ReplyRestsShop_v2"}) {
        TReaderPaths paths{std::string("TRestsReplyReader (") + kind + ")",
                           {{"rst", kind}, {"oref", "ClientRef_v2"}, {"pref", "ProductRef_v2"}},
                           rests,
                           {kind}};
        // The shop's rests carry no registrations: their Form A and B read as empty.
        if (std::string(kind) == "ReplyRests_v2")
            paths.Paths.insert(paths.Paths.end(),
                               {kAnyReplyRestsv2, kInformF1RegId, kInformF2RegId});
        else
            paths.Paths.push_back(kAnyReplyRestsShopv2);
        // Both report kinds read producers and importers, so the counterpart paths are added to
        // each.
        for (const std::string& name : CounterpartPaths()) paths.Paths.push_back(name);
        all.push_back(std::move(paths));
    }
    // The mark-rest reader reads no products or parties, only its root, the Form B and the mark
    // list.
    all.push_back({"TMarkRestReplyReader (ReplyRestBCode)",
                   {{"rst", "ReplyRestBCode"}, {"ce", "CommonV3"}},
                   {kAnyReplyRestBCode, kInform2RegId, kMarkInfo},
                   {"ReplyRestBCode"}});
    return all;
}
