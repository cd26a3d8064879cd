/*
 * Checks the launcher's self-update steps on temporary folders. ReadFileList reads JSON name
 * lists. The pending cef files and fonts named in update/cef_update.txt and update/font_update.txt
 * are moved out of update/launcher/, and launcher fonts are uninstalled. The hand-over then starts
 * a self-updater. HandOverTest puts a recording fake launcher in the folder: the self-updater
 * started from a copy of it writes "<name>.started.json" with its arguments and working folder,
 * which StartedUpdater finds and reads. Several cases plant executable scripts that leave a ".ran"
 * file when run, and check that no such file appears. Two tests need root to act as other users.
 */
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "game/font_installer.h"
#include "game/self_update.h"
#include "manifest/generator.h"
#include "platform/files.h"
#include "tests/game/game_test_support.h"
#include "tests/support/other_user.h"
#include "tests/support/temp_dir.h"
#include "util/json.h"

namespace vh::game {
namespace {

using test::WaitUntil;
using vh::test::TempDir;

// Every case starts from {"kept"}: on success ReadFileList appends after it, on failure the vector
// stays as it was.
TEST(ReadFileListTest, OnlyAJsonArrayIsAList) {
    TempDir dir;
    struct Case {
        std::string content;  // empty: no file
        bool ok;
        // Non-string array elements still count: the number 1 becomes "1", while null and an
        // object become "".
        std::vector<std::string> names;
    } cases[] = {
        {R"(["cef/a.pak", "LomaN.ttf"])", true, {"cef/a.pak", "LomaN.ttf"}},
        {"[]", true, {}},
        {R"([1, null, {"a": 1}])", true, {"1", "", ""}},
        {R"({"files": ["a"]})", false, {}},
        {R"("a")", false, {}},
        {"[\"a\"", false, {}},
        {"", false, {}},
    };
    for (const auto& c : cases) {
        std::string path = dir / "list.txt";
        // Removes the previous case's file so the empty-content case really finds no file.
        platform::RemoveFile(path);
        if (!c.content.empty())
            dir.Write("list.txt", c.content);
        std::vector<std::string> names = {"kept"};
        EXPECT_EQ(ReadFileList(path, names), c.ok) << c.content;
        std::vector<std::string> expected = {"kept"};
        if (c.ok)
            expected.insert(expected.end(), c.names.begin(), c.names.end());
        EXPECT_EQ(names, expected) << c.content;
    }
}

TEST(ApplyPendingCefFilesTest, MovesListedFilesCreatingFoldersAndAlwaysDropsTheList) {
    TempDir launcher;
    launcher.Write("update/launcher/cef/locales/en.pak", "new en");
    launcher.Write("update/launcher/cef/libcef.so", "new lib");
    launcher.Write("cef/libcef.so", "old lib");
    // cef/missing.bin has no source in update/launcher/ and is skipped; cef/libcef.so already
    // exists and is overwritten.
    launcher.Write("update/cef_update.txt",
                   R"(["cef/locales/en.pak", "cef/missing.bin", "cef/libcef.so"])");

    ApplyPendingCefFiles(launcher.path());

    EXPECT_EQ(launcher.Read("cef/locales/en.pak"), "new en");
    EXPECT_EQ(launcher.Read("cef/libcef.so"), "new lib");
    EXPECT_FALSE(platform::PathExists(launcher / "update/launcher/cef/locales/en.pak"));
    EXPECT_FALSE(platform::PathExists(launcher / "update/launcher/cef/libcef.so"));
    // A listed name with no source is not created as an empty file.
    EXPECT_FALSE(platform::PathExists(launcher / "cef/missing.bin"));
    // The list is deleted after applying even though one entry was missing.
    EXPECT_FALSE(platform::PathExists(launcher / "update/cef_update.txt"));
}

// Each case appends one bad name to an otherwise good list; one bad name makes the whole list
// refused, so even cef/a.pak is not moved.
TEST(ApplyPendingListsTest, AListWithABadNameIsRefusedAsAWhole) {
    struct Case {
        std::string badName;
        // fontsOnly names are accepted in the cef list, so there the cef list is applied and
        // deleted while the font list is still refused.
        bool fontsOnly;  // bad only as a font name
    } cases[] = {
        {"../escaped", false},
        {"/etc/passwd", false},
        {"cef\\\\x", false},
        {"", false},
        {"cef//x", false},
        {"cef/../../x", false},
        {"fonts/LomaB.ttf", false},
        {"cef/LomaB.ttf", true},
        // Safe names, but not the list's kind: the launcher's own files.
        {"launcher", false},
        {"save/setting.json", false},
        {"cef", false},
        {"cef/b.ttf.exe", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.badName);
        TempDir launcher, fontHome;
        UserFontFolder fonts(fontHome / "fonts");
        launcher.Write("update/launcher/cef/a.pak", "a");
        launcher.Write("update/launcher/LomaN.ttf", "font");
        // The name is spliced into JSON text unescaped: the C++ literal "cef\\\\x" holds two
        // backslashes, which JSON reads as one, giving cef\x; "" gives an empty name.
        std::string cefList = R"(["cef/a.pak", ")" + c.badName + R"("])";
        std::string fontList = R"(["LomaN.ttf", ")" + c.badName + R"("])";
        launcher.Write("update/cef_update.txt", cefList);
        launcher.Write("update/font_update.txt", fontList);

        ApplyPendingCefFiles(launcher.path());
        ApplyPendingFonts(launcher.path(), fonts);

        // A refused list file is kept; an applied one is deleted.
        EXPECT_EQ(platform::PathExists(launcher / "update/cef_update.txt"), !c.fontsOnly);
        EXPECT_EQ(platform::PathExists(launcher / "cef/a.pak"), c.fontsOnly);
        // No case here is a valid font name, so the font list, its source and both install targets
        // stay untouched every time.
        EXPECT_TRUE(platform::PathExists(launcher / "update/font_update.txt"));
        EXPECT_TRUE(platform::PathExists(launcher / "update/launcher/LomaN.ttf"));
        EXPECT_FALSE(platform::PathExists(fontHome / "fonts/LomaN.ttf"));
        EXPECT_FALSE(platform::PathExists(launcher / "LomaN.ttf"));
    }
}

// A font that installs goes to both the user font folder and the launcher folder, as the checks on
// LomaB.ttf show.
TEST(ApplyPendingFontsTest, AFontThatCannotBeInstalledKeepsTheListUntilItCan) {
    TempDir launcher, fontHome;
    UserFontFolder fonts(fontHome / "fonts");
    launcher.Write("update/launcher/LomaN.ttf", "loma");
    launcher.Write("update/launcher/LomaB.ttf", "loma bold");
    launcher.Write("update/font_update.txt", R"(["LomaN.ttf", "LomaB.ttf"])");
    // A folder where the font file would go: the copy into the fonts fails, as for a font in use.
    fontHome.Write("fonts/LomaN.ttf/blocker", "");

    // The copy of LomaN.ttf fails on the folder in its place; the list and that source are kept,
    // while LomaB.ttf is still installed.
    ApplyPendingFonts(launcher.path(), fonts);
    EXPECT_TRUE(platform::PathExists(launcher / "update/font_update.txt"));
    EXPECT_EQ(launcher.Read("update/launcher/LomaN.ttf"), "loma");
    EXPECT_FALSE(platform::PathExists(launcher / "LomaN.ttf"));
    // The other font went in all the same.
    EXPECT_EQ(fontHome.Read("fonts/LomaB.ttf"), "loma bold");
    EXPECT_EQ(launcher.Read("LomaB.ttf"), "loma bold");
    EXPECT_FALSE(platform::PathExists(launcher / "update/launcher/LomaB.ttf"));

    // The next start: the blocker is gone, the font goes in, the list is done although the
    // other font has already left update/.
    util::DeleteTree(fontHome / "fonts/LomaN.ttf");
    // On the second run LomaB.ttf is no longer in update/, and that absence does not keep the list
    // from being finished.
    ApplyPendingFonts(launcher.path(), fonts);
    EXPECT_EQ(fontHome.Read("fonts/LomaN.ttf"), "loma");
    EXPECT_EQ(launcher.Read("LomaN.ttf"), "loma");
    EXPECT_FALSE(platform::PathExists(launcher / "update/launcher/LomaN.ttf"));
    EXPECT_FALSE(platform::PathExists(launcher / "update/font_update.txt"));
}

// Only the names in kLauncherFontFiles are removed; other fonts in the same folder stay.
TEST(UninstallFontsTest, RemovesTheFourLauncherFontsOnly) {
    TempDir fontHome;
    UserFontFolder fonts(fontHome / "fonts");
    for (const char* name : kLauncherFontFiles)
        fontHome.Write(std::string("fonts/") + name, "f");
    fontHome.Write("fonts/Other.ttf", "other");
    UninstallFonts(fonts);
    for (const char* name : kLauncherFontFiles) {
        EXPECT_FALSE(platform::PathExists(fontHome / (std::string("fonts/") + name))) << name;
    }
    EXPECT_TRUE(platform::PathExists(fontHome / "fonts/Other.ttf"));
}

// The launcher in the folder is a recording stand-in: the self-updater started from its copy
// writes down the arguments it got.
class HandOverTest : public ::testing::Test {
  protected:
    // The fake launcher is copied under the launcher's name. The folder is set to 0755 so the
    // hand-over's check against folders other users can change passes.
    void SetUp() override {
        ASSERT_TRUE(util::CopyFileReplacing(VH_FAKE_LAUNCHER_BINARY, Launcher(), true));
        ::chmod(launcher.path().c_str(), 0755);
    }
    std::string Launcher() const { return launcher / manifest::kLauncherExecutableName; }
    // The fixed temporary executable name, used here to plant programs that must never be started.
    std::string OldUpdaterName() const { return launcher / manifest::kLauncherTempExecutableName; }

