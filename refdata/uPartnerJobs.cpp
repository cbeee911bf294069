#include "uPartnerJobs.h"

#include <vector>

#include "uCommon.h"
#include "uCounterpart.h"
#include "uDbProvider.h"
#include "uEgaisStorage.h"
#include "uHttpClient.h"
#include "uLogger.h"
#include "uSendJournal.h"
#include "uText.h"
#include "uUtm.h"
#include "uXml.h"

namespace {

const char* const kFindByInn = R"sql(
    select first 1 ID
    from S_EGAIS_COUNTERPART
    where INN=:INN
    ORDER BY CLIENTREG_ID DESC
)sql";
const char* const kInsertInn = R"sql(
    INSERT INTO S_EGAIS_COUNTERPART (INN)
    VALUES(:INN)
    RETURNING(ID)
)sql";
const char* const kSetWaiting = R"sql(
    UPDATE S_EGAIS_COUNTERPART C
    SET STATUS=5, URL_REPLY_ID = :URL_REPLY_ID
    WHERE ID = :ID
)sql";
const char* const kSetStatus = R"sql(
    UPDATE S_EGAIS_COUNTERPART C
    SET STATUS = :STATUS, URL_REPLY_ID = null
    WHERE ID = :ID
)sql";
const char* const kSetUid = R"sql(
    UPDATE S_EGAIS_COUNTERPART C
    SET URL_REPLY_ID = :URL_REPLY_ID
    WHERE ID = :ID
)sql";

const char* const kRowsToQuery = R"sql(
    SELECT *
    FROM S_EGAIS_COUNTERPART
    WHERE (CLIENTREG_ID IS NULL AND (STATUS IS NULL OR NOT(STATUS IN(-1, 2)))) OR (STATUS=5)
)sql";
const char* const kRowsToQueryEx = R"sql(
    SELECT *
    FROM S_EGAIS_COUNTERPART
    WHERE CLIENTREG_ID IS NOT NULL
      AND (STATUS IS NULL OR NOT(STATUS IN(-1, 2)))
      AND (
          (
              ((TRIM(INN) = '') OR (INN IS NULL))
                AND ((TRIM(KPP) = '') OR (KPP IS NULL))
                AND (COUNTRY='643')
          )
            OR (
                (TRIM(COUNTRY) = '')
                  OR (COUNTRY IS NULL)
                  OR (COUNTRY='643' AND REGION_CODE IS NULL)
                  OR (COUNTRY='643' AND TRIM(REGION_CODE)='')
                  OR (TYPE_PREFIX IS NULL)
            )
      )
)sql";
const char* const kWaitingRows = R"sql(
    SELECT ID, INN, KPP, CLIENTREG_ID, STATUS, URL_REPLY_ID
    FROM S_EGAIS_COUNTERPART
    WHERE URL_REPLY_ID IS NOT NULL AND (STATUS IS NULL OR NOT(STATUS IN(-1, 2)))
)sql";

// The queried row, resolved by the partner of the answer.
const char* const kUpdateRow = R"sql(
    UPDATE S_EGAIS_COUNTERPART
    SET
        CLIENTREG_ID = :CLIENTREG_ID,
        INN = :INN,
        KPP = :KPP,
        FULL_NAME = :FULL_NAME,
        SHORT_NAME = :SHORT_NAME,
        COUNTRY = :COUNTRY,
        REGION_CODE = :REGION_CODE,
        AREA = :AREA,
        CITY = :CITY,
        PLACE = :PLACE,
        STREET = :STREET,
        HOUSE = :HOUSE,
        DESCRIPTION = :DESCRIPTION,
        POSTCODE = :POSTCODE,
        BUILDING = :BUILDING,
        LITER = :LITER,
        FSRAR_ID = :FSRAR_ID,
        URL_REPLY_ID = null,
        STATUS = :STATUS
    WHERE ID = :ID
)sql";

constexpr TOutgoingJobRow kQueryPartnerRow{
    .ClassName = "TEgaisQueryPartnerJob",
    .RequestTypes = {otGetCounterpart},
    .UidNotFoundText = "Uid не найден в ответе УТМ",
};
// The dictionary jobs serve no requests: they query the rows they select themselves.
constexpr TOutgoingJobRow kDictionaryRow{
    .ClassName = "TEgaisDictionaryJob",
    .RequestTypes = TRequestTypes::None(),
    .UidNotFoundText = "Uid не найден в ответе УТМ",
};
constexpr TOutgoingJobRow kDictionaryExRow{
    .ClassName = "TEgaisDictionaryJobEx",
    .RequestTypes = TRequestTypes::None(),
    .UidNotFoundText = "Uid не найден в ответе УТМ",
};

