#pragma once
// Partner queries and replies: the back office knows a partner by INN/KPP or by its
// EGAIS participant id, and these jobs ask EGAIS for the rest (QueryClients_v2) and store
// what it answers (ReplyClient_v2, ReplyPartner) into S_EGAIS_COUNTERPART.
//
// A counterparty row's STATUS: NULL to resolve or resolved, 5 queried on a back-office
// request, -1 cannot be resolved, 2 resolved by a query by participant id. A row waits
// for its answer while URL_REPLY_ID holds the query's transport id.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "uIncomingReader.h"
#include "uQorJob.h"
#include "uRequestQueue.h"

// Request type 1: a query by the INN in REQUEST_DATA, for the row of that INN (made when
// there is none), which then waits with STATUS 5.
class TEgaisQueryPartnerJob : public TOutgoingRequestJob {
public:
    TEgaisQueryPartnerJob();

protected:
    TOutgoingDocument DocumentFor(const TRequestContext& ctx) override;
    void RequestClosed(TRequestContext& ctx) override;
};

// A row that waits for the answer to its query.
struct TWaitingPartner {
    int64_t Id = 0;
    std::string Inn, Kpp, ClientRegId;
    bool ById = false;  // queried by participant id, else by INN
};

// The rows that wait for an answer, by the transport id of their query.
std::map<std::string, TWaitingPartner> WaitingPartners();

// What the partner replies are read by. The document, the refusal and the version-1
// clients are XPath queries; the rest are looked up child by child. A client's own fields
// and address are read by uCounterpart (ReadCounterpart, with the full address).
namespace partnerpaths {
inline constexpr const char* kDocument = "//ns:Document[1]";
inline constexpr const char* kRefusal = "//tc:Result[1]";
inline constexpr const char* kReplyV1 = "ns:ReplyClient";
inline constexpr const char* kClientsV1 = "//rc:Client";
inline constexpr const char* kReplyV2 = "ns:ReplyClient_v2";
inline constexpr const char* kClients = "rc:Clients";
inline constexpr const char* kOrgInfoV2 = "oref:OrgInfoV2";
inline constexpr const char* kState = "oref:State";
inline constexpr const char* kVersionWB = "oref:VersionWB";
inline constexpr const char* kAddressList = "oref:addresslist";
}  // namespace partnerpaths

// The paths of both reply versions, for the check against the schemas.
std::vector<TReaderPaths> PartnerReplyPaths();

// Reads every partner reply of the list (either version, told by the document itself),
// then the answers of other kinds (EGAIS's refusal comes as a ticket) to the rows still
// waiting, found by their transport id; stores every partner a reply lists and resolves
// the row that waits for it, if any: all of one reply in one transaction. A reply that
// EGAIS refused marks its row -1.
class TPartnerReplyReader : public TIncomingReader {
public:
    TPartnerReplyReader(TQorJob& job, std::map<std::string, TWaitingPartner> waiting)
        : TIncomingReader(job), FWaiting(std::move(waiting)) {}

    TIncomingSelection Selection() const override;
    THandled Handle(const TIncomingDocument& doc, TDbTransaction& tx) override;

private:
    std::map<std::string, TWaitingPartner> FWaiting;
};

// What both dictionary jobs share: the rows' partner queries go out through the request
// queue's post and the send journal, each under its row's own journal key (a row has no
// request), and the answers come in through TPartnerReplyReader.
class TPartnerQueryJob : public TOutgoingRequestJob {
protected:
    TPartnerQueryJob(const TOutgoingJobRow& row, TDocType kind)
        : TOutgoingRequestJob(row), FKind(kind) {}
    // The query of the row whose ID is ctx.RequestData.
    TOutgoingDocument DocumentFor(const TRequestContext& ctx) override;
    // Posts the row's query and records its transport id on the row, with the journal
    // entry's closing, in one transaction; EQorJobException "Uid не получен" when the UTM
    // gave none. A query an earlier run posted and could not record is not posted again.
    // posted, when given, is called once the UTM has taken the query.
    void QueryRow(int64_t id, const std::function<void()>& posted = {});

private:
    TDocType FKind;
};

// Sends a query by INN for every row without participant id, then stores the answers.
class TEgaisDictionaryJob : public TPartnerQueryJob {
public:
    TEgaisDictionaryJob();
    void DoJob() override;
};

// Sends a query by participant id for rows whose INN, KPP, country, region or kind are
// missing (at most three per run), then stores the answers.
class TEgaisDictionaryJobEx : public TPartnerQueryJob {
public:
    TEgaisDictionaryJobEx();
    void DoJob() override;
};
