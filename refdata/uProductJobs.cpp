/*
 * Sends product, mark-code and mark-rest queries to EGAIS through the request queue and stores the
 * ReplyBarcode, ReplyAP and ReplyAP_v2 answers. TEgaisQueryProductsJob::DoJob reads when a
 * mark-rest query last went out into dtLastMarkRest and then serves the queue. For each request,
 * CheckRequest decides whether to send it, DocumentFor picks the document, DocumentBuilt posts an
 * extra first-format query for by-code requests, and RequestClosed records the uid and the send
 * time. TEgaisIncomingProductsInfoJob::DoJob lists new UTM documents and runs the barcode reader
 * and then the product reader over them, each reply in one transaction. ProductReplyPaths lists
 * every path both readers use.
 */
#include "uProductJobs.h"

#include <set>
#include <vector>

#include "uCommon.h"
#include "uCounterpart.h"
#include "uDbProvider.h"
#include "uEgaisStorage.h"
#include "uHttpClient.h"
#include "uLogger.h"
#include "uPlatform.h"
#include "uRequestStore.h"
#include "uSendJournal.h"
#include "uText.h"
#include "uUtm.h"
#include "uXml.h"

namespace {

// The four request types this job serves, and the texts used when a post is not answered 200, when
// the opt/in post fails, and when the UTM answer carries no uid.
constexpr TOutgoingJobRow kQueryProductsRow{
    .ClassName = "TEgaisQueryProductsJob",
    .RequestTypes = {otGetProductList, otGetProductByCode, otGetMarkCodes, otGetMarkRest},
    .Not200Text = "unable to send request",
    .OptInNot200Text = "Не удалось отправить запрос opt/in",
    .UidNotFoundText = "Uid не найден в ответе УТМ",
};

// max over no rows still gives one row, with MAX_TIME NULL, which is why DoJob falls back with
// value_or rather than relying on Eof.
const char* const kLastMarkRest = R"sql(
    select max(SEND_TIME) as MAX_TIME
    from S_EGAIS_REQUEST
    where REQUEST_TYPE = :REQUEST_TYPE
)sql";
// The request's FSRAR_ID, which CheckRequest compares with the FSRAR_ID setting so that only this
// installation's mark-rest requests are sent.
const char* const kRequestOwner = R"sql(
    SELECT FSRAR_ID
    FROM S_EGAIS_REQUEST
    WHERE ID = :ID
)sql";
// Run by RequestClosed together with kSetSent, inside the request's own statement context.
const char* const kSetUid = R"sql(
    UPDATE S_EGAIS_REQUEST
    SET URL_REPLY_ID = :UID
    WHERE ID = :ID
)sql";
// The SEND_TIME written here is what kLastMarkRest reads on the next run.
const char* const kSetSent = R"sql(
    UPDATE S_EGAIS_REQUEST
    SET SEND_TIME = :SEND_TIME, COMPLETE_FLAG = :COMPLETE_FLAG
    WHERE ID = :ID
)sql";

// The line named by the mark's Identity, the first lookup in TBarcodeReplyReader::Handle.
const char* const kNamedLine = R"sql(
    select ID, EGAIS_DOC_HEAD_ID
    from rg_egais_doc_table
    where ID = :ID
)sql";
// The fallback lookup: the line with the highest ID among those carrying the mark's type, rank and
// number.
const char* const kNewestMarkLine = R"sql(
    select first 1 ID, EGAIS_DOC_HEAD_ID
    from rg_egais_doc_table
    where FSM_AM_TYPE = :MARK_TYPE and FSM_AM_RANK = :MARK_RANK and FSM_AM_NUMBER = :MARK_NUMBER
    order by ID desc
)sql";
// Matching on EGAIS_DOC_TABLE_ID keeps one mark code per line, so a repeated reply overwrites the
// code instead of adding a row.
const char* const kStoreMark = R"sql(
    update or insert into RG_EGAIS_DOC_PDF417 (
        FD_HEAD_ID,
        R_DATETIME,
        EGAIS_DOC_TABLE_ID,
        MARK_CODE
    )
    VALUES (0, CURRENT_TIMESTAMP, :LINE_ID, :MARK_CODE)
    matching (EGAIS_DOC_TABLE_ID)
)sql";
// The subquery yields NULL when no product has the ALC code derived from the mark, so the line's
// product is then cleared.
const char* const kLineProduct = R"sql(
    UPDATE RG_EGAIS_DOC_TABLE
    SET
        EGAIS_PRODUCT_ID=(
            select first 1 id
            from S_EGAIS_PRODUCT
            where ALC_CODE=PDF417_TO_ALC_CODE(:MARK_CODE)
        )
    WHERE ID=:LINE_ID
)sql";

