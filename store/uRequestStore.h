#pragma once
// The back office's bookkeeping of requests, shared by every job that answers one: the
// reply in S_EGAIS_REPLY, the request's completion in S_EGAIS_REQUEST and the document
// header's state through SPU_UPDATE_EGAIS_DOC_HEAD. Each runs in the caller's
// transaction, which the caller commits with its other changes.
#include <cstdint>
#include <optional>
#include <string>

#include "uClosedRequests.h"
#include "uDbProvider.h"

struct TReply {
    int ReplyType = 0;
    int64_t RequestId = 0;
    int ResultCode = 0;                                  // 1 done, -1 failed; a ticket's own code
    std::string Text;                                    // ERROR_DESCRIPTION
    std::optional<std::string> DebugXml = std::nullopt;  // DEBUG_XML, NULL without one
};

// Writes or replaces the reply of that type to the request; REPLY_TIME is the moment of
// this writing, also when an earlier reply is replaced.
void WriteReply(TDbTransaction& tx, const TReply& reply);
// COMPLETE_FLAG = 1 (SEND_TIME cleared): the back office sees the request answered. The
// closing's moment and result (1 sent, -1 failed) go to QOR_CLOSE_TIME and
// QOR_CLOSE_RESULT. Once tx commits, the closing is counted (uClosedRequests.h) by the
// request's type and the result.
void CompleteRequest(TDbTransaction& tx, int64_t requestId, TRequestResult result);

// The arguments of SPU_UPDATE_EGAIS_DOC_HEAD; what is left null is not changed. The
// header is found by Id or, without one, by FindRegId among the kinds FindDocTypes.
struct TDocHeadUpdate {
    std::optional<int> Status;
    std::optional<int> QorState;
    TVariant WbRegId;
    TVariant UrlReplyId;
    TVariant ActNumber;
    std::optional<int> ActStatus;
    TVariant ActDate;
    bool ActDateNow = false;  // the act date is the server's current moment
    TVariant ActNote;
    std::optional<int64_t> Id;
    TVariant FindRegId;
    TVariant FindDocTypes;
};

// Returns the procedure's RESULT (the header's ID), null when none was found.
TVariant UpdateDocHead(TDbTransaction& tx, const TDocHeadUpdate& update);
