/*
 * Converts between the patch's 8-byte sign-magnitude numbers and int64_t values, and reads the
 * header and control triples, checking range and sign on top of that decoding.
 */
#include "patch/format.h"

#include <cstring>

namespace vh::patch {

std::optional<int64_t> DecodePatchNumber(const uint8_t* bytes) {
    uint32_t magnitude = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                         static_cast<uint32_t>(bytes[2]) << 16 |
                         static_cast<uint32_t>(bytes[3]) << 24;
    if (magnitude > kMaxPatchMagnitude) {
        return std::nullopt;
    }
    int64_t value = magnitude;
    // Bytes 05 00 00 00 00 00 00 80 decode to -5; a set sign bit with magnitude zero still gives
    // 0.
    return (bytes[7] & 0x80) != 0 ? -value : value;
}

void EncodePatchNumber(int64_t value, uint8_t* out) {
    // All eight bytes are cleared first, so bytes 4-6 stay zero and the sign bit is set only for a
    // negative value; zero never carries a sign.
    uint64_t magnitude = static_cast<uint64_t>(value < 0 ? -value : value);
    for (int i = 0; i < 8; ++i) {
        out[i] = 0;
    }
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<uint8_t>(magnitude >> (8 * i));
    }
    if (value < 0) {
        out[7] = 0x80;
    }
}

HeaderStatus ParsePatchHeader(const uint8_t* patch, int64_t length, PatchHeader& out) {
    if (length < kPatchHeaderSize) {
        return HeaderStatus::TooShort;
    }
    if (std::memcmp(patch, kPatchMagic, sizeof kPatchMagic) != 0) {
        return HeaderStatus::Corrupt;
    }
    auto x = DecodePatchNumber(patch + 8);
    auto y = DecodePatchNumber(patch + 16);
    auto n = DecodePatchNumber(patch + 24);
    if (!x || !y || !n || *x < 0 || *y < 0 || *n < 0) {
        return HeaderStatus::Corrupt;
    }
    out = {*x, *y, *n};
    return HeaderStatus::Ok;
}

TripleStatus ReadControlTriple(const uint8_t* patch, int64_t length, int64_t& position,
                               ControlTriple& out) {
    if (position < 0 || length - position < kControlTripleSize) {
        return TripleStatus::Truncated;
    }
    auto x = DecodePatchNumber(patch + position);
    auto y = DecodePatchNumber(patch + position + kPatchNumberSize);
    auto z = DecodePatchNumber(patch + position + 2 * kPatchNumberSize);
    // The position moves on even when the triple turns out invalid, and only z may be negative,
    // which lets the old position step back.
    position += kControlTripleSize;
    if (!x || !y || !z || *x < 0 || *y < 0) {
        return TripleStatus::Invalid;
    }
    out = {*x, *y, *z};
    return TripleStatus::Ok;
}

}  // namespace vh::patch
