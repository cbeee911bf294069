#pragma once
// The incoming documents kept as files in tests/incoming/fixtures.
#include <string>

#include "TestSupport.h"

namespace qortest {

inline std::string IncomingFixture(const std::string& name) {
    return ReadFile(SourceDir() / "tests" / "incoming" / "fixtures" / name);
}

}  // namespace qortest
