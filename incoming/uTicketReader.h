#pragma once
// The reader of the receipts that EGAIS, and for waybills the counterparty, return for
// the documents this service has sent: a ticket moves its document's status on and gives
// the sending request its final reply (type 16). A ticket dealt with is archived and its
// UTM address marked for deletion; one that cannot be dealt with yet stays in the UTM.
// The job's own failures and a ticket that is not XML skip the ticket; any other error
// ends the run.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "uIncomingReader.h"

struct TTicketState;

// The sent document a ticket answers: its header's ID and what the ticket's handling
// reads of it.
struct TSentHead {
    int64_t Id = 0;
    int Status = -1;      // STATUS, -1 when null
    int UtmDocType = -1;  // UTM_DOC_TYPE, -1 when null
};

class TTicketReader : public TIncomingReader {
public:
    explicit TTicketReader(TQorJob& job);

    // The tickets that answer a request (replyId), else the counterparties' tickets for
    // waybills, in the order of their numbers.
    TIncomingSelection Selection() const override;
    THandled Handle(const TIncomingDocument& doc, TDbTransaction& tx) override;
    TOnError OnError(const std::exception& e) const override;
    void Recorded(const std::string& url) override;
    void Fetching(const std::string& url) override;
    void FetchFailed(const std::string& url, const EHttpProtocolException& e) override;

    // The newest header whose transport id (URL_REPLY_ID) is replyId exactly, letter case
    // and trailing spaces included; nothing for an empty id or one no header can hold.
    static std::optional<TSentHead> SentHead(TDbTransaction& tx, const std::string& replyId);
    // Whether a header's transport id is the ticket's replyId: the same bytes, not empty.
    static bool SameReplyId(const std::string& stored, const std::string& replyId);

private:
    THandled Unmatched(TTicketState& t, TDbTransaction& tx);
    THandled RepealWriteOff(TTicketState& t, TDbTransaction& tx);
    THandled ActTicket(TTicketState& t, TDbTransaction& tx);
    THandled WaybillConfirmation(TTicketState& t, TDbTransaction& tx);
    THandled Unposting(TTicketState& t, TDbTransaction& tx);
    THandled RestoreReplyId(TTicketState& t, TDbTransaction& tx);
    THandled IntermediateWaybillTicket(TTicketState& t, TDbTransaction& tx);
    THandled Matched(TTicketState& t, const TSentHead& sent, TDbTransaction& tx);
};

// The element names and XPath texts this file reads documents by.
namespace ticketpaths {
inline constexpr const char* kAnyDocTypeFirst = "//tc:DocType[1]";
inline constexpr const char* kAnyIsConfirmFirst = "//wt:IsConfirm[1]";
inline constexpr const char* kAnyWBRegIdFirst = "//wt:WBRegId[1]";
inline constexpr const char* kAnyNoteFirst = "//wt:Note[1]";
inline constexpr const char* kAnyCommentsFirst = "//tc:Comments[1]";
inline constexpr const char* kAnyRegIDFirst = "//tc:RegID[1]";
inline constexpr const char* kAnyOperationResultOperationName =
    "//tc:OperationResult/tc:OperationName";
inline constexpr const char* kAnyOperationResultOperationResult =
    "//tc:OperationResult/tc:OperationResult";
inline constexpr const char* kAnyOperationResultOperationComment =
    "//tc:OperationResult/tc:OperationComment";
inline constexpr const char* kAnyIdentityFirst = "//tc:Identity[1]";
inline constexpr const char* kAnyTransportIdFirst = "//tc:TransportId[1]";
inline constexpr const char* kAnyConclusionFirst = "//tc:Conclusion[1]";
inline constexpr const char* kAnyTicketFirst = "//ns:Ticket[1]";
inline constexpr const char* kAnyOperationName = "//tc:OperationName";
inline constexpr const char* kAnyOperationComment = "//tc:OperationComment";
inline constexpr const char* kAnyResultFirst = "//tc:Result[1]";
inline constexpr const char* kAnyTicketOperationResultOperationResultFirst =
    "//ns:Ticket/tc:OperationResult/tc:OperationResult[1]";
inline constexpr const char* kAnyTicketOperationResultOperationCommentFirst =
    "//ns:Ticket/tc:OperationResult/tc:OperationComment[1]";
inline constexpr const char* kAnyTicketRegIDFirst = "//ns:Ticket/tc:RegID[1]";
}  // namespace ticketpaths

// The paths of the reader (tickets and confirmations), for the check against the schemas.
inline std::vector<TReaderPaths> TicketReaderPaths() {
    using namespace ticketpaths;
    return {
        {"TTicketReader (Ticket, ConfirmTicket)",
         {},
         {kAnyDocTypeFirst, kAnyIsConfirmFirst, kAnyWBRegIdFirst, kAnyNoteFirst, kAnyCommentsFirst,
          kAnyRegIDFirst, kAnyOperationResultOperationName, kAnyOperationResultOperationResult,
          kAnyOperationResultOperationComment, kAnyIdentityFirst, kAnyTransportIdFirst,
          kAnyConclusionFirst, kAnyTicketFirst, kAnyOperationName, kAnyOperationComment,
          kAnyResultFirst, kAnyTicketOperationResultOperationResultFirst,
          kAnyTicketOperationResultOperationCommentFirst, kAnyTicketRegIDFirst},
         {"Ticket", "WayBillTicket"}}};
}
