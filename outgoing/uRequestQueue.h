#pragma once
// The request queue every outgoing job serves: it selects the open requests of its
// types from S_EGAIS_REQUEST, locks each request and its document header, builds the
// document, posts it to the UTM, reads the UTM's answer and closes the request with a
// reply, the header's new state and COMPLETE_FLAG. A job gives its own row of values
// (TOutgoingJobRow) and its own checks; the protocol is written once, here.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>

#include "uDbProvider.h"
#include "uEgaisDocumentBuilder.h"
#include "uQorJob.h"
#include "uRequestStore.h"
#include "uRequestTypes.h"

// QOR_STATE of a header whose document the UTM took.
inline constexpr int ssSUCCESS = 255;

// The request types one job answers. The selection binds them to the fixed slots of its
// IN list, so its text never changes; a type list that does not fit stops the build.
class TRequestTypes {
public:
    static constexpr size_t kSlots = 8;

    constexpr TRequestTypes(std::initializer_list<int> types) {
        if (types.size() == 0 || types.size() > kSlots)
            throw std::length_error("a job answers one to eight request types");
        for (int t : types) FTypes[FCount++] = t;
    }
    constexpr const int* begin() const { return FTypes; }
    constexpr const int* end() const { return FTypes + FCount; }
    constexpr size_t size() const { return FCount; }
    // The value bound to slot i of the selection: the types, the last one repeated.
    constexpr int Slot(size_t i) const { return FTypes[i < FCount ? i : FCount - 1]; }
    // Those of a job that serves no queue and sends only what it posts itself
    // (SendUnrequested): no request is ever selected for it.
    static constexpr TRequestTypes None() { return TRequestTypes(); }

private:
    constexpr TRequestTypes() = default;

    int FTypes[kSlots] = {};
    size_t FCount = 0;
};

// What the closing statements write; an empty value is passed as NULL.
struct THeaderState {
    std::optional<int> Status = std::nullopt;
    std::optional<int> QorState = std::nullopt;
};

// Lines a job logs at the steps of a request, after its prefix; "" logs nothing.
// "{request}", "{doc}", "{act}", "{uid}" and "{link}" stand for the request's ID, its
// header's ID, the header's ACT_NUMBER, the transport id the UTM gave and the sent
// document's address in /opt/in.
struct TRequestLog {
    std::string_view Started = "";    // the request is selected
    std::string_view Built = "";      // its document is built, before the post
    std::string_view LinkFound = "";  // the sent document's link is found in /opt/in
    std::string_view Sent = "";       // the UTM took the document: the closing begins
    std::string_view Header = "";     // before the header's update
    std::string_view Reply = "";      // before the reply
    std::string_view Complete = "";   // before COMPLETE_FLAG
    std::string_view Done = "";       // after the commit
};

// A reply type that is the request's own type.
inline constexpr int kOwnType = -1;

// What a job does with the document header its requests name.
enum class THeaderUse {
    Updated,  // locked while the document is built, its state written when the request closes
    Locked,   // locked and checked for its organisation, never written
    None,     // the requests concern no header: none is locked, checked or written
};

// Whether a line is logged, and at which level.
enum class TLogLine { None, Debug, Error };

