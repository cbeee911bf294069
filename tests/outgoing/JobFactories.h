#pragma once
// Outgoing jobs made by a table of cases: a factory per case, and a charge-on job whose
// pace is its own, so that every case may send at once.
#include <functional>
#include <memory>

#include "uEgaisChargeOnActJob.h"
#include "uRequestQueue.h"

namespace qortest {

using TJobFactory = std::function<std::unique_ptr<TOutgoingRequestJob>()>;

template <class TJob>
TJobFactory Make() {
    return [] { return std::make_unique<TJob>(); };
}

struct TPaceHolder {
    TChargeOnPace Pace;
};
class TFreshChargeOnJob : private TPaceHolder, public TEgaisChargeOnActJob {
public:
    TFreshChargeOnJob() : TEgaisChargeOnActJob(Pace) {}
};

}  // namespace qortest