// A partner of a reply. Its texts are bound as read, null for an element missing (or
// empty), so each is cut to its column as it is read.
using TPartner = TCounterpartRecord;

TVariant OrNull(const std::string& s) {
    return s.empty() ? TVariant() : TVariant(s);
}

std::string Text(const TVariant& v) {
    return v.IsNull() ? std::string() : v.AsString();
}

TXmlNode ListedAddress(const TXmlNode& owner) {
    const TXmlNode list = GetChildNode(owner, partnerpaths::kAddressList);
    return list ? GetChildNode(list, counterpartpaths::kAddress) : TXmlNode();
}

TPartner ReadV1(const TXmlNode& client) {
    TPartner p;
    ReadCounterpart(
        client, p, {.Format = TCounterpartFormat::Flat, .FullAddress = true, .ColumnLimits = true});
    return p;
}

// The record's own address of a version-2 partner has the country, region and
// description; the postcode, city, street and house come with the address of its list.
TPartner ReadV2(const TXmlNode& client) {
    const TXmlNode org = GetChildNode(client, partnerpaths::kOrgInfoV2);
    if (!org) throw EQorJobException("Не найден тег \"oref:OrgInfoV2\".");
    std::string sPrefix;
    const TXmlNode record = GetCounterpartType(org, sPrefix);
    if (!record) throw EQorJobException("Не удалось определить тип контрагента.");
    const TCounterpartReading how{.FullAddress = true, .ColumnLimits = true};
    TPartner p;
    ReadCounterpart(org, p, how);
    if (const TXmlNode state = GetChildNode(client, partnerpaths::kState))
        p.IsLicense = state.text() == "Active" ? 1 : 0;
    if (const TXmlNode version = GetChildNode(client, partnerpaths::kVersionWB)) {
        const std::string s = version.text();
        if (s == "WayBill_v1") p.ProtocolVersion = 1;
        if (s == "WayBill_v2") p.ProtocolVersion = 2;
        if (s == "WayBill_v3") p.ProtocolVersion = 3;
    }
    bool bAddress = false;
    for (const TXmlNode& found : {GetChildNode(record, counterpartpaths::kAddress),
                                  ListedAddress(record), ListedAddress(client)})
        if (found) {
            bAddress = true;
            ReadCounterpartAddress(found, p, how);
        }
    if (!bAddress) Logger().Debug("Тег адреса контрагента отсутствует!");
    if (bAddress && p.Country.empty()) Logger().Debug("Тег COUNTRY не найден!");
    if (bAddress && p.Descr.empty()) Logger().Debug("Тег DESCRIPTION не найден!");
    return p;
}

void SetStatus(TDbTransaction& tx, int64_t id, int status) {
    tx.Run(kSetStatus, {{"STATUS", status}, {"ID", id}});
}

void SetStatus(int64_t id, int status) {
    TDbTransaction tx;
    SetStatus(tx, id, status);
    tx.Commit();
}

// The queried row takes the partner's values (its participant id first of all, so that
// the upsert of the reply's partners finds it instead of adding a copy).
void ResolveRow(TDbTransaction& tx, int64_t id, const TPartner& p, const TVariant& status) {
    Logger().Debug("Обновим данные по контрагенту с ID={}", id);
    tx.Run(kUpdateRow, {{"CLIENTREG_ID", OrNull(p.ClientRegId)},
                        {"INN", p.Inn},
                        {"KPP", p.Kpp},
                        {"FULL_NAME", OrNull(p.FullName)},
                        {"SHORT_NAME", OrNull(p.ShortName)},
                        {"COUNTRY", OrNull(p.Country)},
                        {"REGION_CODE", OrNull(p.RegionCode)},
                        {"AREA", OrNull(p.Area)},
                        {"CITY", OrNull(p.City)},
                        {"PLACE", OrNull(p.Place)},
                        {"STREET", OrNull(p.Street)},
                        {"HOUSE", OrNull(p.House)},
                        {"DESCRIPTION", OrNull(p.Descr)},
                        {"POSTCODE", OrNull(p.Index)},
                        {"BUILDING", OrNull(p.Building)},
                        {"LITER", OrNull(p.Litera)},
                        {"FSRAR_ID", TVariant()},
                        {"STATUS", status},
                        {"ID", id}});
    Logger().Debug("Данные по контрагенту с ID={} успешно обновлены.", id);
}

