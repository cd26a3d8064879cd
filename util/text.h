// Small text helpers: splitting, version triples, durations.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vh::util {

// Pieces between occurrences of `delimiter`; a leading delimiter gives an empty first piece, a
// trailing one no empty last piece. Empty text or delimiter gives no pieces.
std::vector<std::string> SplitString(const std::string& text, const std::string& delimiter);

// Parses a leading decimal integer that fits 32 bits (leading blanks and a sign allowed,
// trailing characters ignored).
bool ParseLeadingInt32(const std::string& text, int32_t& value);

// "a_b_c" with three integer pieces. Outputs (a, c, b): the third piece outranks the second
// when the outputs are compared in order. On failure all three are 0.
bool ParseVersionTriple(const std::string& text, int32_t& first, int32_t& third, int32_t& second);

// "%02d:%02d:%02d"; hours are not wrapped at 24.
std::string FormatDuration(int64_t seconds);

}  // namespace vh::util
