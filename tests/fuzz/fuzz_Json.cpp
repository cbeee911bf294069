// The JSON parser: any text parses or fails with EJsonException (no crash, no stack
// overflow), and what it parses is written as text that parses back to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "uJson.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    TJson json;
    try {
        json.Parse(text);
    } catch (const EJsonException&) {
        return 0;
    }
    const std::string written = json.Stringify();
    TJson again;
    again.Parse(written);
    if (again.Stringify() != written) std::abort();
    return 0;
}
