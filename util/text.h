// Small text helpers: splitting, version triples, durations, text safe for a terminal.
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

// `text` with every control byte (below 0x20, and 0x7f) written as "\xNN", so text a server
// chose (a file name, an address, a reply) cannot move the cursor, retitle or clear a terminal,
// forge lines, or end a C string early when printed. A line break is kept when `keepLineBreaks`
// is set (for texts the launcher composed itself). Bytes from 0x80 up pass, so UTF-8 names
// stay readable.
std::string PrintableText(const std::string& text, bool keepLineBreaks = false);

}  // namespace vh::util
