// The self-update with the real launcher build as the self-updater.
#include <stdlib.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "game/self_update.h"
#include "manifest/generator.h"
#include "platform/files.h"
#include "platform/process.h"
#include "tests/game/game_test_support.h"
#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"
#include "util/json.h"

namespace vh::game {
namespace {

using test::WaitUntil;
using vh::test::TempDir;

class SelfUpdateEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv(kReplaceWaitVariable, "100", 1);
        ::setenv("XDG_DATA_HOME", dataHome.path().c_str(), 1);
        ASSERT_TRUE(util::ReadWholeFile(VH_LAUNCHER_BINARY, oldBuild));
        ASSERT_TRUE(util::ReadWholeFile(VH_FAKE_LAUNCHER_BINARY, newBuild));
        ASSERT_TRUE(util::CopyFileReplacing(VH_LAUNCHER_BINARY, Path(kExe), true));
        launcher.Write("update/launcher/cef/locales/en.pak", "en");
        launcher.Write("update/cef_update.txt", R"(["cef/locales/en.pak"])");
        launcher.Write("update/launcher/LomaN.ttf", "loma");
        launcher.Write("update/font_update.txt", R"(["LomaN.ttf"])");
    }

    std::string Path(const std::string& name) const { return launcher / name; }

    // What every replace run does with the pending cef files and fonts.
    void ExpectPendingFilesApplied() {
        EXPECT_EQ(launcher.Read("cef/locales/en.pak"), "en");
        EXPECT_EQ(dataHome.Read("fonts/LomaN.ttf"), "loma");
        EXPECT_EQ(launcher.Read("LomaN.ttf"), "loma");
        for (const char* gone :
             {"update/cef_update.txt", "update/font_update.txt",
              "update/launcher/cef/locales/en.pak", "update/launcher/LomaN.ttf"}) {
            EXPECT_FALSE(platform::PathExists(Path(gone))) << gone;
        }
    }

    std::vector<std::string> UpdaterCopies() const {
        return test::SelfUpdaterCopiesIn(launcher.path());
    }

    const std::string kExe = manifest::kLauncherExecutableName;
    const std::string kTemp = manifest::kLauncherTempExecutableName;
    TempDir launcher, dataHome;
    std::string oldBuild, newBuild;
};

TEST_F(SelfUpdateEndToEnd, ANewBuildReplacesTheLauncherAndIsRestarted) {
    launcher.Write("update/launcher/" + kExe, newBuild);
    ASSERT_TRUE(LaunchSelfUpdaterAndRestart(launcher.path(), true).started);

    // The new build, started by the self-updater from the launcher folder, reports itself.
    std::string record = kExe + ".started.json";
    ASSERT_TRUE(WaitUntil([&] { return platform::PathExists(Path(record)); }));
    std::string text, error;
    Json::Value started;
    ASSERT_TRUE(util::ParseJsonText(launcher.Read(record), started, error));
    EXPECT_EQ(started["version"].asString(), "2_0_0");
    EXPECT_EQ(started["arguments"].size(), 0u);
    EXPECT_EQ(started["cwd"].asString(), launcher.path());

    EXPECT_EQ(launcher.Read(kExe), newBuild);
    ExpectPendingFilesApplied();
    // The self-updater deletes itself once it has started the new launcher.
    EXPECT_TRUE(WaitUntil([&] { return UpdaterCopies().empty(); })) << UpdaterCopies().front();
}

// The self-updater goes on only once the launcher that started it has ended, however long that
// takes: the restarted launcher must find the launcher's instance name free.
TEST_F(SelfUpdateEndToEnd, ReplaceModeWaitsForTheLauncherProcessToEnd) {
    // Longer than the fixed wait older launchers relied on.
    ::unsetenv(kReplaceWaitVariable);
    auto oldLauncher = platform::StartChild({{"/bin/sleep", "6"}});
    ASSERT_TRUE(oldLauncher.has_value());
    const std::string pid = std::to_string(oldLauncher->Pid());
    ::setenv("VH_FAKE_LAUNCHER_WATCH_PID", pid.c_str(), 1);
    launcher.Write("restarted", newBuild);
    ASSERT_EQ(::chmod(Path("restarted").c_str(), 0755), 0);
    const std::string copy = manifest::SelfUpdaterCopyName("0123456789abcdef");
    ASSERT_TRUE(util::CopyFileReplacing(Path(kExe), Path(copy), true));

    auto updater = platform::StartChild({{Path(copy), "replace", "", "", Path("restarted"), pid}});
    ::unsetenv("VH_FAKE_LAUNCHER_WATCH_PID");
    ASSERT_TRUE(updater.has_value());
    EXPECT_EQ(updater->Wait(test::kPatienceMs), 0);
    std::string text, error;
    Json::Value started;
    ASSERT_TRUE(WaitUntil([&] { return platform::PathExists(Path("restarted.started.json")); }));
    ASSERT_TRUE(util::ParseJsonText(launcher.Read("restarted.started.json"), started, error));
    EXPECT_EQ(started["watchedRunning"], Json::Value(false));
    ExpectPendingFilesApplied();
    EXPECT_TRUE(UpdaterCopies().empty());
}

TEST_F(SelfUpdateEndToEnd, ReplaceModeWithEmptyTextsOnlyAppliesTheLists) {
    // Run in the foreground to see it end; it is the copy the launcher would have made.
    ASSERT_TRUE(util::CopyFileReplacing(Path(kExe), Path(kTemp), true));
    auto result = vh::test::RunProcess({Path(kTemp), "replace", "", "", ""});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    ExpectPendingFilesApplied();
    EXPECT_EQ(launcher.Read(kExe), oldBuild);
    EXPECT_FALSE(platform::PathExists(Path(kTemp)));

    // Started under the launcher's own name, replace mode does its work but keeps its file.
    result = vh::test::RunProcess({Path(kExe), "replace", "", "", ""});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(launcher.Read(kExe), oldBuild);
}

}  // namespace
}  // namespace vh::game
