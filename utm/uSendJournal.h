#pragma once
// The send journal (S_EGAIS_SEND_JOURNAL) makes posting to the UTM exactly-once. Before
// a document is posted, the request's row (the document's kind, address and the hash of
// the exact bytes) is committed on its own; the UTM's acceptance and transport id are
// committed on their own right after its answer; the row is marked closed in the
// transaction that closes the request. A request served again while its row is not
// closed was posted by a run that ended before its closing commit: it is closed from
// the journal, or from the copy the UTM lists, instead of being posted a second time.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "uDateTime.h"
#include "uDbProvider.h"

class THttpClient;

struct TSendJournalEntry {
    int64_t RequestId = 0;
    std::string DocKind;
    std::string Url;         // where the document was posted
    std::string BodySha256;  // lower-case hex of the posted bytes
    bool Accepted = false;   // the UTM answered 200
    std::string ReplyId;     // the transport id; "" when none was read
    bool Closed = false;     // the request was closed after this post
    int64_t AgeMs = 0;       // since the row was written, by the database's clock
};

// The posts that answer no request of S_EGAIS_REQUEST: a counterparty row's partner
// query, the first-format product query a request sends before its own. Each is
// journaled under a key of its own in REQUEST_ID: request IDs are positive, these keys
// negative, one series per kind of post, so that no key is both.
enum class TUnrequestedPost : int64_t { PartnerQuery = 1, FirstFormatProductQuery = 2 };
inline constexpr int64_t kUnrequestedSeries = 4;
constexpr int64_t UnrequestedJournalKey(TUnrequestedPost post, int64_t id) {
    return -(id * kUnrequestedSeries + int64_t(post));
}

// A post whose outcome is unknown may still reach the UTM for as long as the post itself
// may take (UtmPostTimeout): the UTM finishes a request it has begun to receive even
// when the poster is gone. A row without the UTM's answer is posted again only when it
// is older than this and the UTM lists no copy.
uint32_t PostSettleTimeMs();

// SHA-256 of the bytes, as 64 lower-case hex digits.
std::string Sha256Hex(std::string_view bytes);

// The request's row as the caller's transaction sees it (the one that holds the
// request), nullopt without one.
std::optional<TSendJournalEntry> FindSendEntry(TDbTransaction& tx, int64_t requestId);
// Commits the row of a post about to be made, replacing an earlier one of the request.
void RecordPosting(int64_t requestId, std::string_view docKind, const std::string& url,
                   std::string_view body);
// Commits the UTM's acceptance of the request's document; "" when it gave no id.
void RecordAccepted(int64_t requestId, const std::string& replyId);
// Records, in the caller's transaction, the transport id found later for a document the
// UTM took without giving one; "" when the UTM lists it without an id, or not at all.
// Only a row still without an id is changed.
void RecordReplyIdFound(TDbTransaction& tx, int64_t requestId, const std::string& replyId);
// Marks the row closed in the transaction that closes the request.
void RecordClosed(TDbTransaction& tx, int64_t requestId);
// Removes the rows posted before the moment whose requests are closed or gone; returns
// how many.
int64_t PurgeSendJournal(TDateTime before);

// How many of the UTM's listed copies at a document's address are compared with it, the
// newest first.
inline constexpr int kPostedCopiesCompared = 50;

// A copy of a posted document as the UTM lists it under /opt/in.
struct TPostedCopy {
    std::string ReplyId;  // the transport id; "" when listed without one
    std::string Url;      // its address in the list
    std::string Body;     // its bytes, the same as those posted
};

// The posted copy of the entry's document among the newest kPostedCopiesCompared the UTM
// lists under /opt/in at its address (same bytes), nullopt when the UTM holds no such
// document. Raises when the UTM's list or one of those copies cannot be read.
std::optional<TPostedCopy> FindPostedCopy(THttpClient& http, const TSendJournalEntry& entry);
