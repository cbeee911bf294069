#pragma once
// Storage of what EGAIS documents say about participants and products: the counterparty
// table (S_EGAIS_COUNTERPART) and the product table (S_EGAIS_PRODUCT), shared by every job
// that stores received documents. Both run on the caller's query, in its transaction.
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "uCounterpart.h"
#include "uDbProvider.h"

struct TProductRecord {
    std::string FullName, ShortName, AlcCode, Capacity, AlcVolume, VCode;
    TVariant Producer;  // the producer's counterparty ID, or null
};

// What the upsert of a counterparty does with the row of its participant.
enum class TCounterpartUpsert {
    // A document names the participant in passing: the row of r.ClientRegId is inserted or
    // updated with every value given; an empty text and an empty or null Inn/Kpp keep the
    // stored value. The texts are cut to their columns.
    KeepStored,
    // EGAIS's answer to a partner query (second format): the row of the participant id
    // takes every value of the answer, a missing one as null, the query's state
    // (URL_REPLY_ID, STATUS) is cleared, and its kind, waybill version and licence are
    // written with UPDATE_TIME. The texts are bound as given (read with their limits).
    Overwrite,
    // The same for a first-format answer, which names no kind, version or licence: the
    // row of the participant id, INN and KPP is written.
    OverwriteFirstFormat,
};

// The statement of each way; UpsertCounterpart sets it on the query it is given, so a
// query the transaction prepared for it (TDbTransaction::Statement) is prepared once.
const char* CounterpartUpsertSql(TCounterpartUpsert how);

// The one writer of S_EGAIS_COUNTERPART's participants: writes r as `how` says on q (in
// q's transaction). Returns the row's ID for KeepStored; 0 for the overwrites, whose
// statements do not return it. Lock and update conflicts (SQL codes -901, -913) are tried
// again up to ten times, 100 ms apart, with checkAbort called between the tries.
int64_t UpsertCounterpart(TQuery& q, const TCounterpartRecord& r, TCounterpartUpsert how,
                          const std::function<void()>& checkAbort = {});
// Inserts the product of p.AlcCode unless it is stored (an existing product is never
// changed); returns its ID.
int64_t AddProduct(TQuery& q, const TProductRecord& p);

// The counterparties of one document, upserted (KeepStored) on q. A document names
// the same producer in position after position: a record whose row was last written by
// the same values in this document is not sent again (the upsert would write what the
// row holds), and its ID is given back. A record whose row another record wrote in
// between (another card of the same participant) is sent again, so the row ends as
// every upsert sent in turn would leave it.
class TCounterpartUpserts {
public:
    explicit TCounterpartUpserts(TQuery& q, std::function<void()> checkAbort = {});
    int64_t Store(const TCounterpartRecord& r);
    // The upserts sent to the database.
    int Sent() const { return FSent; }

private:
    TQuery& FQuery;
    std::function<void()> FCheckAbort;
    std::map<std::string, int64_t> FRowOf;        // the values sent -> the row they wrote
    std::map<int64_t, std::string> FLastWritten;  // a row -> the values it was last sent
    int FSent = 0;
};

// The products of one document, inserted with AddProduct on q: a product code stored
// already in this document is not sent again (the insert-if-missing would change
// nothing), and its ID is given back.
class TProductInserts {
public:
    explicit TProductInserts(TQuery& q);
    int64_t Store(const TProductRecord& p);
    // The statements sent to the database.
    int Sent() const { return FSent; }

private:
    TQuery& FQuery;
    std::map<std::string, int64_t> FStored;  // product code as bound -> its ID
    int FSent = 0;
};

// Stores what EGAIS says about a product in a product reply: the product of p.AlcCode
// is inserted, or updated with these values. The importer ID is written only by
// bWithImporter (first-format replies name it; second-format ones leave the stored
// one). Returns the product's ID.
int64_t StoreProductReply(TDbTransaction& tx, const TProductRecord& p, bool bWithImporter,
                          const TVariant& importer = TVariant());

// The statement texts, for the benchmarks that compare the bare statements.
extern const char* const kAddCounterPartSql;
extern const char* const kAddProductSql;