void LogParams(const TPartner& p) {
    Logger().Debug(
        "CLIENTREG_ID:{}\nINN:{}\nKPP:{}\nFULL_NAME:{}\nSHORT_NAME:{}\nCOUNTRY:{}\n"
        "REGION_CODE:{}\nDESCRIPTION:{}\nTYPE_PREFIX:{}",
        p.ClientRegId, Text(p.Inn), Text(p.Kpp), p.FullName, p.ShortName, p.Country, p.RegionCode,
        p.Descr, p.TypePrefix);
    Logger().Debug("Обновим данные по контрагенту с ClientRegID={}", p.ClientRegId);
}

// What EGAIS answers about a partner replaces what the row holds.
void StorePartner(TDbTransaction& tx, const TPartner& p, TCounterpartUpsert how) {
    LogParams(p);
    UpsertCounterpart(tx.Statement(CounterpartUpsertSql(how)), p, how);
}

// The partner of the reply that answers the row: by participant id for a query by id,
// else the first with the row's INN, one with its KPP as well preferred.
const TPartner* Answering(const std::vector<TPartner>& partners, const TWaitingPartner& row) {
    const TPartner* found = nullptr;
    for (const TPartner& p : partners) {
        if (row.ById) {
            if (p.ClientRegId == row.ClientRegId) return &p;
            continue;
        }
        if (Text(p.Inn) != row.Inn) continue;
        if (Text(p.Kpp) == row.Kpp) return &p;
        if (!found) found = &p;
    }
    return found;
}

// A failure of one row is logged and the next row follows; the abort, a lost database
// connection and an unreachable UTM end the run.
template <class F>
void GuardRow(const TQorJob& job, F&& work) {
    try {
        work();
    } catch (const EQorJobAbort&) {
        throw;
    } catch (const EHttpConnectionError&) {
        throw;
    } catch (const std::exception& e) {
        if (IsConnectionLostError(e)) throw;
        Logger().Debug(job.ClassName(), e);
    }
}

}  // namespace

// ---- request type 1

TEgaisQueryPartnerJob::TEgaisQueryPartnerJob() : TOutgoingRequestJob(kQueryPartnerRow) {}

TOutgoingDocument TEgaisQueryPartnerJob::DocumentFor(const TRequestContext& ctx) {
    const std::string sInn = ctx.RequestData.IsNull() ? "" : ctx.RequestData.AsString();
    if (sInn.empty())
        throw EQorJobException("Некорректный запрос данных по контрагенту: ИНН не указан.");
    TDbTransaction tx;
    TVariant id = tx.Value(kFindByInn, {{"INN", sInn}});
    if (id.IsNull()) id = tx.Value(kInsertInn, {{"INN", sInn}});
    tx.Commit();
    return {dtDictionary, OutgoingPartnerUrl(), "client.xml", id.AsInt64()};
}

void TEgaisQueryPartnerJob::RequestClosed(TRequestContext& ctx) {
    ctx.Request->Run(kSetWaiting, {{"URL_REPLY_ID", ctx.Uid}, {"ID", *ctx.Document.DataId}});
}

// ---- replies

std::vector<TReaderPaths> PartnerReplyPaths() {
    using namespace partnerpaths;
    TReaderPaths v1{"TPartnerReplyReader (ReplyPartner)",
                    {},
                    {kDocument, kRefusal, kReplyV1, kClientsV1},
                    {"ReplyPartner"}};
    for (const std::string& field : CounterpartFieldPaths(true)) v1.Paths.push_back(field);
    TReaderPaths v2{"TPartnerReplyReader (ReplyClient_v2)",
                    {{"rc", "ReplyClient_v2"}, {"oref", "ClientRef_v2"}},
                    {kReplyV2, kClients, kOrgInfoV2, kState, kVersionWB, kAddressList},
                    {"ReplyClient_v2"}};
    for (const std::string& field : CounterpartPaths(true)) v2.Paths.push_back(field);
    return {v1, v2};
}

