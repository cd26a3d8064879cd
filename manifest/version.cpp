/*
 * Parses "_"-separated version triples into integer tuples and validates, orders and displays
 * them. TripleKey is the one parser behind IsVersionTriple, CompareTriples and CompareVersions, so
 * all three agree on what a triple is.
 */
#include "manifest/version.h"

#include <tuple>

#include "util/text.h"

namespace vh::manifest {
namespace {

using Key = std::tuple<int32_t, int32_t, int32_t>;

// The key holds first, third, second in that order, and std::tuple compares element by element, so
// third outranks second.
bool TripleKey(const std::string& text, Key& key) {
    int32_t first = 0, third = 0, second = 0;
    if (!util::ParseVersionTriple(text, first, third, second))
        return false;
    key = {first, third, second};
    return true;
}

}  // namespace

bool IsVersionTriple(const std::string& text) {
    Key key;
    return TripleKey(text, key);
}

bool IsSafeVersionText(const std::string& text) {
    std::vector<std::string> pieces = util::SplitString(text, "_");
    if (pieces.size() != 3 || text.back() == '_')
        return false;
    for (const auto& piece : pieces) {
        if (piece.empty() || piece.size() > 10)
            return false;
        for (char c : piece) {
            if (c < '0' || c > '9')
                return false;
        }
        // At most 10 digits keeps std::stoll in range; "2147483648" has 10 digits but exceeds
        // INT32_MAX and is refused.
        if (std::stoll(piece) > INT32_MAX)
            return false;
    }
    return true;
}

std::string FormatVersionForDisplay(const std::string& version) {
    std::vector<std::string> pieces = util::SplitString(version, "_");
    int32_t parsed = 0;
    if (pieces.size() != 3 || !util::ParseLeadingInt32(pieces[0], parsed))
        return version;
    int64_t n = parsed;
    std::string out;
    // Trace for 1001002_0_3: 1001002 gives "1." and leaves 1002, which is not above 10000 so "0."
    // follows, then "10." leaves 2, and "2.3.0" is appended, giving "1.0.10.2.3.0".
    if (n > 1000000) {
        out += std::to_string(n / 1000000) + ".";
        n %= 1000000;
    }
    if (n > 10000) {
        out += std::to_string(n / 10000) + ".";
        n %= 10000;
    } else {
        out += "0.";
    }
    if (n > 100) {
        out += std::to_string(n / 100) + ".";
        n %= 100;
    } else {
        out += "0.";
    }
    out += std::to_string(n) + "." + pieces[2] + "." + pieces[1];
    return out;
}

int CompareTriples(const std::string& a, const std::string& b) {
    Key left, right;
    // The results are ignored: a text that is not a triple keeps the default key (0, 0, 0) and
    // sorts as that.
    TripleKey(a, left);
    TripleKey(b, right);
    if (left < right)
        return -1;
    if (right < left)
        return 1;
    return 0;
}

int CompareVersions(const std::string& candidate, const std::string& installed,
                    const std::string& target) {
    if (candidate.empty())
        return 0;
    if (installed.empty())
        return -1;
    Key candidateKey, installedKey, targetKey;
    if (!TripleKey(candidate, candidateKey))
        return -2;
    if (!TripleKey(installed, installedKey))
        return -3;
    if (!target.empty()) {
        if (!TripleKey(target, targetKey))
            return -4;
        // A target only matters while the installed version differs from it; then only the target
        // itself passes: installed 1_0_0 with target 3_0_0 gives -7 for 2_0_0 and 1 for 3_0_0.
        if (targetKey != installedKey && candidateKey != targetKey) {
            return candidateKey < targetKey ? -7 : -5;
        }
    }
    return installedKey < candidateKey ? 1 : -6;
}

}  // namespace vh::manifest
