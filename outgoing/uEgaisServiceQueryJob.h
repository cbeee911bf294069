#pragma once
// Service queries to EGAIS: the waybill format this organisation receives (request types
// 30, 31, 32, 37 for versions 1 to 4; REQUEST_DATA names the FSRAR ID the setting is
// for, empty for our own) and the resending of a waybill by its registration number
// (type 29, REQUEST_DATA; the request's FSRAR_ID names the organisation asking).
#include "uRequestQueue.h"

class TEgaisServiceQueryJob : public TOutgoingRequestJob {
public:
    TEgaisServiceQueryJob();

    // The waybill format version a setting request of that type asks for; 0 for a type
    // that sets none.
    static int TTNVersionOf(int requestType);

protected:
    TRequestDecision CheckRequest(TRequestContext& ctx) override;
    TOutgoingDocument DocumentFor(const TRequestContext& ctx) override;
};