// "QUERY_MARK_REST_TIME" in minutes; 31 when absent or not an integer.
int64_t MarkRestMinutes() {
    // TryStrToInt64 may leave v changed when it fails, so v is reset to 31 afterwards. Example: "
    // 45 " is trimmed and gives 45, while "abc" gives 31.
    int64_t v = 31;
    const std::optional<std::string> s = GetSettingProperty("QUERY_MARK_REST_TIME");
    if (!s || !TryStrToInt64(Trim(*s), v)) v = 31;
    return v;
}

// Returns "" both for a null parent and for a missing child, so optional product fields simply
// stay empty.
std::string ChildText(const TXmlNode& parent, const char* sName) {
    if (!parent) return "";
    const TXmlNode node = GetChildNode(parent, sName);
    return node ? node.text() : "";
}

}  // namespace

// Throws EQorJobException naming the tag, which aborts the whole reply being handled.
TXmlNode CheckChildNode(const TXmlNode& node, const std::string& sName) {
    TXmlNode child = GetChildNode(node, sName);
    if (!child) throw EQorJobException("Не найден тег " + sName);
    return child;
}

// ---- queries

TEgaisQueryProductsJob::TEgaisQueryProductsJob() : TOutgoingRequestJob(kQueryProductsRow) {}

// dtLastMarkRest is reset to a fixed early moment on every run, so a fresh run or a failed read
// lets the first mark-rest request through. Only a lost connection is rethrown; any other error
// just logs the configuration hint and keeps that default.
void TEgaisQueryProductsJob::DoJob() {
    Logger().Debug("TEgaisQueryProductsJob.DoJob ->");
    CheckForAbort();
    dtLastMarkRest = EncodeDateTime({2022, 2, 24});
    try {
        TQueryPtr q = NewQuery(TTxMode::Short);
        q->Run(kLastMarkRest, {{"REQUEST_TYPE", otGetMarkRest}});
        if (!q->Eof()) dtLastMarkRest = q->Date("MAX_TIME").value_or(TDateTime());
    } catch (const std::exception& e) {
        if (IsConnectionLostError(e)) throw;
        Logger().Debug("*** Обновите конфигурацию учетной системы до версии 550 или выше! ***");
    }
    ServeQueue();
    Logger().Debug("TEgaisQueryProductsJob.DoJob <-");
}

// Every request type other than otGetMarkRest is always sent. A mark-rest request is skipped when
// it has no owner or its owner differs from the FSRAR_ID setting; a missing setting is compared as
// "".
TRequestDecision TEgaisQueryProductsJob::CheckRequest(TRequestContext& ctx) {
    if (ctx.RequestType != otGetMarkRest) return TRequestDecision::Send;
    const TVariant owner = ctx.Request->Value(kRequestOwner, {{"ID", ctx.RequestId}});
    if (owner.IsNull() || owner.AsString() != GetSettingProperty("FSRAR_ID").value_or(""))
        return TRequestDecision::Skip;
    // 60.001 seconds a minute: the interval is passed, never only reached.
    const TDateTime now = Now();
    // With 31 minutes the bound is 31*60001 = 1860031. After 1860 seconds, 1860000 is below it and
    // the request is skipped; after 1861 seconds, 1861000 passes.
    if (SecondsBetween(dtLastMarkRest, now) * 1000 < MarkRestMinutes() * 60001)
        return TRequestDecision::Skip;
    // Moving the mark to now makes further mark-rest requests in the same queue run wait out a
    // full interval.
    dtLastMarkRest = now;
    Logger().Debug("TEgaisQueryProductsJob: запрос остатка марок по справке \"Б\".");
    return TRequestDecision::Send;
}

