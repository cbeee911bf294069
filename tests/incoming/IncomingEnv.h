#pragma once
// The incoming jobs in the exchange environment; a case also starts with no waybill
// held back by the participant check.
#include "ExchangeEnv.h"
#include "uIncomingWayBillJob.h"
#include "uWayBillV3Reader.h"

namespace incomingtest {

class IncomingEnv : public qortest::ExchangeEnv {
protected:
    void Fresh() override {
        ExchangeEnv::Fresh();
        ResetSkipDocs();
    }
};

}  // namespace incomingtest
