#pragma once
// Rests as EGAIS sees them: the warehouse (register 1) and the shop floor (register 2)
// by product and Form A/Form B, and the excise marks held under a Form B. The query job
// queues a rests query of each register once a day from the configured hour and sends
// the queued ones; the reply job stores the reports in RG_EGAIS_RESTS, each report
// whole or not at all, and the marks of a Form B as a document of UTM_DOC_TYPE 13.
#include <functional>
#include <string>

#include "uDateTime.h"
#include "uIncomingReader.h"
#include "uQorJob.h"
#include "uRequestQueue.h"

// Request types 21 (warehouse) and 24 (shop floor): one request of this organisation per
// run, answered with a reply of type 21.
class TEgaisQueryRestsJob : public TOutgoingRequestJob {
public:
    using TClock = std::function<TDateTime()>;
    // clock: the local time (Now unless a test gives its own).
    explicit TEgaisQueryRestsJob(TClock clock = {});
    void DoJob() override;
    // From the hour "AUTO_QUERY_REST_HOUR" (20 by default; 0 or less: never) queues one
    // query of each register a day, unless one is open or was queued since that hour.
    void AutoQueryRests();

protected:
    TRequestDecision CheckRequest(TRequestContext& ctx) override;
    TOutgoingDocument DocumentFor(const TRequestContext& ctx) override;
    void RequestClosed(TRequestContext& ctx) override;

private:
    TClock FClock;
    bool bSentThisRun = false;
};

// "YYYY-MM-DDThh:nn:ss" (anything after the seconds ignored); EQorJobException for a
// text that does not fit.
TDateTime EgaisDateTime(const std::string& sText);

// A rests report of the warehouse (place 1) or the shop floor (place 2): every position
// with its product, producer, importer and Forms, in the reply's one transaction.
class TRestsReplyReader : public TIncomingReader {
public:
    TRestsReplyReader(TQorJob& job, int iPlace) : TIncomingReader(job), FPlace(iPlace) {}
    TIncomingSelection Selection() const override;
    THandled Handle(const TIncomingDocument& doc, TDbTransaction& tx) override;
    void Fetching(const std::string& url) override;

private:
    int FPlace;
};

// The marks held under one Form B.
class TMarkRestReplyReader : public TIncomingReader {
public:
    using TIncomingReader::TIncomingReader;
    TIncomingSelection Selection() const override;
    THandled Handle(const TIncomingDocument& doc, TDbTransaction& tx) override;
    void Fetching(const std::string& url) override;
};

class TIncomingRestsJob : public TQorJob {
public:
    const char* ClassName() const override { return "TIncomingRestsJob"; }
    void DoJob() override;
};

// The statement texts, for the benchmark that compares the bare statements.
extern const char* const kRestInformSql;
extern const char* const kRestUpsertSql;

// The element names and XPath texts this file reads documents by.
namespace restspaths {
inline constexpr const char* kAnyReplyRestsv2 = "//ns:ReplyRests_v2";
inline constexpr const char* kAnyReplyRestsShopv2 = "//ns:ReplyRestsShop_v2";
inline constexpr const char* kRestsDate = "rst:RestsDate";
inline constexpr const char* kProducts = "rst:Products";
inline constexpr const char* kQuantity = "rst:Quantity";
inline constexpr const char* kInformF1RegId = "rst:InformF1RegId";
inline constexpr const char* kInformF2RegId = "rst:InformF2RegId";
inline constexpr const char* kProduct = "rst:Product";
inline constexpr const char* kAlcCode = "pref:AlcCode";
inline constexpr const char* kProducer = "pref:Producer";
inline constexpr const char* kImporter = "pref:Importer";
inline constexpr const char* kProductFullName = "pref:FullName";
inline constexpr const char* kProductShortName = "pref:ShortName";
inline constexpr const char* kCapacity = "pref:Capacity";
inline constexpr const char* kAlcVolume = "pref:AlcVolume";
inline constexpr const char* kProductVCode = "pref:ProductVCode";
inline constexpr const char* kAnyReplyRestBCode = "//ns:ReplyRestBCode";
inline constexpr const char* kInform2RegId = "rst:Inform2RegId";
inline constexpr const char* kMarkInfo = "rst:MarkInfo";
}  // namespace restspaths

// The paths of the rests and mark-rest readers, each kind with its namespaces.
std::vector<TReaderPaths> RestsReplyPaths();
