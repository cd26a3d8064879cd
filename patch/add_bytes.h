// The inner loop both appliers share: diff bytes plus old bytes, modulo 256.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vh::patch {

inline void AddBytes(uint8_t* __restrict out, const uint8_t* __restrict diff,
                     const uint8_t* __restrict old, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        out[i] = static_cast<uint8_t>(diff[i] + old[i]);
    }
}

}  // namespace vh::patch
