/*
 * Writes participants and products taken from EGAIS documents into S_EGAIS_COUNTERPART and
 * S_EGAIS_PRODUCT, using one SQL text for each way of writing. UpsertCounterpart turns a
 * TCounterpartRecord into an ordered list of values and picks a statement with
 * CounterpartUpsertSql. Upsert then binds the values by name on the caller's query and runs it,
 * trying again while another transaction holds the row. TCounterpartUpserts and TProductInserts
 * sit in front of those writers for one document and remember which values they already sent, so
 * repeated records cost no statement. StoreProductReply writes a product reply's values over the
 * stored product.
 */
#include "uEgaisStorage.h"

#include "uJobErrors.h"

#include <array>
#include <chrono>
#include <iterator>
#include <thread>
#include <utility>
#include <vector>

#include "uCommon.h"
#include "uLogger.h"
#include "uText.h"

// Looks up the participant by CLIENTREG_ID. With no row, CID stays null and a new row is inserted.
// Otherwise the first row with that id is updated, each column through COALESCE, so a null
// parameter keeps what is stored. In both branches RETURNING fills ID and SUSPEND hands it back as
// one row for ReturnedId. The VARCHAR sizes of the block's parameters are the lengths
// CounterpartValues cuts to.
const char* const kAddCounterPartSql = R"sql(
    EXECUTE BLOCK (
        CLIENTREG_ID VARCHAR(20) = :CLIENTREG_ID,
        INN VARCHAR(12) = :INN,
        KPP VARCHAR(12) = :KPP,
        FULL_NAME VARCHAR(150) = :FULL_NAME,
        SHORT_NAME VARCHAR(50) = :SHORT_NAME,
        COUNTRY VARCHAR(10) = :COUNTRY,
        REGION_CODE VARCHAR(10) = :REGION_CODE,
        CITY VARCHAR(100) = :CITY,
        STREET VARCHAR(100) = :STREET,
        HOUSE VARCHAR(10) = :HOUSE,
        DESCRIPTION VARCHAR(250) = :DESCRIPTION,
        POSTCODE VARCHAR(10) = :POSTCODE,
        BUILDING VARCHAR(10) = :BUILDING,
        LITER VARCHAR(5) = :LITER,
        FSRAR_ID VARCHAR(10) = :FSRAR_ID
    )
    RETURNS(ID INTEGER)
    AS
    DECLARE VARIABLE CID VARCHAR(20);
    BEGIN
        SELECT FIRST 1 CLIENTREG_ID
        FROM S_EGAIS_COUNTERPART
        WHERE CLIENTREG_ID = :CLIENTREG_ID
        INTO :CID;
        IF (CID IS NULL) THEN
            INSERT INTO S_EGAIS_COUNTERPART(
                CLIENTREG_ID,
                INN,
                KPP,
                FULL_NAME,
                SHORT_NAME,
                COUNTRY,
                REGION_CODE,
                CITY,
                STREET,
                HOUSE,
                DESCRIPTION,
                POSTCODE,
                BUILDING,
                LITER,
                FSRAR_ID
            )
            VALUES(
                :CLIENTREG_ID,
                :INN,
                :KPP,
                :FULL_NAME,
                :SHORT_NAME,
                :COUNTRY,
                :REGION_CODE,
                :CITY,
                :STREET,
                :HOUSE,
                :DESCRIPTION,
                :POSTCODE,
                :BUILDING,
                :LITER,
                :FSRAR_ID
            )
            RETURNING ID INTO :ID;
        ELSE
            UPDATE S_EGAIS_COUNTERPART
            SET
                CLIENTREG_ID = COALESCE(:CLIENTREG_ID, CLIENTREG_ID),
                INN = COALESCE(:INN, INN),
                KPP = COALESCE(:KPP, KPP),
                FULL_NAME = COALESCE(:FULL_NAME, FULL_NAME),
                SHORT_NAME = COALESCE(:SHORT_NAME, SHORT_NAME),
                COUNTRY = COALESCE(:COUNTRY, COUNTRY),
                REGION_CODE = COALESCE(:REGION_CODE, REGION_CODE),
                CITY = COALESCE(:CITY, CITY),
                STREET = COALESCE(:STREET, STREET),
                HOUSE = COALESCE(:HOUSE, HOUSE),
                DESCRIPTION = COALESCE(:DESCRIPTION, DESCRIPTION),
                POSTCODE = COALESCE(:POSTCODE, POSTCODE),
                BUILDING = COALESCE(:BUILDING, BUILDING),
                LITER = COALESCE(:LITER, LITER),
                FSRAR_ID = COALESCE(:FSRAR_ID, FSRAR_ID)
            WHERE ID = (SELECT FIRST 1 ID FROM S_EGAIS_COUNTERPART WHERE CLIENTREG_ID = :CLIENTREG_ID)
            RETURNING ID INTO :ID;
        SUSPEND;
    END
)sql";

