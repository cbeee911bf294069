/*
 * Keeps one journal row per request posted to the UTM. RecordPosting writes or resets the row with
 * the body's SHA-256 hash. RecordAccepted marks the UTM's acceptance and reply ID, and
 * RecordReplyIdFound and RecordClosed fill their columns only while those are still empty.
 * FindSendEntry reads the row back together with its age. FindPostedCopy searches the UTM's
 * outgoing list for a document whose body hashes the same as the journaled one, and
 * PurgeSendJournal deletes old rows of requests that are no longer open.
 */
#include "uSendJournal.h"

#include <openssl/evp.h>

#include <deque>
#include <stdexcept>

#include "uCommon.h"
#include "uHttpClient.h"
#include "uText.h"
#include "uUtm.h"
#include "uUtmList.h"

namespace {

const char* const kFindSql = R"sql(
    SELECT
        DOC_KIND,
        URL,
        BODY_SHA256,
        ACCEPTED_AT,
        REPLY_ID,
        CLOSED_AT,
        DATEDIFF(MILLISECOND FROM POSTED_AT TO CURRENT_TIMESTAMP) AS AGE_MS
    FROM S_EGAIS_SEND_JOURNAL
    WHERE REQUEST_ID = :REQUEST_ID
)sql";

const char* const kPostingSql = R"sql(
    UPDATE OR INSERT INTO S_EGAIS_SEND_JOURNAL (
        REQUEST_ID,
        DOC_KIND,
        URL,
        BODY_SHA256,
        POSTED_AT,
        ACCEPTED_AT,
        REPLY_ID,
        CLOSED_AT
    )
    VALUES (:REQUEST_ID, :DOC_KIND, :URL, :BODY_SHA256, CURRENT_TIMESTAMP, NULL, NULL, NULL)
    MATCHING (REQUEST_ID)
)sql";

const char* const kAcceptedSql = R"sql(
    UPDATE S_EGAIS_SEND_JOURNAL
    SET ACCEPTED_AT = CURRENT_TIMESTAMP, REPLY_ID = :REPLY_ID
    WHERE REQUEST_ID = :REQUEST_ID
)sql";

// The IS NULL guards here and in kClosedSql keep the first value written: a reply ID or close time
// already stored is not overwritten, and repeating the call changes nothing.
const char* const kReplyIdFoundSql = R"sql(
    UPDATE S_EGAIS_SEND_JOURNAL
    SET REPLY_ID = :REPLY_ID
    WHERE REQUEST_ID = :REQUEST_ID AND REPLY_ID IS NULL
)sql";

const char* const kClosedSql = R"sql(
    UPDATE S_EGAIS_SEND_JOURNAL
    SET CLOSED_AT = CURRENT_TIMESTAMP
    WHERE REQUEST_ID = :REQUEST_ID AND CLOSED_AT IS NULL
)sql";

// A row of an open request stays whatever its age: it is what keeps that request from
// being posted twice.
const char* const kPurgeSql = R"sql(
    DELETE FROM S_EGAIS_SEND_JOURNAL J
    WHERE J.POSTED_AT < :BEFORE
      AND NOT EXISTS (
          SELECT 1
          FROM S_EGAIS_REQUEST R
          WHERE R.ID = J.REQUEST_ID AND COALESCE(R.COMPLETE_FLAG, 0) <> 1 AND J.CLOSED_AT IS NULL
      )
)sql";

// The address's path from "/opt/in/" on, so that the UTM's own host name in its list
// matches the address the service posts to.
std::string InPath(const std::string& url) {
    const std::string lower = LowerAscii(url);
    const size_t at = lower.find("/opt/in/");
    return at == std::string::npos ? lower : lower.substr(at);
}

}  // namespace

