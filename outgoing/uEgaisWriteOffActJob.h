#pragma once
// Sends the write-off acts the back office asks for (request type 19, the warehouse; 28,
// the shop) and the repeal requests of registered write-off acts (type 23).
#include "uRequestQueue.h"

class TEgaisWriteOffActJob : public TOutgoingRequestJob {
public:
    TEgaisWriteOffActJob();

protected:
    TOutgoingDocument DocumentFor(const TRequestContext& ctx) override;
};
