// The key container's files: any bytes as header.key, masks.key, primary.key or name.key
// are read or refused with EKeyContainerError (no crash, no read past the input); when
// the input splits into the three files (at "\n--\n") that all read, the key is recovered
// with a fixed key-encryption key (the derivation's 2000 rounds would only slow the
// search) and either comes out or is refused.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "uKeyContainer.h"

using namespace keycontainer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    try {
        ParseHeader(input);
    } catch (const EKeyContainerError&) {
    }
    try {
        ParseMasks(input);
    } catch (const EKeyContainerError&) {
    }
    try {
        ParsePrimary(input);
    } catch (const EKeyContainerError&) {
    }
    try {
        ParseName(input);
    } catch (const EKeyContainerError&) {
    }

    std::vector<std::string_view> parts;
    size_t from = 0;
    for (size_t at; parts.size() < 2 && (at = input.find("\n--\n", from)) != std::string_view::npos;
         from = at + 4)
        parts.push_back(input.substr(from, at - from));
    parts.push_back(input.substr(from));
    if (parts.size() != 3) return 0;
    try {
        const THeader header = ParseHeader(parts[0]);
        const TMasks masks = ParseMasks(parts[1]);
        const TPrimary primary = ParsePrimary(parts[2]);
        static const unsigned char fixed[kKekSize] = {1, 2, 3, 4, 5, 6, 7, 8};
        const TSecret kek(fixed, sizeof fixed);
        RecoverKey(header, masks, primary, kek);
    } catch (const EKeyContainerError&) {
    }
    return 0;
}