TOutgoingDocument TEgaisQueryProductsJob::DocumentFor(const TRequestContext& ctx) {
    // The URL is built from the resource name. Only queries whose answers tie back to a request
    // carry its id.
    auto document = [&ctx](TDocType kind, const std::string& sResource, bool bByRequest) {
        return TOutgoingDocument{kind, OutGoingDocsUrlEx(sResource), sResource,
                                 bByRequest ? std::optional<int64_t>(ctx.RequestId) : std::nullopt};
    };
    switch (ctx.RequestType) {
        case otGetProductByCode:
            Logger().Debug("TEgaisQueryProductsJob: запрос по ALC_CODE.");
            return document(dtQueryAP_AlcCode, "QueryAP_v2", true);
        case otGetProductList:
            Logger().Debug("TEgaisQueryProductsJob: запрос по ИНН производителя.");
            return document(dtQueryAP_INN, "QueryAP", true);
        case otGetMarkCodes:
            Logger().Debug("TEgaisQueryProductsJob: запрос акцизных марок.");
            return document(dtQueryMarkCodes, "QueryBarcode", false);
        // otGetMarkRest, and any other type, falls through to the rest-by-stamp query.
        default:
            return document(dtQueryMarkRest, "QueryRestBCode", true);
    }
}

void TEgaisQueryProductsJob::DocumentBuilt(const TRequestContext& ctx) {
    if (ctx.RequestType != otGetProductByCode) return;
    // The first-format query goes first, through the journal under a key of its own; only
    // the answer to the second one is read, so its entry is closed once it is posted, and
    // a failure of its post leaves the second one to go all the same.
    TRequestContext first;
    // The journal key is derived from the request id, so the v1 post and the main post have
    // separate journal entries, while the document itself still carries the request id.
    first.RequestId =
        UnrequestedJournalKey(TUnrequestedPost::FirstFormatProductQuery, ctx.RequestId);
    first.Document = {dtQueryAP_AlcCode_v1, OutGoingDocsUrlEx("QueryAP"), "QueryAP", ctx.RequestId};
    // The entry is closed in its own transaction, and only after SendUnrequested returns. An
    // exception other than these two propagates out of DocumentBuilt.
    try {
        SendUnrequested(first);
        TDbTransaction tx;
        RecordClosed(tx, first.RequestId);
        tx.Commit();
    } catch (const EHttpProtocolException& e) {
        Logger().Debug("TEgaisQueryProductsJob", e);
    } catch (const EEmptyException& e) {  // not answered 200
        Logger().Debug("TEgaisQueryProductsJob", e);
    }
}

void TEgaisQueryProductsJob::RequestClosed(TRequestContext& ctx) {
    // ctx.Uid is the transport id the UTM returned for the post; COMPLETE_FLAG 1 marks the request
    // as sent.
    ctx.Request->Run(kSetUid, {{"UID", ctx.Uid}, {"ID", ctx.RequestId}});
    ctx.Request->Run(kSetSent, {{"SEND_TIME", Now()}, {"COMPLETE_FLAG", 1}, {"ID", ctx.RequestId}});
}

// ---- mark-code replies

TIncomingSelection TBarcodeReplyReader::Selection() const {
    TIncomingSelection selection;
    selection.Kinds = {"ReplyBarcode"};
    return selection;
}

// Every structural check throws, so a malformed reply stores nothing. QueryNumber is only required
// to be present; its value is never read.
THandled TBarcodeReplyReader::Handle(const TIncomingDocument& doc, TDbTransaction& tx) {
    const TXmlNode document = doc.Xml.selectSingleNode(productpaths::kAnyDocumentFirst);
    if (!document) throw EQorJobException("Получен некорректный xml.");
    const TXmlNode reply = GetChildNode(document, productpaths::kReplyBarcode);
    if (!reply) throw EQorJobException("Не найден тег ns:ReplyBarcode");
    CheckChildNode(reply, productpaths::kQueryNumber);
    const TXmlNode marks = CheckChildNode(reply, productpaths::kMarks);
    std::set<int64_t> heads;
    for (const TXmlNode& mark : marks.childNodes()) {
        if (mark.nodeType() != ntElement) continue;
        // Identity is trimmed before parsing; a non-numeric Identity skips the named lookup and
        // goes straight to the stamp search.
        const std::string sIdentity = Trim(CheckChildNode(mark, productpaths::kIdentity).text());
        const std::string sType = CheckChildNode(mark, productpaths::kType).text();
        const std::string sRank = CheckChildNode(mark, productpaths::kRank).text();
        const std::string sNumber = CheckChildNode(mark, productpaths::kNumber).text();
        const std::string sBarcode = CheckChildNode(mark, productpaths::kBarcode).text();

        // The line the query named; a line re-queried under the same stamp is found
        // by the stamp, the newest first.
        std::optional<int64_t> line, head;
        const auto take = [&line, &head](TQuery& found) {
            if (found.Eof()) return;
            line = found.Int64("ID");
            head = found.Int64("EGAIS_DOC_HEAD_ID");
        };
        int64_t iIdentity = 0;
        if (TryStrToInt64(sIdentity, iIdentity)) take(tx.Run(kNamedLine, {{"ID", iIdentity}}));
        if (!line)
            take(tx.Run(kNewestMarkLine,
                        {{"MARK_TYPE", sType}, {"MARK_RANK", sRank}, {"MARK_NUMBER", sNumber}}));
        // A mark whose line cannot be found fails the whole reply, including marks already stored
        // in this transaction.
        if (!line)
            throw EQorJobException("Строка документа для марки " + sType + "-" + sRank + "-" +
                                   sNumber + " (Identity " + sIdentity + ") не найдена.");

        tx.Run(kStoreMark, {{"LINE_ID", *line}, {"MARK_CODE", sBarcode}});
        Logger().Debug("TEgaisIncomingProductsInfoJob: Получена марка \"" + sBarcode + "\".");
        // The product is looked up only for a code of exactly 68 characters; any other length
        // leaves the line's product unchanged.
        if (Utf8Length(sBarcode) == 68) {
            Logger().Debug("TEgaisIncomingProductsInfoJob: определим код алкогольной продукции...");
            tx.Run(kLineProduct, {{"MARK_CODE", sBarcode}, {"LINE_ID", *line}});
        }
        // The set updates each document head once, however many of its marks the reply holds.
        if (head) heads.insert(*head);
    }
    Logger().Debug("TEgaisIncomingProductsInfoJob: обновляем статус документа ЕГАИС.");
    for (int64_t id : heads) {
        TDocHeadUpdate update;
        update.Status = 3;
        update.Id = id;
        UpdateDocHead(tx, update);
    }
    Logger().Debug("Сохраняем \"" + doc.Url + "\"");
    return THandled::Stored;
}

