#pragma once
// The reference-data jobs in the exchange environment.
#include "ExchangeEnv.h"
#include "IncomingDocuments.h"

namespace refdatatest {

using RefDataEnv = qortest::ExchangeEnv;

}  // namespace refdatatest
