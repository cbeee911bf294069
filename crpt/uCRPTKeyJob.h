#pragma once
// TCRPTKeyJob: one long run that keeps the CRPT True API tokens of the marked certificates
// fresh, refreshes the list of usable certificates, and answers the back office's CRPT
// requests at once when the database event "SIGN_QUERY" is posted, else every 10 s. It
// signals the named event "QOR_VELMOK_EVENT" before each step.
#include <chrono>
#include <memory>

#include "uCrptTasks.h"
#include "uQorJob.h"

namespace platform {
class TNamedEvent;
}
class TFbEventWaiter;

class TCRPTKeyJob : public TQorJob {
public:
    TCRPTKeyJob();
    ~TCRPTKeyJob() override;
    const char* ClassName() const override { return "TCRPTKeyJob"; }
    void DoJob() override;

    // The steps' periods, in milliseconds.
    static constexpr uint32_t kCertListPeriod = 65000;
    static constexpr uint32_t kTokenPeriod = 55000;
    static constexpr uint32_t kQueryPeriod = 10000;

    TCrptTasks& Tasks() { return FTasks; }

private:
    void Loop(TFbEventWaiter& events, platform::TNamedEvent& velmok);

    TCrptTasks FTasks;
};
