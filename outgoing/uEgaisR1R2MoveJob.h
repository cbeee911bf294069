#pragma once
// Sends the transfers between the organisation's two registers: from the warehouse to
// the shop (request type 25) and back (type 26).
#include "uRequestQueue.h"

class TEgaisR1R2MoveJob : public TOutgoingRequestJob {
public:
    TEgaisR1R2MoveJob();

protected:
    TRequestDecision CheckHeader(TRequestContext& ctx) override;
    TOutgoingDocument DocumentFor(const TRequestContext& ctx) override;
};