    // The copies of the launcher the folder holds under a self-updater name.
    std::vector<std::string> UpdaterCopies() const {
        return test::SelfUpdaterCopiesIn(launcher.path());
    }

    // The name the self-updater was started under and the arguments it got.
    std::pair<std::string, std::vector<std::string>> StartedUpdater() {
        // A record counts only if the part before ".started.json" is a self-updater copy name; the
        // size test excludes a bare suffix.
        const std::string suffix = ".started.json";
        std::string record;
        auto find = [&] {
            for (const auto& entry : platform::ListDirectory(launcher.path())
                                         .value_or(std::vector<platform::DirectoryEntry>{})) {
                if (entry.name.size() > suffix.size() &&
                    entry.name.compare(entry.name.size() - suffix.size(), suffix.size(), suffix) ==
                        0 &&
                    manifest::IsSelfUpdaterCopyName(
                        entry.name.substr(0, entry.name.size() - suffix.size()))) {
                    // The first matching entry in listing order is used.
                    record = entry.name;
                    return true;
                }
            }
            return false;
        };
        // On timeout a readable placeholder name and no arguments are returned, so the caller's
        // comparisons fail with a clear value.
        if (!WaitUntil(find))
            return {"(never started)", {}};
        std::string text, error;
        Json::Value started;
        // Written atomically by the stand-in: complete once it exists.
        util::ReadWholeFile(launcher / record, text);
        util::ParseJsonText(text, started, error);
        std::vector<std::string> arguments;
        for (const auto& argument : started["arguments"])
            arguments.push_back(argument.asString());
        // The self-updater must run in the test process's current directory.
        EXPECT_EQ(started["cwd"].asString(), platform::CurrentDirectory());
        // Strips the suffix to give the name of the copy that ran.
        return {record.substr(0, record.size() - suffix.size()), arguments};
    }
    std::vector<std::string> UpdaterArguments() { return StartedUpdater().second; }
    // The expected last argument is this process's pid, the process that started the self-updater.
    static std::string OwnPid() { return std::to_string(::getpid()); }