std::map<std::string, TWaitingPartner> WaitingPartners() {
    std::map<std::string, TWaitingPartner> waiting;
    TQueryPtr q = NewQuery(TTxMode::Short);
    for (q->Run(kWaitingRows); !q->Eof(); q->Next()) {
        TWaitingPartner row;
        row.Id = *q->Int64("ID");
        row.Inn = Trim(q->Text("INN"));
        row.Kpp = Trim(q->Text("KPP"));
        row.ClientRegId = Trim(q->Text("CLIENTREG_ID"));
        // Only the identifier job queries rows that have an id, and never at status 5.
        row.ById = !row.ClientRegId.empty() && q->Int64("STATUS") != 5;
        waiting[Trim(q->Text("URL_REPLY_ID"))] = row;
    }
    return waiting;
}

TIncomingSelection TPartnerReplyReader::Selection() const {
    TIncomingSelection selection;
    selection.Kinds = {"ReplyClient_v2", "ReplyPartner"};
    for (const auto& waiting : FWaiting) selection.ReplyIds.push_back(waiting.first);
    return selection;
}

THandled TPartnerReplyReader::Handle(const TIncomingDocument& doc, TDbTransaction& tx) {
    const std::string sJob = Job().ClassName();
    Logger().Debug(sJob + ": загрузим справку о контрагенте из " + doc.Url);
    const TXmlNode document = doc.Xml.selectSingleNode(partnerpaths::kDocument);
    if (!document) throw EQorJobException("Получен некорректный xml.");

    const TWaitingPartner* row = nullptr;
    if (doc.Entry)
        if (const std::optional<std::string> replyId = doc.Entry.getAttribute("replyId")) {
            const auto it = FWaiting.find(Trim(*replyId));
            if (it != FWaiting.end()) row = &it->second;
        }

    if (doc.Xml.selectSingleNode(partnerpaths::kRefusal)) {
        // EGAIS refused the query: the row cannot be resolved this way.
        Logger().Debug(sJob + "(All): Некорректный запрос контрагента. Сохраняем и удаляем " +
                       doc.Url);
        if (row) SetStatus(tx, row->Id, -1);
        return THandled::Stored;
    }

    std::vector<TPartner> partners;
    bool bV2 = false;
    if (const TXmlNode reply = GetChildNode(document, partnerpaths::kReplyV2)) {
        bV2 = true;
        const TXmlNode clients = GetChildNode(reply, partnerpaths::kClients);
        if (!clients) throw EQorJobException("Не найден тег \"rc:Clients\".");
        for (const TXmlNode& client : clients.childNodes())
            if (client.nodeType() == ntElement) partners.push_back(ReadV2(client));
    } else if (GetChildNode(document, partnerpaths::kReplyV1)) {
        for (const TXmlNode& client : doc.Xml.selectNodes(partnerpaths::kClientsV1))
            partners.push_back(ReadV1(client));
    } else {
        throw EQorJobException("Не найден тег \"ns:ReplyClient_v2\".");
    }

    const TPartner* answer = row ? Answering(partners, *row) : nullptr;
    // A query by id that brought an INN, or no INN element, resolves the row for good; a
    // blank INN leaves it to be completed.
    TVariant status;
    if (answer && row->ById && !(!answer->Inn.IsNull() && Trim(answer->Inn.AsString()).empty()))
        status = 2;
    if (answer) ResolveRow(tx, row->Id, *answer, status);
    for (const TPartner& p : partners) {
        if (bV2) {
            StorePartner(tx, p, TCounterpartUpsert::Overwrite);
        } else if (!Text(p.Kpp).empty()) {
            // A version-1 partner that fails is logged and the next one follows: one
            // statement's error leaves the transaction's other work in place.
            try {
                StorePartner(tx, p, TCounterpartUpsert::OverwriteFirstFormat);
            } catch (const EDbError& e) {
                if (IsConnectionLostError(e)) throw;
                Logger().Error("Error occurs during inserting counterpart", e);
            }
        }
    }
    if (row) {
        // The upsert of the reply's partners clears every matched row's state; the
        // queried row keeps what the answer made of it.
        if (!answer) {
            Logger().Debug("{}: there are not such inn({}) or kpp({}) in xml query", sJob, row->Inn,
                           row->Kpp);
            SetStatus(tx, row->Id, -1);
        } else if (!status.IsNull()) {
            SetStatus(tx, row->Id, 2);
        }
    }
    Logger().Debug(sJob + ": Успешно обработана " + doc.Url + ". Сохраняем и удаляем.");
    return THandled::Stored;
}

