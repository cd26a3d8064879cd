// Hand-made decompressed patches and containers for the patch tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "patch/container.h"
#include "patch/format.h"

namespace vh::test {

// An 8-byte patch number; any magnitude, so that out-of-range ones can be written too.
inline std::string RawNumber(uint32_t magnitude, bool negative = false) {
    std::string bytes(8, '\0');
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<char>(magnitude >> (8 * i));
    }
    if (negative) {
        bytes[7] = static_cast<char>(0x80);
    }
    return bytes;
}

inline std::string Number(int64_t value) {
    return RawNumber(static_cast<uint32_t>(value < 0 ? -value : value), value < 0);
}

struct Triple {
    int64_t x, y, z;
};

inline std::string ControlBlock(const std::vector<Triple>& triples) {
    std::string block;
    for (const auto& t : triples) {
        block += Number(t.x) + Number(t.y) + Number(t.z);
    }
    return block;
}

// Header with X and Y taken from the blocks.
inline std::string PatchBody(const std::vector<Triple>& triples, const std::string& diff,
                             const std::string& extra, int64_t newSize) {
    std::string control = ControlBlock(triples);
    return "BSDIFN40" + Number(static_cast<int64_t>(control.size())) +
           Number(static_cast<int64_t>(diff.size())) + Number(newSize) + control + diff + extra;
}

inline std::string Container(const std::string& body) {
    return *patch::PackPatchContainer(body);
}

// A container whose L field says `declaredLength` whatever the stream inflates to.
inline std::string ContainerDeclaring(const std::string& body, uint32_t declaredLength) {
    std::string container = Container(body);
    for (int i = 0; i < 4; ++i) {
        container[i] = static_cast<char>(declaredLength >> (8 * i));
    }
    return container;
}

}  // namespace vh::test
