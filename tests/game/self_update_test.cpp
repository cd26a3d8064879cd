#include <gtest/gtest.h>

#include "game/font_installer.h"
#include "game/self_update.h"
#include "manifest/generator.h"
#include "platform/files.h"
#include "tests/game/game_test_support.h"
#include "tests/support/temp_dir.h"
#include "util/json.h"

namespace vh::game {
namespace {

using test::WaitUntil;
using vh::test::TempDir;

TEST(ReadFileListTest, OnlyAJsonArrayIsAList) {
    TempDir dir;
    struct Case {
        std::string content;  // empty: no file
        bool ok;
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
    launcher.Write("update/cef_update.txt",
                   R"(["cef/locales/en.pak", "cef/missing.bin", "cef/libcef.so"])");

    ApplyPendingCefFiles(launcher.path());

    EXPECT_EQ(launcher.Read("cef/locales/en.pak"), "new en");
    EXPECT_EQ(launcher.Read("cef/libcef.so"), "new lib");
    EXPECT_FALSE(platform::PathExists(launcher / "update/launcher/cef/locales/en.pak"));
    EXPECT_FALSE(platform::PathExists(launcher / "update/launcher/cef/libcef.so"));
    EXPECT_FALSE(platform::PathExists(launcher / "cef/missing.bin"));
    EXPECT_FALSE(platform::PathExists(launcher / "update/cef_update.txt"));
}

TEST(ApplyPendingListsTest, AListWithABadNameIsRefusedAsAWhole) {
    struct Case {
        std::string badName;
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
        std::string cefList = R"(["cef/a.pak", ")" + c.badName + R"("])";
        std::string fontList = R"(["LomaN.ttf", ")" + c.badName + R"("])";
        launcher.Write("update/cef_update.txt", cefList);
        launcher.Write("update/font_update.txt", fontList);

        ApplyPendingCefFiles(launcher.path());
        ApplyPendingFonts(launcher.path(), fonts);

        EXPECT_EQ(platform::PathExists(launcher / "update/cef_update.txt"), !c.fontsOnly);
        EXPECT_EQ(platform::PathExists(launcher / "cef/a.pak"), c.fontsOnly);
        EXPECT_TRUE(platform::PathExists(launcher / "update/font_update.txt"));
        EXPECT_TRUE(platform::PathExists(launcher / "update/launcher/LomaN.ttf"));
        EXPECT_FALSE(platform::PathExists(fontHome / "fonts/LomaN.ttf"));
        EXPECT_FALSE(platform::PathExists(launcher / "LomaN.ttf"));
    }
}

TEST(ApplyPendingFontsTest, AFontThatCannotBeInstalledKeepsTheListUntilItCan) {
    TempDir launcher, fontHome;
    UserFontFolder fonts(fontHome / "fonts");
    launcher.Write("update/launcher/LomaN.ttf", "loma");
    launcher.Write("update/launcher/LomaB.ttf", "loma bold");
    launcher.Write("update/font_update.txt", R"(["LomaN.ttf", "LomaB.ttf"])");
    // A folder where the font file would go: the copy into the fonts fails, as for a font in use.
    fontHome.Write("fonts/LomaN.ttf/blocker", "");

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
    ApplyPendingFonts(launcher.path(), fonts);
    EXPECT_EQ(fontHome.Read("fonts/LomaN.ttf"), "loma");
    EXPECT_EQ(launcher.Read("LomaN.ttf"), "loma");
    EXPECT_FALSE(platform::PathExists(launcher / "update/launcher/LomaN.ttf"));
    EXPECT_FALSE(platform::PathExists(launcher / "update/font_update.txt"));
}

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
    void SetUp() override {
        ASSERT_TRUE(util::CopyFileReplacing(VH_FAKE_LAUNCHER_BINARY, Launcher(), true));
    }
    std::string Launcher() const { return launcher / manifest::kLauncherExecutableName; }
    std::string Updater() const { return launcher / manifest::kLauncherTempExecutableName; }
    std::string Record() const { return Updater() + ".started.json"; }

    // The arguments the self-updater was started with.
    std::vector<std::string> UpdaterArguments() {
        std::vector<std::string> arguments;
        if (!WaitUntil([&] { return platform::PathExists(Record()); }))
            return {"(never started)"};
        std::string text, error;
        Json::Value record;
        util::ReadWholeFile(Record(), text);
        util::ParseJsonText(text, record, error);
        for (const auto& argument : record["arguments"])
            arguments.push_back(argument.asString());
        EXPECT_EQ(record["cwd"].asString(), platform::CurrentDirectory());
        return arguments;
    }

    TempDir launcher, fontHome;
    UserFontFolder fonts{fontHome / "fonts"};
};

TEST_F(HandOverTest, NothingPendingStartsNothing) {
    EXPECT_FALSE(HandOverPendingFiles(launcher.path(), {}, fonts));
    EXPECT_FALSE(platform::PathExists(Updater()));
}

TEST_F(HandOverTest, OnlyCefFilesPendingGiveThreeEmptyTextsAndNoRestart) {
    fontHome.Write("fonts/LomaN.ttf", "installed");
    EXPECT_TRUE(HandOverPendingFiles(launcher.path(), {.cef = true}, fonts));
    EXPECT_EQ(UpdaterArguments(), (std::vector<std::string>{"replace", "", "", ""}));
    EXPECT_TRUE(platform::PathExists(fontHome / "fonts/LomaN.ttf"));
}

TEST_F(HandOverTest, PendingFontsAreUninstalledAndANewExecutableIsNamed) {
    fontHome.Write("fonts/LomaN.ttf", "installed");
    EXPECT_TRUE(HandOverPendingFiles(launcher.path(), {.launcherExe = true, .fonts = true}, fonts));
    EXPECT_FALSE(platform::PathExists(fontHome / "fonts/LomaN.ttf"));
    std::string update = launcher / "update/launcher/";
    EXPECT_EQ(UpdaterArguments(),
              (std::vector<std::string>{"replace", update + manifest::kLauncherExecutableName,
                                        Launcher(), ""}));
}

TEST_F(HandOverTest, ThePromptRestartsTheLauncherFromItsOwnFolder) {
    EXPECT_TRUE(LaunchSelfUpdaterAndRestart(launcher.path(), false));
    EXPECT_EQ(UpdaterArguments(), (std::vector<std::string>{"replace", "", "", Launcher()}));
}

}  // namespace
}  // namespace vh::game