// ---- product replies

TIncomingSelection TProductReplyReader::Selection() const {
    TIncomingSelection selection;
    selection.Kinds = {"ReplyAP"};
    selection.OrElseKinds = {"ReplyAP_v2"};
    return selection;
}

THandled TProductReplyReader::Handle(const TIncomingDocument& doc, TDbTransaction& tx) {
    const TXmlNode document = doc.Xml.selectSingleNode(productpaths::kAnyDocumentFirst);
    if (!document) throw EQorJobException("Получен некорректный xml.");
    // Version 2 is tried first and version 1 is the fallback; bV2 is passed to StoreProductReply
    // inverted, as the first-format flag.
    bool bV2 = true;
    TXmlNode reply = GetChildNode(document, productpaths::kReplyAPv2);
    if (!reply) {
        Logger().Debug(
            "TEgaisIncomingProductsInfoJob: Не найден тег ns:ReplyAP_v2. Проверим наличие тега "
            "ns:ReplyAP");
        bV2 = false;
        reply = GetChildNode(document, productpaths::kReplyAP);
    }
    if (!reply) throw EQorJobException("Не найдены теги ns:ReplyAP_v2 и ns:ReplyAP");
    const TXmlNode products = GetChildNode(reply, productpaths::kProducts);
    if (!products) throw EQorJobException("Не найден тег rap:Products");
    // Only element children are collected, so text and whitespace nodes neither count in the
    // logged total nor get processed.
    std::vector<TXmlNode> items;
    for (const TXmlNode& product : products.childNodes())
        if (product.nodeType() == ntElement) items.push_back(product);
    Logger().Debug("В \"" + doc.Url + "\" " + std::to_string(items.size()) + " товаров.");

    // One prepared counterparty statement is reused for every producer and importer in the reply.
    TQuery& parties = tx.Statement(kAddCounterPartSql);
    // A party of a product: its counterparty record, or in the first format the
    // element itself; stored when it names a participant id.
    auto party = [&](const TXmlNode& product, const char* sElement, const char* sLine) -> TVariant {
        const TXmlNode owner = GetChildNode(product, sElement);
        if (!owner) return TVariant();
        std::string sPrefix;
        TCounterpartReading how;
        // When no counterparty type can be determined, the element is read as a flat first-format
        // record.
        if (!GetCounterpartType(owner, sPrefix)) {
            Logger().Debug(
                "TEgaisIncomingProductsInfoJob: информация о товаре в первой версии "
                "протокола.");
            how.Format = TCounterpartFormat::Flat;
        }
        TCounterpartRecord r;
        ReadCounterpart(owner, r, how);
        // A party without a participant id is neither stored nor linked, so the product gets a
        // null producer or importer.
        if (r.ClientRegId.empty()) return TVariant();
        Logger().Debug(std::string(sLine) + r.FullName);
        // KeepStored is passed to UpsertCounterpart, and the callback lets a long upsert honour an
        // abort request.
        return TVariant(UpsertCounterpart(parties, r, TCounterpartUpsert::KeepStored,
                                          [this] { Job().CheckForAbort(); }));
    };
    for (const TXmlNode& product : items) {
        // A long reply must not exhaust the run's time limit.
        Job().SetStartJobTime(platform::GetTickCount());
        TProductRecord p;
        p.Producer = party(product, productpaths::kProducer, ">> Add or update producer ");
        const TVariant importer =
            party(product, productpaths::kImporter, ">> Add or update Importer ");
        p.FullName = ChildText(product, productpaths::kProductFullName);
        p.ShortName = ChildText(product, productpaths::kProductShortName);
        p.AlcCode = ChildText(product, productpaths::kAlcCode);
        p.Capacity = Trim(ChildText(product, productpaths::kCapacity));
        p.AlcVolume = Trim(ChildText(product, productpaths::kAlcVolume));
        p.VCode = ChildText(product, productpaths::kProductVCode);
        Logger().Debug(
            "TEgaisIncomingProductsInfoJob: Добавим или обновим продукт \"{}\", "
            "Producrer ID={}",
            p.FullName, p.Producer.IsNull() ? std::string() : p.Producer.AsString());
        Logger().Debug(bV2 ? "TEgaisIncomingProductsInfoJob: используем V2 вариант."
                           : "TEgaisIncomingProductsInfoJob: используем V1 вариант.");
        StoreProductReply(tx, p, !bV2, importer);
        Logger().Debug("TEgaisIncomingProductsInfoJob: Продукт \"" + p.FullName +
                       "\"Успешно добавлен.");
    }
    Logger().Debug("Сохраняем \"" + doc.Url + "\"");
    return THandled::Stored;
}

