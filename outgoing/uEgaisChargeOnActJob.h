#pragma once
// Sends the charge-on acts the back office asks for (request type 17, the warehouse; 27,
// the shop): goods put on the organisation's EGAIS balance. EGAIS takes such acts
// slowly, so one act at most leaves per run, and none within 200 seconds of the last.
#include <atomic>
#include <chrono>
#include <functional>

#include "uRequestQueue.h"

// When the last charge-on act left the process, on the monotonic clock (a change of the
// wall clock neither holds the acts back nor lets them through early).
class TChargeOnPace {
public:
    using TClock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::seconds kInterval{200};

    explicit TChargeOnPace(TClock clock = std::chrono::steady_clock::now);
    // No act sent yet, or 200 whole seconds passed since the last one.
    bool MaySend() const;
    void Sent();

    // The pace every charge-on job of the process keeps.
    static TChargeOnPace& Process();

private:
    TClock FClock;
    // Read at the start of a run and written after a send, by the job's one thread at a
    // time; atomic so that a second job object never reads a torn value.
    std::atomic<bool> FAnySent{false};
    std::atomic<std::chrono::steady_clock::rep> FLastSent{0};
};

class TEgaisChargeOnActJob : public TOutgoingRequestJob {
public:
    explicit TEgaisChargeOnActJob(TChargeOnPace& pace = TChargeOnPace::Process());
    void DoJob() override;

protected:
    TRequestDecision CheckHeader(TRequestContext& ctx) override;
    TRequestDecision CheckRequest(TRequestContext& ctx) override;
    TOutgoingDocument DocumentFor(const TRequestContext& ctx) override;

private:
    TChargeOnPace& FPace;
};