// An existing product of ALC_CODE is left untouched and only its ID comes back; a new one is
// inserted with RETURNING. In both cases SUSPEND yields the single row that ReturnedId reads.
const char* const kAddProductSql = R"sql(
    EXECUTE BLOCK(
        PROD_ID BIGINT = :PROD_ID,
        FULL_NAME VARCHAR(150) = :FULL_NAME,
        SHORT_NAME VARCHAR(50) = :SHORT_NAME,
        ALC_CODE VARCHAR(30) = :ALC_CODE,
        CAPACITY NUMERIC(18, 4) = :CAPACITY,
        ALC_VOLUME NUMERIC(18, 4) = :ALC_VOLUME,
        V_CODE VARCHAR(10) = :V_CODE,
        PRODUCER INTEGER = :PRODUCER,
        IMPORTER INTEGER = :IMPORTER
    )
    RETURNS(ID INTEGER)
    AS
    BEGIN
        SELECT ID
        FROM S_EGAIS_PRODUCT
        WHERE ALC_CODE = :ALC_CODE
        INTO :ID;
        IF (ID IS NULL) THEN
            INSERT INTO S_EGAIS_PRODUCT(
                PROD_ID,
                FULL_NAME,
                SHORT_NAME,
                ALC_CODE,
                CAPACITY,
                ALC_VOLUME,
                V_CODE,
                PRODUCER,
                IMPORTER
            )
            VALUES(
                :PROD_ID,
                :FULL_NAME,
                :SHORT_NAME,
                :ALC_CODE,
                :CAPACITY,
                :ALC_VOLUME,
                :V_CODE,
                :PRODUCER,
                :IMPORTER
            )
            RETURNING ID INTO :ID;
        SUSPEND;
    END
)sql";

namespace {

// Matching only CLIENTREG_ID, this writes every listed column of that participant's row, so a null
// parameter stores null. It has no RETURNING, so Upsert gives back 0 for it.
const char* const kOverwriteSql = R"sql(
    UPDATE OR INSERT INTO S_EGAIS_COUNTERPART(
        CLIENTREG_ID,
        INN,
        KPP,
        FULL_NAME,
        SHORT_NAME,
        COUNTRY,
        REGION_CODE,
        CITY,
        STREET,
        HOUSE,
        DESCRIPTION,
        POSTCODE,
        URL_REPLY_ID,
        STATUS,
        FSRAR_ID,
        TYPE_PREFIX,
        PROTOCOL_VERSION,
        IS_LICENSE,
        UPDATE_TIME
    )
    VALUES(
        :CLIENTREG_ID,
        :INN,
        :KPP,
        :FULL_NAME,
        :SHORT_NAME,
        :COUNTRY,
        :REGION_CODE,
        :CITY,
        :STREET,
        :HOUSE,
        :DESCRIPTION,
        :POSTCODE,
        :URL_REPLY_ID,
        :STATUS,
        :FSRAR_ID,
        :TYPE_PREFIX,
        :PROTOCOL_VERSION,
        :IS_LICENSE,
        :UPDATE_TIME
    )
    matching (CLIENTREG_ID)
)sql";

