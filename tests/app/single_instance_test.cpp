#include <gtest/gtest.h>

#include <sys/stat.h>

#include "app/instance_guard.h"
#include "manifest/generator.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "tests/support/child_process.h"
#include "tests/support/other_user.h"
#include "tests/support/run_process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "util/file_io.h"

namespace vh::app {
namespace {

constexpr int kPatienceMs = 60000;

// The launcher executable installed in a scratch launcher folder.
std::string InstallLauncher(const vh::test::TempDir& folder) {
    std::string bytes;
    EXPECT_TRUE(util::ReadWholeFile(VH_LAUNCHER_BINARY, bytes));
    std::string exe = folder.Write(manifest::kLauncherExecutableName, bytes);
    EXPECT_TRUE(platform::SetExecutable(exe, true));
    return exe;
}

// The windowed launcher without a screen of its own: Qt draws offscreen.
std::vector<std::string> Windowed(const std::string& exe) {
    return {"/usr/bin/env", "QT_QPA_PLATFORM=offscreen", exe};
}

// Whether the launcher of `folder` has written its settings, which it does once it holds the
// folder's instance name and its start-up runs.
bool WaitForStartUp(const vh::test::TempDir& folder) {
    for (int waited = 0; waited < kPatienceMs; waited += 50) {
        if (platform::IsRegularFile(folder / "save/EnvConfig.json"))
            return true;
        platform::SleepMs(50);
    }
    return false;
}

// Two real launcher processes from one folder: the second hands over to the first and ends
// with 0 at once, saying nothing (the window's tests see the first show itself). A launcher in
// another folder is an instance of its own, and make_version runs beside a running launcher.
TEST(SingleInstanceProcessTest, SecondLauncherAsksTheFirstToShowItself) {
    vh::test::TempDir folder, otherFolder;
    const std::string exe = InstallLauncher(folder);
    vh::test::ChildProcess first(Windowed(exe));
    ASSERT_TRUE(first.IsStarted());
    ASSERT_TRUE(WaitForStartUp(folder));

    auto second = vh::test::RunProcess(Windowed(exe));
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(second.output, "");

    auto makeVersion = vh::test::RunProcess({exe, "make_version", "1_2_3"});
    EXPECT_EQ(makeVersion.exitCode, 0) << makeVersion.output;
    EXPECT_TRUE(platform::PathExists(folder / "launcher_version_map.txt"));

    vh::test::ChildProcess other(Windowed(InstallLauncher(otherFolder)));
    EXPECT_TRUE(WaitForStartUp(otherFolder));
    // Both still run: neither took the other for its first instance.
    EXPECT_EQ(other.Stop(), 0);
    EXPECT_EQ(first.Stop(), 0);
}

// Another local user binds the folder's predictable instance name first: that is no launcher of
// ours, so the launcher starts anyway (under a name with the player's runtime secret), and a
// second launcher of the player still finds the first one there.
TEST(SingleInstanceProcessTest, AnotherUsersHolderOfTheNameDoesNotStopTheLauncher) {
    vh::test::TempDir folder, runtime;
    const std::string exe = InstallLauncher(folder);
    ASSERT_EQ(::chmod(runtime.path().c_str(), 0700), 0);
    vh::test::ScopedEnv runtimeFolder("XDG_RUNTIME_DIR", runtime.path());
    vh::test::OtherUserHolder squatter;
    if (!squatter.Bind(InstanceName(folder.path())))
        GTEST_SKIP() << "acting as another user needs root";

    vh::test::ChildProcess first(Windowed(exe));
    ASSERT_TRUE(first.IsStarted());
    ASSERT_TRUE(WaitForStartUp(folder));
    // The second start has no display: had it not found the first launcher, it would have tried
    // to open a window itself and ended with 2.
    auto second = vh::test::RunProcess(
        {"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM=", exe});
    EXPECT_EQ(second.exitCode, 0) << second.output;
    EXPECT_EQ(first.Stop(), 0);
}

}  // namespace
}  // namespace vh::app