// ---- the query jobs

TOutgoingDocument TPartnerQueryJob::DocumentFor(const TRequestContext& ctx) {
    return {FKind, OutgoingPartnerUrl(), "client.xml", ctx.RequestData.AsInt64()};
}

void TPartnerQueryJob::QueryRow(int64_t id, const std::function<void()>& posted) {
    TRequestContext ctx;
    ctx.RequestId = UnrequestedJournalKey(TUnrequestedPost::PartnerQuery, id);
    ctx.RequestData = id;
    ctx.Document = DocumentFor(ctx);
    const std::string uid = SendUnrequested(ctx);
    if (posted) posted();
    if (uid.empty()) throw EQorJobException("Uid не получен");
    CheckForAbort();
    TDbTransaction tx;
    tx.Run(kSetUid, {{"URL_REPLY_ID", uid}, {"ID", id}});
    RecordClosed(tx, ctx.RequestId);
    tx.Commit();
}

TEgaisDictionaryJob::TEgaisDictionaryJob() : TPartnerQueryJob(kDictionaryRow, dtDictionary) {}

void TEgaisDictionaryJob::DoJob() {
    Logger().Debug("TEgaisDictionaryJob.DoJob ->");
    CheckForAbort();
    {
        TQueryPtr rows = NewQuery(TTxMode::Long);
        rows->Run(kRowsToQuery);
        Logger().Debug("TEgaisDictionaryJob: Список запросов получен");
        for (; !rows->Eof(); rows->Next()) {
            CheckForAbort();
            const int64_t id = *rows->Int64("ID");
            const std::string sName = rows->Text("FULL_NAME");
            const std::string sInn = Trim(rows->Text("INN"));
            const std::string sKpp = Trim(rows->Text("KPP"));
            const std::string sUid = Trim(rows->Text("URL_REPLY_ID"));
            GuardRow(*this, [&] {
                if (sInn.empty()) {
                    Logger().Debug("TEgaisDictionaryJob: Не заполнен ИНН у клиента \"" + sName);
                    SetStatus(id, -1);
                    throw EQorJobException("Invalid inn");
                }
                if (sKpp.empty() && sUid.empty()) {
                    Logger().Debug("TEgaisDictionaryJob: Не заполнен КПП у клиента \"" + sName);
                    SetStatus(id, -1);
                    throw EQorJobException("Invalid kpp");
                }
                Logger().Debug("TEgaisDictionaryJob: у контрагента с ID={} URL_REPLY_ID={}", id,
                               sUid);
                if (!sUid.empty()) return;  // the reader below looks for its answer
                QueryRow(id);
            });
        }
    }
    Logger().Debug("TEgaisDictionaryJob: Проверим ответы по контрагентам, запрошенные вручную...");
    const std::optional<TIncomingList> list = TIncomingList::News(
        dtUtmNewsMoment,
        {"", "ReadAllReplyPartner: не удалось прочитать список входящих документов."});
    if (list) TPartnerReplyReader(*this, WaitingPartners()).ReadFrom(*list);
    Logger().Debug("TEgaisDictionaryJob.DoJob <-");
}

TEgaisDictionaryJobEx::TEgaisDictionaryJobEx()
    : TPartnerQueryJob(kDictionaryExRow, dtDictionaryEx) {}

void TEgaisDictionaryJobEx::DoJob() {
    Logger().Debug("TEgaisDictionaryJobEx.DoJob ->");
    CheckForAbort();
    {
        TQueryPtr rows = NewQuery(TTxMode::Long);
        int iPosted = 0;
        for (rows->Run(kRowsToQueryEx); !rows->Eof() && iPosted <= 2; rows->Next()) {
            CheckForAbort();
            if (!Trim(rows->Text("URL_REPLY_ID")).empty()) continue;  // awaits its answer
            const int64_t id = *rows->Int64("ID");
            GuardRow(*this, [&] { QueryRow(id, [&iPosted] { ++iPosted; }); });
        }
    }
    const std::optional<TIncomingList> list = TIncomingList::News(
        dtUtmNewsMoment, {"TEgaisDictionaryJobEx: Нет новых документов. Завершаем работу.",
                          "Не удалось прочитать входящие документы УТМ"});
    if (list) TPartnerReplyReader(*this, WaitingPartners()).ReadFrom(*list);
    Logger().Debug("TEgaisDictionaryJobEx.DoJob <-");
}