// Matching three columns, a stored row is updated only when its id, INN and KPP all equal the
// given ones; any other combination inserts a row.
const char* const kOverwriteFirstFormatSql = R"sql(
    UPDATE OR INSERT INTO S_EGAIS_COUNTERPART(
        CLIENTREG_ID,
        INN,
        KPP,
        FULL_NAME,
        SHORT_NAME,
        COUNTRY,
        REGION_CODE,
        CITY,
        STREET,
        HOUSE,
        DESCRIPTION,
        POSTCODE,
        URL_REPLY_ID,
        STATUS,
        FSRAR_ID
    )
    VALUES(
        :CLIENTREG_ID,
        :INN,
        :KPP,
        :FULL_NAME,
        :SHORT_NAME,
        :COUNTRY,
        :REGION_CODE,
        :CITY,
        :STREET,
        :HOUSE,
        :DESCRIPTION,
        :POSTCODE,
        :URL_REPLY_ID,
        :STATUS,
        :FSRAR_ID
    )
    matching (CLIENTREG_ID, INN, KPP)
)sql";

// Leaves IMPORTER out, so an update keeps the stored importer. RETURNING ID gives
// StoreProductReply the row's ID, whether the row was inserted or updated.
const char* const kProductReplySql = R"sql(
    update or insert into S_EGAIS_PRODUCT(
        FULL_NAME,
        SHORT_NAME,
        ALC_CODE,
        CAPACITY,
        ALC_VOLUME,
        V_CODE,
        PRODUCER
    )
    VALUES(:FULL_NAME, :SHORT_NAME, :ALC_CODE, :CAPACITY, :ALC_VOLUME, :V_CODE, :PRODUCER)
    matching (ALC_CODE)
    RETURNING ID
)sql";
// Also writes IMPORTER, with the value the caller gives, which may be null.
const char* const kProductReplyWithImporterSql = R"sql(
    update or insert into S_EGAIS_PRODUCT(
        FULL_NAME,
        SHORT_NAME,
        ALC_CODE,
        CAPACITY,
        ALC_VOLUME,
        V_CODE,
        PRODUCER,
        IMPORTER
    )
    VALUES(
        :FULL_NAME,
        :SHORT_NAME,
        :ALC_CODE,
        :CAPACITY,
        :ALC_VOLUME,
        :V_CODE,
        :PRODUCER,
        :IMPORTER
    )
    matching (ALC_CODE)
    RETURNING ID
)sql";

// Tested by IsLockConflict together with -913. Any other SQL code ends the upsert with its error.
constexpr int kLockConflictSqlCode = -901;
// Firebird 3 reports a row held by a concurrent no-wait transaction as an update
// conflict (deadlock), which is the same wait-and-retry case.
constexpr int kUpdateConflictSqlCode = -913;
// Conflicts tolerated before the error is rethrown. The check runs after a failed try, so there
// are eleven tries in all: the failure with iConflicts at 10 is rethrown.
constexpr int kLockConflictRetries = 10;
// The pause between two tries; the worst case waits ten pauses, about one second.
constexpr int kRetryPauseMs = 100;

// An empty text leaves its parameter null, so that an update keeps the stored value.
TVariant TextOrNull(const std::string& s, size_t iMaxChars) {
    return s.empty() ? TVariant::Null() : TVariant(Utf8Left(s, iMaxChars));
}

// Both a null Inn/Kpp and one whose text is empty become null, so KeepStored's COALESCE keeps the
// stored number. Any other value is bound as its text, uncut.
TVariant TaxNumberOrNull(const TVariant& v) {
    if (v.IsNull()) return TVariant::Null();
    const std::string s = v.AsString();
    return s.empty() ? TVariant::Null() : TVariant(s);
}

// Only a database error with one of the two codes counts. Every other exception, including other
// database errors, is rethrown by Upsert on its first occurrence.
bool IsLockConflict(const std::exception& e) {
    const auto* db = dynamic_cast<const EDbError*>(&e);
    return db && (db->SqlCode() == kLockConflictSqlCode || db->SqlCode() == kUpdateConflictSqlCode);
}

// Reads ID from the current row of a statement that returns one. An empty result or a null ID
// raises EQorJobException instead of returning 0.
int64_t ReturnedId(TQuery& q) {
    const std::optional<int64_t> id = q.Eof() ? std::nullopt : q.Int64("ID");
    if (!id) throw EQorJobException("Counterpart is null");
    return *id;
}