// Everything that tells one outgoing job from another, as one constant of the job's
// file; the defaults are what most jobs share.
struct TOutgoingJobRow {
    const char* ClassName;         // "TEgaisOutGoingWayBillJob"
    std::string_view Prefix = "";  // of the job's log lines; "": ClassName + ": "
    TRequestTypes RequestTypes;
    std::string_view DebugSwitch = "";                       // DEBUG_FLAGS key, "" for none
    std::string_view Not200Text = "unable to send request";  // the post was not answered 200
    // A post answered with a status other than 200 closes the request as failed with
    // Not200Text; otherwise the request stays open for a later run.
    bool Not200IsJobError = false;
    std::string_view OptInNot200Text = "unable to send request";       // nor the /opt/in list
    std::string_view UidNotFoundText = "Uid не найден в ответе УТМ.";  // the answer holds no id
    // Logged (debug) when the locked request turns out closed already; every job skips such
    // a request, "" skips it without a word.
    std::string_view AlreadyDoneText = "";
    THeaderState Sent = {};
    int SentReplyType = kOwnType;
    THeaderState Failed = {};
    // URL_REPLY_ID of a failure; nullopt: NULL.
    std::optional<std::string_view> FailedUid = std::nullopt;
    int FailedReplyType = kOwnType;
    // Another organisation's header: the line "Не наш FSRAR_ID. Пропускаем запрос №N"
    // before the skip, at error or at debug level, or none.
    TLogLine LogNotOurs = TLogLine::None;
    // Raised (EEmptyException) when the request's row cannot be locked.
    std::string_view NoRequestText = "Nothing to do";
    // Put before the transport id in the header's URL_REPLY_ID when a document is sent.
    std::string_view SentUidPrefix = "";
    bool FailureUpdatesHeader = true;  // a failure also writes the header's state
    bool OnePerRun = false;            // the run ends after the first document sent
    TRequestLog Log = {};
    THeaderUse HeaderUse = THeaderUse::Updated;
    // The transport id is also kept on the request (URL_REPLY_ID): a query's answer names it.
    bool RequestKeepsUid = false;
    std::string_view LinkNotFoundText = "unable to get link to out document";  // in /opt/in
    bool StepsAtDebug = false;  // the Log lines are written at debug level
};

// The document a request sends and where it goes.
struct TOutgoingDocument {
    TDocType DocType = dtIncomingWayBill;
    std::string Url;       // the full address of the post
    std::string FileName;  // of the posted part
    // The ID the builder is given when it is not the header's: a request, a version.
    std::optional<int64_t> DataId = std::nullopt;
    // The header's state once sent, or once failed, when the request's type gives one
    // other than the row's.
    std::optional<THeaderState> Sent = std::nullopt;
    std::optional<THeaderState> Failed = std::nullopt;
    std::string DebugName = "";  // of the debug copy; "": FileName
};

// The reception act of a format version 1 to 4 and its address.
TOutgoingDocument ReceptionActDocument(int version);

// The request being worked on, and all that a job learns about it on the way.
struct TRequestContext {
    int64_t RequestId = -1;
    int64_t DocId = -1;
    int RequestType = 0;
    TVariant RequestData;
    TVariant RequestFsrarId;      // the request's FSRAR_ID
    TVariant DocProtocolVersion;  // the header's PROTOCOL_VERSION, NULL without one
    std::string ActNumber;        // the header's ACT_NUMBER, once it is locked
    int Version = 0;              // the format version the job chose for the document
    TOutgoingDocument Document;   // once chosen
    bool Posted = false;          // the UTM took the document
    std::string Uid;              // the transport id, once posted
    std::string Link;             // the sent document's address, once found
    std::string ResultText;       // the reply's text, once posted
    // The address of a document whose outcome, or transport id, the UTM could not tell.
    std::string UnsettledUrl;
    // The locked request's transaction, until the request is closed.
    std::unique_ptr<TDbTransaction> Request;
    // The locked header's transaction, until the document is built, and its row.
    std::unique_ptr<TDbTransaction> Header;
    TQuery* HeadRow = nullptr;
};

enum class TRequestDecision { Send, Skip, Closed };

// The protocol above, for the row a job gives; the hooks are its own checks and choices.
class TOutgoingRequestJob : public TQorJob {
public:
    // The row is one of the jobs' constants and outlives the job.
    explicit TOutgoingRequestJob(const TOutgoingJobRow& row) : FRow(row) {}
    const char* ClassName() const override { return FRow.ClassName; }
    void DoJob() override;

    const TOutgoingJobRow& Row() const { return FRow; }

protected:
    // Works through the open requests (DoJob without its entry and exit lines); returns
    // how many documents the UTM took (a row with OnePerRun stops after the first).
    int ServeQueue();
    // Called for each selected row before the request is locked.
    virtual void RequestStarted(TRequestContext& ctx);
    // Called between the header lock and the ownership test (withdrawal's checks).
    virtual TRequestDecision CheckHeader(TRequestContext& ctx);
    // The job's own checks after the ownership test; Skip leaves the request open,
    // Closed means the check answered the request itself.
    virtual TRequestDecision CheckRequest(TRequestContext& ctx);
    // The document to build and the post's address for the request.
    virtual TOutgoingDocument DocumentFor(const TRequestContext& ctx) = 0;
    // Called once the document is built and its debug copy saved, before the post.
    virtual void DocumentBuilt(const TRequestContext& ctx);
    // The job's own closing statements, in the request's transaction after its reply and
    // completion and before the commit, so that all are written together or not at all.
    virtual void RequestClosed(TRequestContext& ctx);

