// Bytes as hexadecimal text and back: digests, keys and identifiers travel this way.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vh::util {

// Lower-case hex of `size` bytes.
std::string HexOfBytes(const unsigned char* bytes, size_t size);

// Exactly `size` bytes from 2 * `size` hex digits of either case; false for any other length or
// a character that is not a hex digit.
bool BytesOfHex(std::string_view hex, unsigned char* bytes, size_t size);

}  // namespace vh::util
