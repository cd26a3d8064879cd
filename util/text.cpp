/*
 * Parses and formats text. SplitString feeds ParseVersionTriple, which checks each piece with
 * ParseLeadingInt32. FormatDuration and PrintableText each work alone.
 */
#include "util/text.h"

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace vh::util {

std::vector<std::string> SplitString(const std::string& text, const std::string& delimiter) {
    std::vector<std::string> pieces;
    if (text.empty() || delimiter.empty())
        return pieces;
    size_t start = 0;
    for (;;) {
        size_t found = text.find(delimiter, start);
        if (found == std::string::npos) {
            if (start < text.size())
                pieces.push_back(text.substr(start));
            break;
        }
        // Example: "a,,b," with "," gives "a", "", "b". ",a" gives "", "a".
        pieces.push_back(text.substr(start, found - start));
        start = found + delimiter.size();
    }
    return pieces;
}

bool ParseLeadingInt32(const std::string& text, int32_t& value) {
    const char* begin = text.c_str();
    char* end = nullptr;
    // errno is cleared first so that ERANGE can only come from this call. strtoll skips leading
    // blanks and stops at the first non-digit, so "12abc" gives 12. On failure value is left
    // unchanged.
    errno = 0;
    long long parsed = std::strtoll(begin, &end, 10);
    // parsed is a long long and may exceed 32 bits without ERANGE, hence the explicit bounds
    // check.
    if (end == begin || errno == ERANGE || parsed < INT32_MIN || parsed > INT32_MAX)
        return false;
    value = static_cast<int32_t>(parsed);
    return true;
}

bool ParseVersionTriple(const std::string& text, int32_t& first, int32_t& third, int32_t& second) {
    first = third = second = 0;
    std::vector<std::string> pieces = SplitString(text, "_");
    int32_t a = 0, b = 0, c = 0;
    // The pieces are parsed into locals so any failure leaves the outputs at 0. "1_2_3" gives
    // first 1, third 3, second 2. "1_2_3_" also passes, because a trailing delimiter adds no
    // piece.
    if (pieces.size() != 3 || !ParseLeadingInt32(pieces[0], a) ||
        !ParseLeadingInt32(pieces[1], b) || !ParseLeadingInt32(pieces[2], c)) {
        return false;
    }
    first = a;
    third = c;
    second = b;
    return true;
}

std::string FormatDuration(int64_t seconds) {
    if (seconds < 0)
        seconds = 0;
    char buffer[64];
    // Example: 3725 gives "01:02:05" and 90000 gives "25:00:00". 64 bytes hold any int64 hour
    // count.
    std::snprintf(buffer, sizeof buffer, "%02" PRId64 ":%02d:%02d", seconds / 3600,
                  static_cast<int>(seconds % 3600 / 60), static_cast<int>(seconds % 60));
    return buffer;
}

std::string PrintableText(const std::string& text, bool keepLineBreaks) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // The char is read as unsigned so bytes from 0x80 up compare above 0x20 even where char is
        // signed.
        const auto byte = static_cast<unsigned char>(c);
        // Only "\n" is spared, so tab and carriage return are still escaped when keepLineBreaks is
        // set.
        if ((byte >= 0x20 && byte != 0x7f) || (keepLineBreaks && c == '\n')) {
            out.push_back(c);
        } else {
            out += "\\x";
            // Example: ESC (0x1b) gives the high digit "1" and the low digit "b", so it becomes
            // "\x1b".
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0xf]);
        }
    }
    return out;
}

}  // namespace vh::util
