#include "uClosedRequests.h"

#include <map>
#include <mutex>
#include <utility>

namespace {

std::mutex gCountsLock;  // guards gCounts
std::map<std::pair<int, TRequestResult>, int64_t> gCounts;

}  // namespace

void CountClosedRequest(int requestType, TRequestResult result) {
    std::lock_guard<std::mutex> g(gCountsLock);
    ++gCounts[{requestType, result}];
}

std::vector<TClosedCount> ClosedRequestCounts() {
    std::lock_guard<std::mutex> g(gCountsLock);
    std::vector<TClosedCount> counts;
    counts.reserve(gCounts.size());
    for (const auto& [key, count] : gCounts) counts.push_back({key.first, key.second, count});
    return counts;
}

void ResetClosedRequestCounts() {
    std::lock_guard<std::mutex> g(gCountsLock);
    gCounts.clear();
}