void TEgaisIncomingProductsInfoJob::DoJob() {
    Logger().Debug("TEgaisIncomingProductsInfoJob.DoJob ->");
    CheckForAbort();
    // News returns nothing when there are no new documents or the list cannot be read, and the job
    // then ends without error.
    const std::optional<TIncomingList> list = TIncomingList::News(
        dtUtmNewsMoment, {"TEgaisIncomingProductsInfoJob: Нет новых документов. Завершаем работу.",
                          "Не удалось прочитать входящие документы УТМ"});
    if (!list) return;
    // Barcode replies are read before product replies; the product reader runs only when the list
    // holds an address it selects.
    TBarcodeReplyReader(*this).ReadFrom(*list);
    TProductReplyReader products(*this);
    if (products.Addresses(*list).empty())
        Logger().Debug(
            "TEgaisIncomingProductsInfoJob: Во входящих документах нет данных о "
            "продукции. Выход.");
    else
        products.ReadFrom(*list);
    Logger().Debug("TEgaisIncomingProductsInfoJob.DoJob <<");
}

std::vector<TReaderPaths> ProductReplyPaths() {
    using namespace productpaths;
    // The product fields shared by both formats; each format then adds its reply tag and its
    // counterparty paths.
    const std::vector<std::string> product = {
        kAnyDocumentFirst, kProducts, kProducer, kImporter,  kProductFullName,
        kProductShortName, kAlcCode,  kCapacity, kAlcVolume, kProductVCode};
    TReaderPaths v1{"TProductReplyReader (ReplyAP)", {}, product, {"ReplyAP"}};
    v1.Paths.push_back(kReplyAP);
    // The first format's parties hold the record's fields themselves.
    for (const std::string& name : CounterpartFieldPaths()) v1.Paths.push_back(name);
    TReaderPaths v2{"TProductReplyReader (ReplyAP_v2)",
                    {{"rap", "ReplyAP_v2"}, {"oref", "ClientRef_v2"}, {"pref", "ProductRef_v2"}},
                    product,
                    {"ReplyAP_v2"}};
    v2.Paths.push_back(kReplyAPv2);
    for (const std::string& name : CounterpartPaths()) v2.Paths.push_back(name);
    // Returned in the order barcode reader, ReplyAP, ReplyAP_v2, each with its namespace prefixes
    // and document kinds.
    return {{"TBarcodeReplyReader (ReplyBarcode)",
             {{"bk", "ReplyBarcode"}},
             {kAnyDocumentFirst, kReplyBarcode, kQueryNumber, kMarks, kIdentity, kType, kRank,
              kNumber, kBarcode},
             {"ReplyBarcode"}},
            v1,
            v2};
}