    TempDir launcher, fontHome;
    // Declared after fontHome, from which it is initialised.
    UserFontFolder fonts{fontHome / "fonts"};
};

TEST_F(HandOverTest, NothingPendingStartsNothing) {
    // An empty pending set starts nothing, reports no problem and leaves no copy behind.
    SelfUpdaterStart start = HandOverPendingFiles(launcher.path(), {}, fonts);
    EXPECT_FALSE(start.started);
    EXPECT_EQ(start.problem, "");
    EXPECT_TRUE(UpdaterCopies().empty());
}

TEST_F(HandOverTest, OnlyCefFilesPendingGiveThreeEmptyTextsAndNoRestart) {
    fontHome.Write("fonts/LomaN.ttf", "installed");
    // Only cef files are pending: arguments are "replace", three empty texts and the pid, and the
    // installed font stays because fonts are not pending.
    EXPECT_TRUE(HandOverPendingFiles(launcher.path(), {.cef = true}, fonts).started);
    EXPECT_EQ(UpdaterArguments(), (std::vector<std::string>{"replace", "", "", "", OwnPid()}));
    EXPECT_TRUE(platform::PathExists(fontHome / "fonts/LomaN.ttf"));
}

TEST_F(HandOverTest, PendingFontsAreUninstalledAndANewExecutableIsNamed) {
    fontHome.Write("fonts/LomaN.ttf", "installed");
    // With fonts pending they are uninstalled before the hand-over. The second argument names the
    // new executable in update/launcher/, and the third names the launcher it replaces.
    EXPECT_TRUE(
        HandOverPendingFiles(launcher.path(), {.launcherExe = true, .fonts = true}, fonts).started);
    EXPECT_FALSE(platform::PathExists(fontHome / "fonts/LomaN.ttf"));
    std::string update = launcher / "update/launcher/";
    EXPECT_EQ(UpdaterArguments(),
              (std::vector<std::string>{"replace", update + manifest::kLauncherExecutableName,
                                        Launcher(), "", OwnPid()}));
}

TEST_F(HandOverTest, ThePromptRestartsTheLauncherFromItsOwnFolder) {
    // The restart target goes in the fourth position, with no executable to replace.
    EXPECT_TRUE(LaunchSelfUpdaterAndRestart(launcher.path(), false).started);
    EXPECT_EQ(UpdaterArguments(),
              (std::vector<std::string>{"replace", "", "", Launcher(), OwnPid()}));
}

// The self-updater runs from a copy written just now under a name nobody could have prepared:
// whatever waits under the old name, or under a leftover copy's name, never runs.
TEST_F(HandOverTest, TheUpdaterIsAFreshCheckedCopyNeverWhatWaitsInTheFolder) {
    // When run, the script writes "<its own path>.ran", so any run leaves a file next to it.
    const std::string planted = "#!/bin/sh\necho ran > \"$0.ran\"\n";
    launcher.Write(manifest::kLauncherTempExecutableName, planted);
    ::chmod(OldUpdaterName().c_str(), 0755);
    const std::string leftover = manifest::SelfUpdaterCopyName("0123456789abcdef");
    launcher.Write(leftover, planted);
    ::chmod((launcher / leftover).c_str(), 0755);

    ASSERT_TRUE(LaunchSelfUpdater(launcher.path(), "", false).started);
    const auto [name, arguments] = StartedUpdater();
    EXPECT_EQ(arguments, (std::vector<std::string>{"replace", "", "", "", OwnPid()}));
    // The updater ran under a new copy name, neither the fixed old name nor the leftover copy.
    EXPECT_NE(name, manifest::kLauncherTempExecutableName);
    EXPECT_NE(name, leftover);
    EXPECT_TRUE(manifest::IsSelfUpdaterCopyName(name)) << name;
    // The copy holds exactly the launcher's bytes.
    EXPECT_EQ(launcher.Read(name), launcher.Read(manifest::kLauncherExecutableName));
    struct stat st {};
    ASSERT_EQ(::stat((launcher / name).c_str(), &st), 0);
    // Mode 0700: only the owner can read, write or run the copy.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    // Earlier copies go; neither planted program ran.
    EXPECT_FALSE(platform::PathExists(launcher / leftover));
    EXPECT_FALSE(platform::PathExists(OldUpdaterName() + ".ran"));
    EXPECT_FALSE(platform::PathExists(launcher / (leftover + ".ran")));
}

// When the copy cannot be made, the update stops there: nothing that already waits in the
// folder is started instead.
TEST_F(HandOverTest, NoCopyMeansNoUpdaterAndWordsSayingWhy) {
    const std::string planted = "#!/bin/sh\necho ran > \"$0.ran\"\n";
    launcher.Write(manifest::kLauncherTempExecutableName, planted);
    ::chmod(OldUpdaterName().c_str(), 0755);
    // With the launcher gone there is nothing to copy from.
    platform::RemoveFile(Launcher());

    SelfUpdaterStart start = LaunchSelfUpdater(launcher.path(), "", true);
    EXPECT_FALSE(start.started);
    // The problem text names the path that could not be read.
    EXPECT_NE(start.problem.find("cannot read " + Launcher()), std::string::npos) << start.problem;
    // The planted file under the old name is still there and counts as a copy name; no new copy
    // was made.
    EXPECT_EQ(UpdaterCopies(), std::vector<std::string>{manifest::kLauncherTempExecutableName});
    EXPECT_FALSE(platform::PathExists(OldUpdaterName() + ".ran"));
}

// A folder or launcher that another user can change is never updated from: they could swap
// the program between its copy and its start.
TEST_F(HandOverTest, AFolderOrLauncherOthersCanChangeIsNotUpdatedFrom) {
    // Each case gives the folder or the launcher a mode that lets the group or everyone write to
    // it.
    struct Case {
        const char* what;
        std::string path;
        unsigned mode;
    } cases[] = {
        {"folder writable by the group", launcher.path(), 0775},
        {"folder writable by everyone (sticky)", launcher.path(), 01777},
        {"launcher writable by the group", Launcher(), 0775},
        {"launcher writable by everyone", Launcher(), 0757},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(::chmod(c.path.c_str(), c.mode), 0);
        SelfUpdaterStart start = LaunchSelfUpdater(launcher.path(), "", true);
        EXPECT_FALSE(start.started);
        EXPECT_NE(start.problem.find("can be changed by other users"), std::string::npos)
            << start.problem;
        // Refused before copying: no copy is left behind.
        EXPECT_TRUE(UpdaterCopies().empty());
        ::chmod(c.path.c_str(), c.path == Launcher() ? 0755 : 0755);
    }
    // With both modes back to 0755 the same call starts, showing that the refusals came from the
    // modes.
    EXPECT_TRUE(LaunchSelfUpdater(launcher.path(), "", false).started);
}

// The attack itself: a shared folder (sticky, writable by all) where another user placed an
// executable under the self-updater's old name, which the player cannot replace. Only root can
// play both users.
TEST_F(HandOverTest, AnotherUsersPlantedProgramNeverRunsAsThePlayer) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as two other users";
    // Two distinct non-root uids: one runs the launcher, the other owns the planted file.
    const uid_t player = vh::test::kNobodyUid;
    const uid_t attacker = vh::test::kNobodyUid - 1;
    // The folder is sticky and writable by all; the launcher belongs to the player and the planted
    // file to the other uid.
    ASSERT_EQ(::chmod(launcher.path().c_str(), 01777), 0);
    ASSERT_EQ(::chown(Launcher().c_str(), player, player), 0);
    launcher.Write(manifest::kLauncherTempExecutableName, "#!/bin/sh\necho ran > \"$0.ran\"\n");
    ASSERT_EQ(::chown(OldUpdaterName().c_str(), attacker, attacker), 0);
    ASSERT_EQ(::chmod(OldUpdaterName().c_str(), 0755), 0);

