#pragma once
// The requests this process has closed since it started, by request type and result.
// They are counted where every closing goes through (CompleteRequest, once its
// transaction has committed), so that the status endpoint shows them without asking
// the database. Thread-safe.
#include <cstdint>
#include <vector>

enum class TRequestResult {
    Sent,    // answered: the document went out, or the request was done
    Failed,  // closed with an error reply (RESULT_CODE -1)
};

// The result a reply's RESULT_CODE stands for: a negative code is a failure.
inline TRequestResult ResultOfReply(int resultCode) {
    return resultCode < 0 ? TRequestResult::Failed : TRequestResult::Sent;
}

struct TClosedCount {
    int RequestType = 0;
    TRequestResult Result = TRequestResult::Sent;
    int64_t Count = 0;
};

void CountClosedRequest(int requestType, TRequestResult result);
// By request type ascending, sent before failed; only what was counted.
std::vector<TClosedCount> ClosedRequestCounts();
// Forgets the counts (tests).
void ResetClosedRequestCounts();
