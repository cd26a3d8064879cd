/*
 * Tests how LauncherContext loads, mends and applies its settings, and how it installs fonts. Each
 * case builds a context over a fresh TempDir through FoldersIn, so every file the launcher writes
 * lands under save/ in that folder. Where a port is needed, recording fakes are plugged in with
 * SetPorts, and their shared event log gives the exact order of calls. Results are checked twice:
 * in the context's in-memory settings and in what was written to save/EnvConfig.json.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "app/launcher_context.h"
#include "platform/autostart.h"
#include "platform/files.h"
#include "settings/settings_files.h"
#include "tests/app/fakes.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "util/file_io.h"

namespace vh::app {
namespace {

using test::Fakes;
using Events = std::vector<std::string>;

// The first two Folders entries are the temp dir itself, so save/ and launcher.log end up there.
// The third is the "Varnholt Game" subfolder, which the tests expect GamePath to fall back to when
// no game sits beside the launcher.
LauncherContext::Folders FoldersIn(const vh::test::TempDir& dir) {
    return {dir.path(), dir.path(), dir / "Varnholt Game"};
}

// A failed load is only a non-fatal expectation failure. The default-constructed settings are then
// returned, so the caller's comparisons still run and report their own mismatches.
settings::LauncherSettings SavedEnvConfig(const vh::test::TempDir& dir) {
    settings::LauncherSettings saved;
    EXPECT_TRUE(settings::LoadEnvConfig(dir / "save/EnvConfig.json", saved));
    return saved;
}

// Which language the launcher starts in: the saved choice, else the locale on the first start;
// the command-line override on top; never Japanese.
TEST(LoadSettingsTest, LanguageChoice) {
    // Read across a row. "first start with override" has no saved file, locale de_DE and override
    // "ru": the live type becomes 14 and the code "ru", but the file gets 15. An override changes
    // only the live setting and never what is saved, as the "override" row also shows (live 6,
    // saved 3). An index outside the list, such as 40, is kept as a number but gets the code "en".
    struct Case {
        const char* name;
        std::optional<int32_t> saved;  // languageType in EnvConfig.json; none: first start
        const char* locale;
        const char* override;  // nullptr: none
        int32_t type;
        const char* code;
        int32_t savedAfter;  // what EnvConfig.json holds afterwards
    } cases[] = {
        {"first start, Japanese locale", std::nullopt, "ja_JP.UTF-8", nullptr, 0, "en", 2},
        {"first start, French locale", std::nullopt, "fr_FR.UTF-8", nullptr, 6, "fr", 6},
        {"first start, unlisted locale", std::nullopt, "nl_NL.UTF-8", nullptr, 0, "en", 0},
        {"first start with override", std::nullopt, "de_DE.UTF-8", "ru", 14, "ru", 15},
        {"saved choice beats the locale", 3, "fr_FR.UTF-8", nullptr, 3, "ko", 3},
        {"override", 3, "", "fr", 6, "fr", 3},
        {"override outside the list", 3, "", "xx", 3, "ko", 3},
        {"override Japanese", 3, "", "ja", 0, "en", 3},
        {"saved Japanese", 2, "", nullptr, 0, "en", 2},
        {"saved index outside the list", 40, "", nullptr, 40, "en", 40},
    };
    // Each case gets its own TempDir, so no EnvConfig.json carries over from one case to the next.
    for (const auto& c : cases) {
        vh::test::TempDir dir;
        if (c.saved) {
            settings::LauncherSettings saved;
            saved.languageType = *c.saved;
            saved.gamePath = dir / "game";
            // Creates the save folder before SaveEnvConfig writes into it.
            dir.Write("save/.keep", "");
            ASSERT_TRUE(settings::SaveEnvConfig(dir / "save/EnvConfig.json", saved));
        }
        LauncherContext context(FoldersIn(dir));
        // Sets the language text with its flag on and leaves the render option empty with its flag
        // off. This mirrors the InstallFonts cases, which set only the render pair.
        if (c.override)
            context.SetLaunchOptions({c.override, true, "", false});
        context.LoadSettings(c.locale);
        EXPECT_EQ(context.Settings().languageType, c.type) << c.name;
        EXPECT_EQ(context.Settings().languageCode, c.code) << c.name;
        // EnvConfig.json must exist afterwards even on a first start, so LoadSettings writes the
        // file whether or not it found one.
        EXPECT_EQ(SavedEnvConfig(dir).languageType, c.savedAfter) << c.name;
        // Both flags follow only whether a saved file existed before the load.
        EXPECT_EQ(context.firstRun.load(), !c.saved.has_value()) << c.name;
        EXPECT_EQ(context.askCloseBehaviour.load(), !c.saved.has_value()) << c.name;
    }
}

// The first block runs with no game executable in the launcher folder, so the default subfolder is
// used and saved. Log.json is also written, holding a default DownloadLog.
TEST(LoadSettingsTest, FirstStartWritesDefaultsAndFindsTheGameBesideTheLauncher) {
    vh::test::TempDir dir;
    {
        LauncherContext context(FoldersIn(dir));
        context.LoadSettings("");
        EXPECT_EQ(context.GamePath(), dir / "Varnholt Game");
        EXPECT_EQ(SavedEnvConfig(dir).gamePath, dir / "Varnholt Game");
        settings::DownloadLog log;
        ASSERT_TRUE(settings::LoadDownloadLog(dir / "save/Log.json", log));
        EXPECT_EQ(log, settings::DownloadLog());
    }
    // With kGameExecutableName in the launcher folder, the launcher folder itself becomes the game
    // path.
    vh::test::TempDir withGame;
    withGame.Write(kGameExecutableName, "game");
    LauncherContext context(FoldersIn(withGame));
    context.LoadSettings("");
    EXPECT_EQ(context.GamePath(), withGame.path());
}

TEST(LoadSettingsTest, LaterStartReadsEveryFile) {
    vh::test::TempDir dir;
    // "downloadSpeed" holds a string where a number is expected, and the test expects 4096. That
    // is the default speed that also shows in the "both limits" telemetry of ApplySettings.
    dir.Write("save/EnvConfig.json", R"({"gamePath": "", "downloadSpeed": "fast",
                                         "closeToHide": true})");
    dir.Write("save/Log.json", R"({"firstInstall": false, "downloadSize": 12})");
    // A single GateURLs string becomes a one-element gateUrls list.
    dir.Write("save/setting.json", R"({"GateURLs": "https://gate.example.invalid",
                                       "CaFile": "ca.pem"})");
    dir.Write("save/gid.txt", "gid-1");
    LauncherContext context(FoldersIn(dir));
    // The French locale is ignored because a saved file exists. languageType is absent from the
    // file, so it reads as 0.
    context.LoadSettings("fr_FR.UTF-8");
    EXPECT_FALSE(context.firstRun);
    EXPECT_FALSE(context.askCloseBehaviour);
    settings::LauncherSettings s = context.Settings();
    // An empty gamePath in the file counts as unset.
    EXPECT_EQ(s.gamePath, dir / "Varnholt Game");  // an empty folder falls back to the default
    EXPECT_EQ(s.downloadSpeed, 4096);
    EXPECT_TRUE(s.closeToHide);
    EXPECT_EQ(s.languageType, 0);
    EXPECT_FALSE(context.GetDownloadLog().firstInstall);
    EXPECT_EQ(context.GetDownloadLog().downloadSize, 12u);
    EXPECT_EQ(context.Gate().gateUrls, Events{"https://gate.example.invalid"});
    EXPECT_EQ(context.Gate().caFile, "ca.pem");
    EXPECT_EQ(context.Gid(), "gid-1");
}

// A hand-edited file with one comma missing is no first start: every setting that can still be
// read stays, the file is kept for whoever mends it, and the log says where it broke.
TEST(LoadSettingsTest, ADamagedSettingsFileKeepsWhatCanBeReadAndIsKeptAsBad) {
    vh::test::TempDir dir;
    const std::string damaged =
        "{\n"
        "\t\"automaticStart\" : false,\n"
        "\t\"closeToHide\" : true\n"
        "\t\"downloadLimit\" : true,\n"
        "\t\"downloadSpeed\" : 300,\n"
        "\t\"gamePath\" : \"" +
        dir / "mine" +
        "\",\n"
        "\t\"languageType\" : 6,\n"
        "\t\"predlcLimit\" : false,\n"
        "\t\"predlcSpeed\" : 4096\n"
        "}\n";
    dir.Write("save/EnvConfig.json", damaged);
    // An existing .bad copy is overwritten: afterwards it holds the damaged text, not "an older
    // copy".
    dir.Write("save/EnvConfig.json.bad", "an older copy");
    LauncherContext context(FoldersIn(dir));
    // The de_DE locale must not win, because a damaged file still counts as a saved choice, which
    // keeps languageType at 6.
    context.LoadSettings("de_DE.UTF-8");
    EXPECT_FALSE(context.firstRun);
    EXPECT_FALSE(context.askCloseBehaviour);
    const settings::LauncherSettings s = context.Settings();
    EXPECT_EQ(s.languageType, 6);
    EXPECT_EQ(s.gamePath, dir / "mine");
    EXPECT_TRUE(s.closeToHide);
    EXPECT_TRUE(s.downloadLimit);
    EXPECT_EQ(s.downloadSpeed, 300);
    // Only languageCode is copied over, since it is not stored in the file; every other field must
    // round-trip through the rewritten file.
    settings::LauncherSettings saved = SavedEnvConfig(dir);
    saved.languageCode = s.languageCode;  // not stored
    EXPECT_EQ(saved, s) << "the mended file is written back";
    std::string bad, log;
    ASSERT_TRUE(util::ReadWholeFile(dir / "save/EnvConfig.json.bad", bad));
    EXPECT_EQ(bad, damaged);
    // The log must name both the line where parsing stopped and how many settings were salvaged.
    ASSERT_TRUE(util::ReadWholeFile(dir / "save/launcher.log", log));
    // The parser stops at the line after the missing comma (the log writes its tab as \x09).
    EXPECT_NE(log.find("EnvConfig.json does not parse at line 4 (\\x09\"downloadLimit\" : true,)"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("settings read from it: 8"), std::string::npos) << log;
}

// For each render option, the order checked is: the four font files, then game.applyfonts, then
// the two face sets, then the anti-alias switch. Anti-aliasing stays on with no option, "taa" or
// "text_anti_alias", and goes off for anything else. "TAA" turning it off shows the match is
// case-sensitive.
TEST(InstallFontsTest, AllFontsThenFacesThenTextRendering) {
    struct Case {
        std::optional<std::string> renderOption;
        const char* antiAlias;
    } cases[] = {
        {std::nullopt, "on"}, {"taa", "on"},  {"text_anti_alias", "on"},
        {"x", "off"},         {"TAA", "off"},
    };
    for (const auto& c : cases) {
        vh::test::TempDir dir;
        Fakes fakes;
        LauncherContext context(FoldersIn(dir));
        context.SetPorts(fakes.Ports());
        if (c.renderOption)
            context.SetLaunchOptions({"", false, *c.renderOption, true});
        EXPECT_TRUE(context.InstallFonts());
        // substr(6) drops "system" and keeps the leading space, so the "button" set gets the same
        // three faces.
        const std::string faces = "system Noto Sans CJK SC/Noto Sans CJK SC/Noto Sans CJK SC";
        EXPECT_EQ(fakes.log.Events(),
                  (Events{"toolkit.font LomaN.ttf", "toolkit.font LomaB.ttf",
                          "toolkit.font SourceHanSansCNRegular.ttf",
                          "toolkit.font SourceHanSansCNBold.ttf", "game.applyfonts",
                          "toolkit.faces " + faces, "toolkit.faces button" + faces.substr(6),
                          std::string("toolkit.antialias ") + c.antiAlias}));
    }

    // A missing font stops everything after it: no pending fonts, faces or rendering change.
    vh::test::TempDir dir;
    Fakes fakes;
    // The fake toolkit logs the load of LomaB.ttf and then reports it as failed.
    fakes.toolkit.missingFonts = {"LomaB.ttf"};
    LauncherContext context(FoldersIn(dir));
    context.SetPorts(fakes.Ports());
    EXPECT_FALSE(context.InstallFonts());
    // The failed font is still logged, but nothing after it runs: no further fonts, no applyfonts,
    // no faces and no anti-alias.
    EXPECT_EQ(fakes.log.Events(), (Events{"toolkit.font LomaN.ttf", "toolkit.font LomaB.ttf"}));
    // A context that was never given ports also reports failure.
    LauncherContext windowless(FoldersIn(dir));
    EXPECT_FALSE(windowless.InstallFonts());

    // Without a window toolkit (the headless mode) there is nothing to load for windows, but
    // the fonts a launcher update left waiting are still installed.
    Fakes headless;
    // Ports are copied from a Fakes and only the toolkit is removed, so the game port still
    // records.
    LauncherPorts ports = headless.Ports();
    ports.toolkit = nullptr;
    LauncherContext noToolkit(FoldersIn(dir));
    noToolkit.SetPorts(ports);
    EXPECT_FALSE(noToolkit.InstallFonts());
    // Without a toolkit, pending fonts are still applied, yet InstallFonts returns false.
    EXPECT_EQ(headless.log.Events(), (Events{"game.applyfonts"}));
}

// In the telemetry line, the two quoted texts are autostart and close behaviour, each empty when
// unchanged. Close-to-hide reports "1" when on and "2" when off. The two numbers are the download
// and pre-download speeds when their limit is on, else 0. A speed or limit change also sends
// ApplySpeedLimit: 0 for the download, 1 for the pre-download. The pre-download change is sent
// even when its limit stays off, as the predlcSpeed 50 row shows. With no change, nothing is
// reported or saved.
TEST(ApplySettingsTest, EachChangeIsSavedAndReported) {
    using Edit = std::function<void(settings::LauncherSettings&)>;
    struct Case {
        const char* name;
        Edit before;  // applied first, with its events dropped
        Edit edit;
        Events events;
        bool languageChanged;
        const char* code;
    } cases[] = {
        {"nothing", nullptr, [](auto&) {}, {}, false, "en"},
        {"close to tray",
         nullptr,
         [](auto& s) { s.closeToHide = true; },
         {"telemetry.settings '' '1' 0 0"},
         false,
         "en"},
        {"exit on close",
         [](auto& s) { s.closeToHide = true; },
         [](auto& s) { s.closeToHide = false; },
         {"telemetry.settings '' '2' 0 0"},
         false,
         "en"},
        {"download limit",
         nullptr,
         [](auto& s) {
             s.downloadLimit = true;
             s.downloadSpeed = 100;
         },
         {"download.limit 0", "telemetry.settings '' '' 100 0"},
         false,
         "en"},
        {"pre-download speed with its limit off",
         nullptr,
         [](auto& s) { s.predlcSpeed = 50; },
         {"download.limit 1", "telemetry.settings '' '' 0 0"},
         false,
         "en"},
        {"both limits",
         nullptr,
         [](auto& s) { s.downloadLimit = s.predlcLimit = true; },
         {"download.limit 0", "download.limit 1", "telemetry.settings '' '' 4096 4096"},
         false,
         "en"},
        {"language",
         nullptr,
         [](auto& s) { s.languageType = 6; },
         {"telemetry.settings '' '' 0 0"},
         true,
         "fr"},
        {"language outside the list",
         nullptr,
         [](auto& s) { s.languageType = 30; },
         {"telemetry.settings '' '' 0 0"},
         true,
         "en"},
        {"game folder",
         nullptr,
         [](auto& s) { s.gamePath = "/games/elsewhere"; },
         {"telemetry.settings '' '' 0 0"},
         false,
         "en"},
    };
    // Each case starts from a fresh context and folder, so the defaults are the baseline for every
    // edit.
    for (const auto& c : cases) {
        vh::test::TempDir dir;
        // Creates the save folder so that a saving case can write EnvConfig.json.
        dir.Write("save/.keep", "");
        Fakes fakes;
        LauncherContext context(FoldersIn(dir));
        context.SetPorts(fakes.Ports());
        // The "before" edit sets up a non-default baseline. Its events are cleared so that only
        // the second edit's events are compared.
        if (c.before) {
            settings::LauncherSettings before = context.Settings();
            c.before(before);
            context.ApplySettings(before);
            fakes.log.Clear();
        }
        // Edits start from the context's current settings, so only the fields the lambda touches
        // differ.
        settings::LauncherSettings edited = context.Settings();
        c.edit(edited);
        context.ApplySettings(edited);
        EXPECT_EQ(fakes.log.Events(), c.events) << c.name;
        EXPECT_EQ(context.languageChanged.load(), c.languageChanged) << c.name;
        EXPECT_EQ(context.Settings().languageCode, c.code) << c.name;
        // The expected code is copied in so that the whole-struct comparison below covers every
        // other field.
        edited.languageCode = c.code;
        EXPECT_EQ(context.Settings(), edited) << c.name;
        // An empty event list is taken to mean no change, and then EnvConfig.json must not be
        // written at all.
        if (c.events.empty()) {
            EXPECT_FALSE(platform::PathExists(dir / "save/EnvConfig.json")) << c.name;
        } else {
            settings::LauncherSettings saved = SavedEnvConfig(dir);
            saved.languageCode = c.code;
            EXPECT_EQ(saved, edited) << c.name;
        }
    }
}

// Returns 0 when stat fails. An unchanged inode is used as the sign that the autostart entry was
// not replaced.
ino_t InodeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(ApplySettingsTest, AutostartOnTwiceWritesOnceAndAFailureStaysOff) {
    vh::test::TempDir dir, config;
    dir.Write("save/.keep", "");
    // Points XDG_CONFIG_HOME at a temp folder, so the autostart entry is created there and not in
    // the user's real config.
    vh::test::ScopedEnv env("XDG_CONFIG_HOME", config.path());
    // Computed once, under the first XDG_CONFIG_HOME. The later checks on `entry` refer to this
    // path, even after the blocked environment is set.
    const std::string entry = platform::AutostartEntryPath("KWXLauncher");
    // Clears the log first, so the returned events belong to this one switch only.
    auto switchAutostart = [&](LauncherContext& context, Fakes& fakes, bool on) {
        fakes.log.Clear();
        settings::LauncherSettings edited = context.Settings();
        edited.automaticStart = on;
        context.ApplySettings(edited);
        return fakes.log.Events();
    };

    Fakes fakes;
    LauncherContext context(FoldersIn(dir));
    context.SetPorts(fakes.Ports());
    EXPECT_EQ(switchAutostart(context, fakes, true), Events{"telemetry.settings '1' '' 0 0"});
    EXPECT_TRUE(context.Settings().automaticStart);
    EXPECT_TRUE(SavedEnvConfig(dir).automaticStart);
    // The desktop entry must run the launcher's own executable, with the path quoted.
    EXPECT_NE(config.Read("autostart/KWXLauncher.desktop")
                  .find("Exec=\"" + platform::ModulePath() + "\""),
              std::string::npos);
    const ino_t written = InodeOf(entry);

    // The next launcher process, whose settings say off while the entry is still in place.
    Fakes nextFakes;
    // This context never calls LoadSettings, so it starts with autostart off even though
    // EnvConfig.json says on.
    LauncherContext next(FoldersIn(dir));
    next.SetPorts(nextFakes.Ports());
    // Turning on again is still reported, but the existing entry keeps its inode, so it is not
    // rewritten.
    EXPECT_EQ(switchAutostart(next, nextFakes, true), Events{"telemetry.settings '1' '' 0 0"});
    EXPECT_EQ(InodeOf(entry), written);

    // Turning off removes the entry and saves off.
    EXPECT_EQ(switchAutostart(next, nextFakes, false), Events{"telemetry.settings '0' '' 0 0"});
    EXPECT_FALSE(platform::PathExists(entry));
    EXPECT_FALSE(SavedEnvConfig(dir).automaticStart);

    // The entry cannot be written: autostart stays off and is saved off.
    vh::test::TempDir blocked;
    // A plain file named "autostart" stands where the entry's folder would go, so the entry cannot
    // be written.
    blocked.Write("autostart", "a file where the folder should be");
    vh::test::ScopedEnv blockedEnv("XDG_CONFIG_HOME", blocked.path());
    // The failure is reported and saved as off, not as the requested on.
    EXPECT_EQ(switchAutostart(next, nextFakes, true), Events{"telemetry.settings '0' '' 0 0"});
    EXPECT_FALSE(next.Settings().automaticStart);
    EXPECT_FALSE(SavedEnvConfig(dir).automaticStart);
}

}  // namespace
}  // namespace vh::app
