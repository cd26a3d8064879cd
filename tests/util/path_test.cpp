/*
 * Pins the string rules of the path helpers. Backslashes become slashes, repeated and trailing
 * separators collapse, and "." segments drop out of folder paths, while JoinPath only
 * concatenates. It also checks that MakeDirectories creates every missing level. The fixed working
 * folders are relative to the current folder, and the default install folder is the module folder
 * followed by "Varnholt Game".
 */
#include <gtest/gtest.h>

#include "platform/files.h"
#include "tests/support/temp_dir.h"
#include "util/folders.h"
#include "util/path.h"

namespace vh::util {
namespace {

TEST(PathTest, NormalizePath) {
    // The edge cases differ by flag: empty input gives "/" with a trailing separator and ""
    // without one, and a lone "/" without one also gives "".
    struct Case {
        std::string in;
        bool trailing;
        std::string out;
    } cases[] = {
        {"", true, "/"},          {"", false, ""},        {"a/b//", false, "a/b"},
        {"a\\b\\", false, "a/b"}, {"a\\b", true, "a/b/"}, {"a/b/", true, "a/b/"},
        {"dir", true, "dir/"},    {"/", false, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NormalizePath(c.in, c.trailing), c.out) << "'" << c.in << "' " << c.trailing;
    }
}

// Unlike NormalizePath, this keeps a root "/" and a leading "..". A lone "./" stays ".", while
// "./games/" loses its dot segment.
TEST(PathTest, NormalizeFolderPath) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"/home/p/Varnholt/", "/home/p/Varnholt"},
        {"/home/p//Varnholt Game//", "/home/p/Varnholt Game"},
        {"/home/./p/Varnholt/.", "/home/p/Varnholt"},
        {"C:\\Games\\Varnholt\\", "C:/Games/Varnholt"},
        {"/", "/"},
        {"//", "/"},
        {"./", "."},
        {"./games/", "games"},
        {"../games/", "../games"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NormalizeFolderPath(c.in), c.out) << "'" << c.in << "'";
}

TEST(PathTest, SplitPath) {
    std::string dir = "untouched", name = "untouched";
    // A name with only a root or no separator at all is not split, and the outputs stay as they
    // were.
    EXPECT_FALSE(SplitPath("/name", dir, name));
    EXPECT_FALSE(SplitPath("name", dir, name));
    EXPECT_EQ(dir, "untouched");
    EXPECT_TRUE(SplitPath("dir\\sub\\f.txt", dir, name));
    EXPECT_EQ(dir, "dir/sub");
    EXPECT_EQ(name, "f.txt");
    // A trailing separator splits into the folder and an empty name.
    EXPECT_TRUE(SplitPath("dir/", dir, name));
    EXPECT_EQ(dir, "dir");
    EXPECT_EQ(name, "");
}

TEST(PathTest, JoinPathDoesNotNormalise) {
    // The backslash survives and a slash is added after it, so callers must normalise paths
    // themselves.
    EXPECT_EQ(JoinPath("a\\", "b/c"), "a\\/b/c");
}

TEST(PathTest, MakeDirectoriesCreatesEveryLevel) {
    test::TempDir tmp;
    // An empty path counts as a failure, not as nothing to do.
    EXPECT_FALSE(MakeDirectories(""));
    // Mixed separators are accepted; the check below reads the folder back with slashes only.
    EXPECT_TRUE(MakeDirectories(tmp / "a\\b/c"));
    EXPECT_TRUE(IsDirectory(tmp / "a/b/c"));
    EXPECT_TRUE(MakeDirectories(tmp / "a/b/c"));  // existing folders are fine

    // A "." segment, as in the fixed "./save", is no folder of its own; nothing else appears.
    EXPECT_TRUE(MakeDirectories(tmp / "base/./save"));
    EXPECT_TRUE(IsDirectory(tmp / "base/save"));
    EXPECT_FALSE(IsDirectory(tmp / "base/update"));
}

TEST(PathTest, FixedFolders) {
    EXPECT_EQ(SaveFolder(), "./save");
    EXPECT_EQ(UpdateFolder(), "./update");
    EXPECT_EQ(ExceptionFolder(), "./exception");
    EXPECT_EQ(PredownloadFolder(), "./update/predownload");
    // The expected value joins ModuleFolder and the name with no separator added between them.
    EXPECT_EQ(DefaultInstallFolder(), platform::ModuleFolder() + "Varnholt Game");
}

}  // namespace
}  // namespace vh::util
