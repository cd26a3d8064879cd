// Byte layout of a decompressed patch: the header, the control triples and the 8-byte
// sign-magnitude numbers. Shared by the appliers and the publisher's patch generator.
#pragma once

#include <cstdint>
#include <optional>

namespace vh::patch {

inline constexpr char kPatchMagic[8] = {'B', 'S', 'D', 'I', 'F', 'N', '4', '0'};
// Magic, control block length X, diff block length Y, new file size N.
inline constexpr int64_t kPatchHeaderSize = 32;
inline constexpr int64_t kPatchNumberSize = 8;
inline constexpr int64_t kControlTripleSize = 3 * kPatchNumberSize;
// Numbers keep their magnitude in 31 bits, so no file handled by a patch reaches 2 GiB.
inline constexpr int64_t kMaxPatchMagnitude = 0x7FFFFFFF;

// Bytes 0-3 hold the magnitude (little-endian), bit 7 of byte 7 the sign; bytes 4-6 and the
// rest of byte 7 are ignored. nullopt when the magnitude exceeds kMaxPatchMagnitude.
std::optional<int64_t> DecodePatchNumber(const uint8_t* bytes);
// `value` must lie within +-kMaxPatchMagnitude.
void EncodePatchNumber(int64_t value, uint8_t* out);

struct PatchHeader {
    int64_t controlLength = 0;  // X
    int64_t diffLength = 0;     // Y
    int64_t newSize = 0;        // N
};

enum class HeaderStatus {
    Ok,
    TooShort,  // fewer than kPatchHeaderSize bytes
    Corrupt,   // wrong magic, or X, Y or N negative or out of range
};

HeaderStatus ParsePatchHeader(const uint8_t* patch, int64_t length, PatchHeader& out);

// One control triple: x bytes of diff added to old data, y bytes of extra, then the old
// position moves on by x + z.
struct ControlTriple {
    int64_t x = 0;
    int64_t y = 0;
    int64_t z = 0;
};

enum class TripleStatus {
    Ok,
    Truncated,  // the patch ends inside the triple
    Invalid,    // x or y negative, or a magnitude out of range
};

// Reads the triple at `position` and moves `position` past it when it was read.
TripleStatus ReadControlTriple(const uint8_t* patch, int64_t length, int64_t& position,
                               ControlTriple& out);

}  // namespace vh::patch