// The parameters of each statement, in the order of its values.
constexpr const char* kCounterpartParams[] = {"CLIENTREG_ID", "INN",     "KPP",         "FULL_NAME",
                                              "SHORT_NAME",   "COUNTRY", "REGION_CODE", "CITY",
                                              "STREET",       "HOUSE",   "DESCRIPTION", "POSTCODE",
                                              "BUILDING",     "LITER",   "FSRAR_ID"};
// Must stay in the order of OverwriteValues. Its first fifteen names are exactly the parameters of
// the first-format statement, so that statement binds a prefix of this list.
constexpr const char* kOverwriteParams[] = {
    "CLIENTREG_ID", "INN",    "KPP",      "FULL_NAME",   "SHORT_NAME",       "COUNTRY",
    "REGION_CODE",  "CITY",   "STREET",   "HOUSE",       "DESCRIPTION",      "POSTCODE",
    "URL_REPLY_ID", "STATUS", "FSRAR_ID", "TYPE_PREFIX", "PROTOCOL_VERSION", "IS_LICENSE",
    "UPDATE_TIME"};
// CLIENTREG_ID through FSRAR_ID: twelve record fields, then URL_REPLY_ID, STATUS and FSRAR_ID.
constexpr size_t kFirstFormatParams = 15;  // the first ones, to FSRAR_ID
using TCounterpartValues = std::array<TVariant, std::size(kCounterpartParams)>;

// Must follow kCounterpartParams in order. Each text is cut to its column's size in
// kAddCounterPartSql. An empty ClientRegId is still bound as empty text, not null, because it is
// the key the block looks the row up by.
TCounterpartValues CounterpartValues(const TCounterpartRecord& r) {
    return {Utf8Left(r.ClientRegId, 20),  TaxNumberOrNull(r.Inn),      TaxNumberOrNull(r.Kpp),
            TextOrNull(r.FullName, 150),  TextOrNull(r.ShortName, 50), TextOrNull(r.Country, 10),
            TextOrNull(r.RegionCode, 10), TextOrNull(r.City, 100),     TextOrNull(r.Street, 100),
            TextOrNull(r.House, 10),      TextOrNull(r.Descr, 250),    TextOrNull(r.Index, 10),
            TextOrNull(r.Building, 10),   TextOrNull(r.Litera, 5),     TextOrNull(r.FsrarId, 10)};
}

// Uncut, because the overwrites take records read with their column limits.
TVariant AsGiven(const std::string& s) {
    return s.empty() ? TVariant::Null() : TVariant(s);
}

// The three nulls clear URL_REPLY_ID and STATUS and write FSRAR_ID as null. Inn, Kpp,
// ProtocolVersion and IsLicense pass as they are, null included. UPDATE_TIME is the moment of the
// call. The first-format statement binds only the first fifteen, so the last four are dropped.
std::vector<TVariant> OverwriteValues(const TCounterpartRecord& r) {
    return {AsGiven(r.ClientRegId),
            r.Inn,
            r.Kpp,
            AsGiven(r.FullName),
            AsGiven(r.ShortName),
            AsGiven(r.Country),
            AsGiven(r.RegionCode),
            AsGiven(r.City),
            AsGiven(r.Street),
            AsGiven(r.House),
            AsGiven(r.Descr),
            AsGiven(r.Index),
            TVariant::Null(),
            TVariant::Null(),
            TVariant::Null(),
            AsGiven(r.TypePrefix),
            r.ProtocolVersion,
            r.IsLicense,
            TVariant(Now())};
}

// The values as one text that differs whenever the statement would write another value.
std::string CounterpartKey(const TCounterpartValues& v) {
    // Each value is written as its length, ':' and its text, and a null as '\x01', each followed
    // by '\x1f'. Texts holding those characters therefore cannot shift a boundary, and an empty
    // text ("0:") differs from null. For example, values "ab" then null give "2:ab\x1f\x01\x1f".
    std::string key;
    for (const TVariant& value : v) {
        if (value.IsNull()) {
            key += '\x01';
        } else {
            const std::string s = value.AsString();
            key += std::to_string(s.size()) + ':' + s;
        }
        key += '\x1f';
    }
    return key;
}

