#pragma once
// Queries of a Form A (request type 13, queued by TInformAUpdateJob for certificates
// that lack their bottling data) or a Form B (14) by the registration number in
// REQUEST_DATA. The request names a document header, which is locked and checked for
// its organisation but never written; the answers to Form A queries are read by
// TIncomingFormAJob.
#include "uRequestQueue.h"

class TEgaisQueryFormABJob : public TOutgoingRequestJob {
public:
    TEgaisQueryFormABJob();

protected:
    TRequestDecision CheckHeader(TRequestContext& ctx) override;
    TOutgoingDocument DocumentFor(const TRequestContext& ctx) override;
};
