#pragma once
// Sends the repeal requests of type 22: EGAIS is asked to cancel a registered waybill
// (header kind 0) or charge-on act (kind 2).
#include "uRequestQueue.h"

class TRequestRepealACOJob : public TOutgoingRequestJob {
public:
    TRequestRepealACOJob();

protected:
    TRequestDecision CheckHeader(TRequestContext& ctx) override;
    TRequestDecision CheckRequest(TRequestContext& ctx) override;
    TOutgoingDocument DocumentFor(const TRequestContext& ctx) override;
};