    // The header's new state and transport id, in the transaction given.
    static void UpdateHeader(TDbTransaction& tx, int64_t docId, const THeaderState& state,
                             const TVariant& uid);
    // The reply and COMPLETE_FLAG of a request, in the transaction given.
    static void Answer(TDbTransaction& tx, const TReply& reply);
    // Releases the header's lock (its transaction is committed).
    static void ReleaseHeader(TRequestContext& ctx);
    // Posts through the send journal a document that answers no request of its own (a
    // partner query, the first-format product query): ctx.RequestId is its journal key
    // (UnrequestedJournalKey), ctx.Document what to build and where to post it. These are
    // queries, and a query posted twice is harmless: only an earlier post the UTM took and
    // gave a transport id for is not made again (that id is given back); whatever else
    // the journal holds, the document is posted. Returns the transport id, "" when the UTM
    // gave none; the caller marks the entry closed (RecordClosed) together with what it
    // writes of the id. Raises as the post of a request does.
    std::string SendUnrequested(TRequestContext& ctx);
    // Answers the request without sending: the header's new state when one is given
    // (the header's own lock released first), the reply and completion, then commit.
    void Refuse(TRequestContext& ctx, int replyType, const std::string& text,
                const std::optional<THeaderState>& header = std::nullopt);

    std::string Prefix() const;

private:
    // Logs the row's text of a step with the request's values in it.
    void LogStep(std::string_view text, const TRequestContext& ctx) const;
    // The rows of one of the selections bound to the job's request types.
    TQueryPtr SelectRequests(const char* sql);
    void ProcessRequest(TRequestContext& ctx, const std::set<std::string>& unsettled);
    // The header is ours to send: it names no organisation, or ours.
    static bool IsOurs(const TRequestContext& ctx);
    // The transport id ("" none) of the request's document when an earlier run posted it
    // and the UTM took it (the send journal, or the UTM's list, says so); nullopt when
    // it is still to be posted. Raises, so that the request stays open, while the UTM
    // cannot tell.
    // A row without the UTM's answer that is younger than PostSettleTimeMs() and has no
    // copy in the UTM's list raises too: that post may still land.
    std::optional<std::string> EarlierAcceptance(TRequestContext& ctx);
    // Closes, without posting, a request whose document an earlier run posted and could
    // not close, as a request sent now is closed; false when the document is still to
    // be posted.
    bool ResumeFromJournal(TRequestContext& ctx);
    // The transport id ("" none) and the reply's text of an accepted document.
    static void Accepted(TRequestContext& ctx, const std::string& uid);
    // The transport id of the document just posted, from its copy in the UTM's list, when
    // the UTM's answer did not give it; "" (and the address unsettled) when not found.
    std::string TransportIdFromList(TRequestContext& ctx, const std::string& body);
    // Looks in the UTM's list for the transport ids lost with the answers of documents
    // sent by earlier runs, and writes each one found where the sending wrote the lost
    // one's mark (the header, the request, the reply's text), so that the ticket that
    // names it finds its document. An address the UTM cannot tell about now is unsettled.
    void FindLostReplyIds(std::set<std::string>& unsettled);
    // Posts the document through the send journal and reads the answer into ctx.Uid and
    // ctx.ResultText.
    void Post(TRequestContext& ctx, const TXmlDocument& doc);
    // Closes a request whose document the UTM took: header, reply and completion in the
    // request's transaction, then commit.
    void CloseAsSent(TRequestContext& ctx);
    void RecordFailure(const TRequestContext& ctx, const std::exception& e);

    const TOutgoingJobRow& FRow;
};
