// The built launcher run as a program: what its command line does before any window or flow.
#include <gtest/gtest.h>

#include "platform/files.h"
#include "settings/settings_files.h"
#include "tests/support/child_process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "util/file_io.h"
#include "util/path.h"

namespace vh::app {
namespace {

constexpr int kPatienceMs = 120000;

// A scratch launcher folder holding a copy of the built launcher.
struct LauncherCopy {
    test::TempDir root;
    std::string executable = root / "launcher/launcher";

    LauncherCopy() {
        std::string binary;
        EXPECT_TRUE(util::ReadWholeFile(VH_LAUNCHER_BINARY, binary));
        root.Write("launcher/launcher", binary);
        EXPECT_TRUE(platform::SetExecutable(executable, true));
    }
};

struct Finished {
    int exit = -1;
    std::vector<std::string> lines;
};

// Runs the program to its end (or until nothing has come for the patience period).
Finished RunToEnd(const std::vector<std::string>& argv, const std::string& folder = "") {
    test::ChildProcess child(argv, folder);
    Finished finished;
    while (auto line = child.ReadLine(kPatienceMs)) {
        finished.lines.push_back(*line);
        // The windowless launcher ticks for ever: enough lines say it is not a usage text.
        if (finished.lines.size() > 60)
            break;
    }
    finished.exit = child.Stop();
    return finished;
}

TEST(LauncherProgramTest, HelpAndVersionPrintAndExit) {
    LauncherCopy copy;
    copy.root.Write("launcher/launcher_version_map.txt", R"({"list": {}, "version": "2_4_6"})");
    for (const char* option : {"--help", "-h"}) {
        SCOPED_TRACE(option);
        Finished run = RunToEnd({copy.executable, option});
        EXPECT_EQ(run.exit, 0);
        ASSERT_FALSE(run.lines.empty());
        EXPECT_EQ(run.lines[0].rfind("usage: launcher", 0), 0u) << run.lines[0];
        EXPECT_LT(run.lines.size(), 40u);
    }
    Finished version = RunToEnd({copy.executable, "--version"});
    EXPECT_EQ(version.exit, 0);
    ASSERT_EQ(version.lines.size(), 1u);
    EXPECT_EQ(version.lines[0], "launcher 2_4_6");
    // Nothing was started: no settings were written.
    EXPECT_FALSE(platform::PathExists(copy.root / "launcher/save"));
}

// A program that starts the launcher from another folder leaves a stale $PWD behind: the folder
// the process really runs in is the one that counts.
TEST(LauncherProgramTest, RelativeGamePathIsTakenFromTheRealWorkingFolder) {
    LauncherCopy copy;
    util::MakeDirectories(copy.root / "work");
    util::MakeDirectories(copy.root / "elsewhere");
    test::ScopedEnv stalePwd("PWD", copy.root / "elsewhere");
    // Nothing answers on port 9 of loopback: the game run fails at once, after the folder was
    // saved.
    RunToEnd({copy.executable, "headless", "--json", "--no-launcher-update", "--gate",
              "http://127.0.0.1:9/", "--game-path", "sub/./My Game//"},
             copy.root / "work");
    settings::LauncherSettings saved;
    ASSERT_TRUE(settings::LoadEnvConfig(copy.root / "launcher/save/EnvConfig.json", saved));
    EXPECT_EQ(saved.gamePath, copy.root / "work/sub/My Game");
}

}  // namespace
}  // namespace vh::app