std::string Sha256Hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    // EVP_Digest returns 1 on success. For SHA-256 it writes 32 bytes, which become 64 lowercase
    // hex characters, high nibble first.
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 failed");
    static const char hex[] = "0123456789abcdef";
    std::string text;
    text.reserve(size * 2);
    for (unsigned int i = 0; i < size; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 15];
    }
    return text;
}

std::optional<TSendJournalEntry> FindSendEntry(TDbTransaction& tx, int64_t requestId) {
    TQuery& q = tx.Run(kFindSql, {{"REQUEST_ID", requestId}});
    if (q.Eof()) return std::nullopt;
    TSendJournalEntry e;
    e.RequestId = requestId;
    e.DocKind = q.Text("DOC_KIND");
    e.Url = q.Text("URL");
    e.BodySha256 = q.Text("BODY_SHA256");
    e.Accepted = !q.FieldByName("ACCEPTED_AT").IsNull();
    e.ReplyId = q.Text("REPLY_ID");
    e.Closed = !q.FieldByName("CLOSED_AT").IsNull();
    // A NULL age reads as 0.
    e.AgeMs = q.Int64("AGE_MS").value_or(0);
    q.Close();
    return e;
}

void RecordPosting(int64_t requestId, std::string_view docKind, const std::string& url,
                   std::string_view body) {
    TDbTransaction tx;
    tx.Run(kPostingSql, {{"REQUEST_ID", requestId},
                         {"DOC_KIND", std::string(docKind)},
                         {"URL", url},
                         {"BODY_SHA256", Sha256Hex(body)}});
    tx.Commit();
}

void RecordAccepted(int64_t requestId, const std::string& replyId) {
    TDbTransaction tx;
    tx.Run(kAcceptedSql, {{"REQUEST_ID", requestId},
                          {"REPLY_ID", replyId.empty() ? TVariant() : TVariant(replyId)}});
    tx.Commit();
}

uint32_t PostSettleTimeMs() {
    return GetUtmPostTimeoutMs();
}

// This and RecordClosed run in the caller's transaction and leave the commit to the caller.
void RecordReplyIdFound(TDbTransaction& tx, int64_t requestId, const std::string& replyId) {
    tx.Run(kReplyIdFoundSql, {{"REPLY_ID", replyId}, {"REQUEST_ID", requestId}});
}

void RecordClosed(TDbTransaction& tx, int64_t requestId) {
    tx.Run(kClosedSql, {{"REQUEST_ID", requestId}});
}

int64_t PurgeSendJournal(TDateTime before) {
    TDbTransaction tx;
    TQuery& q = tx.Run(kPurgeSql, {{"BEFORE", before}});
    // The count is read before the commit, from the DELETE statement itself.
    const int64_t removed = q.RowsAffected();
    tx.Commit();
    return removed;
}

std::optional<TPostedCopy> FindPostedCopy(THttpClient& http, const TSendJournalEntry& entry) {
    // The newest copies are listed last, and the one looked for is among the newest: the
    // UTM keeps what was posted for long, and each copy compared is one more request.
    const std::string prefix = InPath(entry.Url) + "/";
    std::deque<TListedDocument> newest;
    ForEachListedDocument(http.Get(OutGoingUrl()), [&](const TListedDocument& d) {
        if (InPath(d.Url).rfind(prefix, 0) != 0) return true;
        newest.push_back(d);
        // Only the last kPostedCopiesCompared matching entries of the list are kept. Older ones
        // are dropped while the list is read.
        if (newest.size() > size_t(kPostedCopiesCompared)) newest.pop_front();
        return true;
    });
    // Copies are fetched newest first, one GET each, and the first whose hash equals the journaled
    // hash is returned with its body. If none matches, the result is nullopt.
    for (auto d = newest.rbegin(); d != newest.rend(); ++d) {
        std::string body = http.Get(d->Url);
        if (Sha256Hex(body) != entry.BodySha256) continue;
        return TPostedCopy{d->ReplyId, d->Url, std::move(body)};
    }
    return std::nullopt;
}
