#pragma once
// The incoming documents kept as files in tests/incoming/fixtures.
#include <string>

#include "TestSupport.h"
#include "WaybillFixture.h"

namespace qortest {

inline std::string IncomingFixture(const std::string& name) {
    return ReadFile(SourceDir() / "tests" / "incoming" / "fixtures" / name);
}

// The fixture as a supplier addressed it to us: the fixtures' own organisation
// (010000000001) becomes kOurFsrarId.
inline std::string IncomingFixtureToUs(const std::string& name) {
    std::string s = IncomingFixture(name);
    for (size_t at; (at = s.find("010000000001")) != std::string::npos;)
        s.replace(at, 12, kOurFsrarId);
    return s;
}

}  // namespace qortest