// Runs the statement of `how` with the values bound to its parameters in order; the ID
// it returns for KeepStored, else 0.
int64_t Upsert(TQuery& q, TCounterpartUpsert how, const TVariant* values, const char* const* names,
               size_t count, const std::string& sFullName,
               const std::function<void()>& checkAbort) {
    // iConflicts counts the tries that failed with a lock conflict; the loop leaves only by
    // returning or throwing.
    for (int iConflicts = 0;; ++iConflicts) {
        try {
            Logger().Debug("***  Try to add counterpart {} ***", sFullName);
            // As TQuery::Run, with the parameters by their list; the statement stays
            // prepared for all calls on this query.
            q.Close();
            // Set on every try, so the query holds this statement even after a caller used it for
            // another.
            q.SetSQL(CounterpartUpsertSql(how));
            for (size_t i = 0; i < count; ++i) q.SetParam(names[i], values[i]);
            q.ExecQuery();
            int64_t id = 0;
            // Only the KeepStored block returns a row; the overwrites give back 0.
            if (how == TCounterpartUpsert::KeepStored) {
                id = ReturnedId(q);
                Logger().Debug("Success! New ID={}", id);
            }
            // Runs after the statement succeeded, so an abort raised here leaves the write inside
            // the caller's transaction.
            if (checkAbort) checkAbort();
            return id;
        } catch (const std::exception& e) {
            // A lock conflict is swallowed while fewer than ten have been retried; everything else
            // leaves at once.
            if (!IsLockConflict(e) || iConflicts >= kLockConflictRetries) throw;
        }
        // Lets an abort end the wait before the pause instead of after another try.
        if (checkAbort) checkAbort();
        // Another job holds the row: give it time to commit.
        std::this_thread::sleep_for(std::chrono::milliseconds(kRetryPauseMs));
    }
}

// All fifteen values go, bound by kCounterpartParams in the same order.
int64_t UpsertKept(TQuery& q, const TCounterpartValues& v, const std::string& sFullName,
                   const std::function<void()>& checkAbort) {
    return Upsert(q, TCounterpartUpsert::KeepStored, v.data(), kCounterpartParams, v.size(),
                  sFullName, checkAbort);
}

}  // namespace

// KeepStored, and any value outside the three named ones, falls through to the EXECUTE BLOCK text.
const char* CounterpartUpsertSql(TCounterpartUpsert how) {
    switch (how) {
        case TCounterpartUpsert::Overwrite:
            return kOverwriteSql;
        case TCounterpartUpsert::OverwriteFirstFormat:
            return kOverwriteFirstFormatSql;
        case TCounterpartUpsert::KeepStored:
            break;
    }
    return kAddCounterPartSql;
}

// KeepStored values are cut and nulled by CounterpartValues. The overwrites bind values as given:
// all nineteen for Overwrite, the first fifteen for OverwriteFirstFormat.
int64_t UpsertCounterpart(TQuery& q, const TCounterpartRecord& r, TCounterpartUpsert how,
                          const std::function<void()>& checkAbort) {
    if (how == TCounterpartUpsert::KeepStored)
        return UpsertKept(q, CounterpartValues(r), r.FullName, checkAbort);
    const std::vector<TVariant> values = OverwriteValues(r);
    const size_t count = how == TCounterpartUpsert::Overwrite ? values.size() : kFirstFormatParams;
    return Upsert(q, how, values.data(), kOverwriteParams, count, r.FullName, checkAbort);
}

// The query is kept by reference, so it must outlive this object; the maps start empty.
TCounterpartUpserts::TCounterpartUpserts(TQuery& q, std::function<void()> checkAbort)
    : FQuery(q), FCheckAbort(std::move(checkAbort)) {}

