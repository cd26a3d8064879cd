/*
 * Checks the flow's text helpers: how patch paths are built for each update target, how update
 * error texts are composed, and how manifest file names and MD5 texts are screened.
 */
#include "flow/flow_text.h"

#include <gtest/gtest.h>

#include "flow/name_checks.h"

namespace vh::flow {
namespace {

// Launcher patches are filed under the target version and game patches under the current one, so
// "1_0_2" and "1.0.7" show that each version text is used exactly as given.
TEST(FlowTextTest, PatchPathPerTarget) {
    EXPECT_EQ(PatchPath(UpdateTarget::Launcher, "1_0_2", "1.0.7", "patch_list.txt"),
              "patchs/1_0_7/patch_list.txt");
    EXPECT_EQ(PatchPath(UpdateTarget::Game, "1.0.2", "1.0.7", "a/b.dat.patch"),
              "patchs/1.0.2/a/b.dat.patch");
}

// A code of 0 drops the number line, and a non-empty URL is appended in parentheses to the
// message; an empty URL adds nothing.
TEST(FlowTextTest, UpdateErrorText) {
    EXPECT_EQ(ComposeUpdateErrorText(-2, "Request Failed:timeout", "http://x/v"),
              "-2\nRequest Failed:timeout(http://x/v)");
    EXPECT_EQ(ComposeUpdateErrorText(0, "Apply Failed", ""), "Apply Failed");
    EXPECT_EQ(ComposeUpdateErrorText(7, "m", ""), "7\nm");
}

TEST(NameChecksTest, ManifestNamesAndDigests) {
    manifest::VersionManifest good = {{"a/b.dat", {}}, {"c", {}}};
    EXPECT_EQ(FindUnsafeName(good), std::nullopt);
    // Each hostile name is added to an otherwise good manifest and must be the name reported:
    // parent steps, a leading slash, a backslash, an empty segment and a dot segment.
    for (std::string bad : {"../evil", "/abs", "a/../../b", "a\\b", "a//b", "./a"}) {
        manifest::VersionManifest hostile = good;
        hostile[bad] = {};
        EXPECT_EQ(FindUnsafeName(hostile), bad);
    }
    // Only 32 lowercase hex characters pass; uppercase fails, and so does a path of exactly 32
    // characters.
    EXPECT_TRUE(IsMd5Text("0123456789abcdef0123456789abcdef"));
    EXPECT_FALSE(IsMd5Text("0123456789ABCDEF0123456789abcdef"));
    EXPECT_FALSE(IsMd5Text("../../../../../../../../etc/pass"));
    EXPECT_FALSE(IsMd5Text(""));
}

}  // namespace
}  // namespace vh::flow
