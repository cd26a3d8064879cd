// The build leaves a complete launcher package beside the launcher executable: the files
// `launcher make_version` hashes and `launcher-publish launcher-release` publishes from its folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "manifest/generator.h"
#include "util/file_io.h"

namespace vh {
namespace {

TEST(LauncherPackage, TheBuildPutsResourcesFontsAndTheBrowserBesideTheLauncher) {
    const std::filesystem::path launcherDir =
        std::filesystem::path(VH_LAUNCHER_BINARY).parent_path();
    const std::vector<std::string> names = manifest::LauncherPackageNames(launcherDir.string());

    struct Expected {
        std::string name;
        std::filesystem::path builtFrom;
    };
    std::vector<Expected> expected = {{"resources.zip", VH_RESOURCE_ZIP}};
    for (const char* font : manifest::kLauncherFontFiles)
        expected.push_back({font, std::filesystem::path(VH_RESOURCE_FONT_DIR) / font});
#ifdef VH_BROWSER_MODULE
    // Where the web view looks for its browser; it travels with the browser-runtime files.
    expected.push_back({"cef/browser_view.so", VH_BROWSER_MODULE});
#endif

    EXPECT_NE(std::find(names.begin(), names.end(), manifest::kLauncherExecutableName),
              names.end());
    for (const Expected& file : expected) {
        EXPECT_NE(std::find(names.begin(), names.end(), file.name), names.end())
            << file.name << " is not beside the launcher";
        // The current build's file, not one left from an earlier build.
        std::string beside, built;
        ASSERT_TRUE(util::ReadWholeFile((launcherDir / file.name).string(), beside)) << file.name;
        ASSERT_TRUE(util::ReadWholeFile(file.builtFrom.string(), built)) << file.name;
        EXPECT_FALSE(built.empty()) << file.name;
        EXPECT_TRUE(beside == built) << file.name << " differs from the build's";
    }
}

}  // namespace
}  // namespace vh