// A record is skipped only when the row its key wrote was last written with that same key.
// Example: card A writes row 5 under kA, then card B of the same participant writes row 5 under
// kB. A third record equal to A finds FRowOf[kA] = 5, but FLastWritten[5] is kB, so A is sent
// again and row 5 ends as A left it.
int64_t TCounterpartUpserts::Store(const TCounterpartRecord& r) {
    const TCounterpartValues values = CounterpartValues(r);
    std::string key = CounterpartKey(values);
    if (const auto seen = FRowOf.find(key); seen != FRowOf.end()) {
        const auto last = FLastWritten.find(seen->second);
        if (last != FLastWritten.end() && last->second == key) return seen->second;
    }
    const int64_t id = UpsertKept(FQuery, values, r.FullName, FCheckAbort);
    // Counts only statements actually run; a skipped record leaves Sent unchanged.
    ++FSent;
    // The key is moved only after it has served as FRowOf's key, so both maps receive the same
    // text.
    FRowOf[key] = id;
    FLastWritten[id] = std::move(key);
    return id;
}

// PROD_ID and IMPORTER are always bound null. V_CODE is cut, then trimmed. An empty capacity or
// volume text becomes null.
int64_t AddProduct(TQuery& q, const TProductRecord& p) {
    // The texts go as they are: the database converts them, "." being the separator.
    q.Run(kAddProductSql,
          {{"PROD_ID", TVariant::Null()},
           {"IMPORTER", TVariant::Null()},
           {"FULL_NAME", Utf8Left(p.FullName, 150)},
           {"SHORT_NAME", Utf8Left(p.ShortName, 50)},
           {"ALC_CODE", Utf8Left(p.AlcCode, 30)},
           {"CAPACITY", p.Capacity.empty() ? TVariant::Null() : TVariant(p.Capacity)},
           {"ALC_VOLUME", p.AlcVolume.empty() ? TVariant::Null() : TVariant(p.AlcVolume)},
           {"V_CODE", Trim(Utf8Left(p.VCode, 10))},
           {"PRODUCER", p.Producer}});
    return ReturnedId(q);
}

TProductInserts::TProductInserts(TQuery& q) : FQuery(q) {}

// The cache key is the code cut as it is bound. The first record of a code in the document decides
// the insert; later records of that code return its ID without a statement, as the block would
// leave the stored row unchanged.
int64_t TProductInserts::Store(const TProductRecord& p) {
    std::string sAlcCode = Utf8Left(p.AlcCode, 30);
    if (const auto stored = FStored.find(sAlcCode); stored != FStored.end()) return stored->second;
    const int64_t id = AddProduct(FQuery, p);
    ++FSent;
    FStored.emplace(std::move(sAlcCode), id);
    return id;
}

// Unlike AddProduct, this updates an existing product with these values; the ID comes from the
// statement's RETURNING through ReturnedId.
int64_t StoreProductReply(TDbTransaction& tx, const TProductRecord& p, bool bWithImporter,
                          const TVariant& importer) {
    const TVariant fullName = Utf8Left(p.FullName, 150), shortName = Utf8Left(p.ShortName, 150),
                   alcCode = Utf8Left(p.AlcCode, 30), vCode = Utf8Left(p.VCode, 10),
                   capacity = p.Capacity.empty() ? TVariant::Null() : TVariant(p.Capacity),
                   volume = p.AlcVolume.empty() ? TVariant::Null() : TVariant(p.AlcVolume);
    if (bWithImporter)
        return ReturnedId(tx.Run(kProductReplyWithImporterSql, {{"FULL_NAME", fullName},
                                                                {"SHORT_NAME", shortName},
                                                                {"ALC_CODE", alcCode},
                                                                {"CAPACITY", capacity},
                                                                {"ALC_VOLUME", volume},
                                                                {"V_CODE", vCode},
                                                                {"PRODUCER", p.Producer},
                                                                {"IMPORTER", importer}}));
    return ReturnedId(tx.Run(kProductReplySql, {{"FULL_NAME", fullName},
                                                {"SHORT_NAME", shortName},
                                                {"ALC_CODE", alcCode},
                                                {"CAPACITY", capacity},
                                                {"ALC_VOLUME", volume},
                                                {"V_CODE", vCode},
                                                {"PRODUCER", p.Producer}}));
}