    // The child's result lives in its own process, so it writes '1' or '0' for started, followed
    // by the problem text, into this pipe.
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        // setgid must come before setuid, since after setuid a non-root process can no longer
        // change its group.
        if (::setgid(player) != 0 || ::setuid(player) != 0)
            ::_exit(3);
        SelfUpdaterStart start = LaunchSelfUpdater(launcher.path(), "", true);
        const std::string words = (start.started ? "1" : "0") + start.problem;
        const bool told =
            ::write(report[1], words.data(), words.size()) == static_cast<ssize_t>(words.size());
        ::_exit(told ? 0 : 4);
    }
    ::close(report[1]);
    std::string words;
    char buffer[512];
    // Reads until end of file, which comes once the child exits; the parent's write end is already
    // closed, so the read cannot hang on it.
    for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;)
        words.append(buffer, static_cast<size_t>(n));
    ::close(report[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_FALSE(words.empty());
    // The folder's mode alone makes the hand-over refuse, as the problem text checked next
    // confirms.
    EXPECT_EQ(words[0], '0') << "an updater was started: " << words;
    EXPECT_NE(words.find("can be changed by other users"), std::string::npos) << words;
    // Whatever was started had its chance to show what it is.
    if (words[0] == '1')
        WaitUntil([&] { return platform::PathExists(OldUpdaterName() + ".ran"); }, 10000);
    // After waiting up to 10 seconds if something was started, the planted script must have left
    // no trace.
    EXPECT_FALSE(platform::PathExists(OldUpdaterName() + ".ran")) << "the planted program ran";
}

}  // namespace
}  // namespace vh::game
