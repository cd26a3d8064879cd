/*
 * Tests the version helpers in manifest/version.h through tables: display formatting, the result
 * codes of CompareVersions, and the strict and lenient checks on version text. Each row is checked
 * on its own, with its inputs added to the failure message.
 */
#include <gtest/gtest.h>

#include "manifest/version.h"

namespace vh::manifest {
namespace {

// The expected strings fix the display rule; the rows here show that "1_2", "a_b_c" and the empty
// string come back unchanged.
TEST(VersionTest, FormatForDisplay) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"1001002_0_3", "1.0.10.2.3.0"},
        {"100_0_0", "0.0.100.0.0"},
        {"101_2_3", "0.1.1.3.2"},
        {"1000000_0_0", "100.0.0.0.0"},
        {"1000001_0_0", "1.0.0.1.0.0"},
        {"20305_1_9", "2.3.5.9.1"},
        {"1_2", "1_2"},
        {"a_b_c", "a_b_c"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatVersionForDisplay(c.in), c.out) << c.in;
}

TEST(VersionTest, CompareVersions) {
    struct Case {
        std::string candidate, installed, target;
        // 1 accepts the candidate. 0 marks an empty candidate and -1 an empty installed version.
        // -2, -3 and -4 mark an unparsable candidate, installed version or target. -6 marks a
        // candidate that is not newer than the installed one. -7 and -5 mark a candidate older or
        // newer than a given target.
        int result;
    } cases[] = {
        {"", "1_0_0", "", 0},
        {"1_0_1", "", "", -1},
        {"x", "1_0_0", "", -2},
        {"1_0_1", "y", "", -3},
        {"1_0_1", "1_0_0", "bad", -4},
        {"1_0_2", "1_1_1", "", 1},  // the third field outranks the second
        {"1_1_1", "1_0_2", "", -6},
        {"1_0_1", "1_0_1", "", -6},
        {"1_0_2", "1_0_1", "1_0_1", 1},   // target equal to installed is ignored
        {"1_0_2", "1_0_1", "1_0_3", -7},  // older than the target
        {"1_0_4", "1_0_1", "1_0_3", -5},  // newer than the target
        {"1_0_3", "1_0_1", "1_0_3", 1},   // exactly the target
        {"2_0_0", "1_0_9", "", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CompareVersions(c.candidate, c.installed, c.target), c.result)
            << c.candidate << " " << c.installed << " " << c.target;
    }
}

// IsSafeVersionText wants exactly three underscore-separated digit fields, with no leading space,
// sign, trailing text or field as long as 99999999999. IsVersionTriple is looser and still accepts
// the path-like first bad entry.
TEST(VersionTest, SafeVersionText) {
    EXPECT_TRUE(IsSafeVersionText("1_0_9"));
    EXPECT_TRUE(IsSafeVersionText("1001002_0_3"));
    for (const char* bad : {"1_0_9/../../x", "1_0", "1_0_9_", "_1_0", "1__0", "1_0_a", " 1_0_9",
                            "-1_0_0", "1_0_99999999999", ""}) {
        EXPECT_FALSE(IsSafeVersionText(bad)) << bad;
        // the lenient triple rule still accepts some of them
    }
    EXPECT_TRUE(IsVersionTriple("1_0_9/../../x"));
}

}  // namespace
}  // namespace vh::manifest
