#pragma once
// Sends the acts that fix excise marks on the organisation's register (request type 33)
// or release them from it (type 34).
#include "uRequestQueue.h"

class TEgaisMarkCodesActJob : public TOutgoingRequestJob {
public:
    TEgaisMarkCodesActJob();

protected:
    TOutgoingDocument DocumentFor(const TRequestContext& ctx) override;
};
