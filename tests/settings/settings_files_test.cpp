/*
 * Checks the launcher's settings files on disk. EnvConfig.json round-trips LauncherSettings, and a
 * failed save leaves the old file intact. Loading takes each key only when its JSON type fits, so
 * one bad key falls back without spoiling the rest. The download log, the gate's setting.json and
 * the gid lookup get their own cases. NonDefaultSettings and WithMember build the inputs: one
 * saved base file is copied with a single member's value swapped for raw JSON.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include <functional>

#include "settings/settings_files.h"
#include "tests/support/temp_dir.h"
#include "util/json.h"

namespace vh::settings {
namespace {

// A saved file with every key set away from its default.
LauncherSettings NonDefaultSettings() {
    LauncherSettings s;
    s.languageType = 5;
    s.gamePath = "/games/Varnholt Game";
    s.closeToHide = true;
    s.downloadLimit = true;
    s.downloadSpeed = 100;
    s.predlcLimit = true;
    s.predlcSpeed = 200;
    s.automaticStart = true;
    return s;
}

// The saved file with one member's value replaced by raw JSON text.
std::string WithMember(const std::string& saved, const std::string& key, const std::string& raw) {
    // The pattern matches the saver's layout, a quoted key then " : ", which the round-trip case
    // checks. The value runs to the first comma, newline or closing brace, so only scalar values
    // can be swapped. For the text `"closeToHide" : true,`, start lands on the 't' of true and end
    // on the comma.
    const std::string member = "\"" + key + "\" : ";
    size_t start = saved.find(member);
    EXPECT_NE(start, std::string::npos) << key;
    start += member.size();
    size_t end = saved.find_first_of(",\n}", start);
    return saved.substr(0, start) + raw + saved.substr(end);
}

TEST(EnvConfigTest, SavedSettingsLoadBackAndTheLanguageCodeIsNotStored) {
    test::TempDir dir;
    LauncherSettings saved = NonDefaultSettings();
    // The loaded settings hold "en" although "vi" was set before saving, so the code is neither
    // written nor rebuilt from languageType.
    saved.languageCode = "vi";
    ASSERT_TRUE(SaveEnvConfig(dir / "EnvConfig.json", saved));
    const std::string text = dir.Read("EnvConfig.json");
    EXPECT_NE(text.find("\n\t\"closeToHide\" : true"), std::string::npos) << text;
    EXPECT_EQ(text.find("languageCode"), std::string::npos);
    LauncherSettings loaded;
    ASSERT_TRUE(LoadEnvConfig(dir / "EnvConfig.json", loaded));
    saved.languageCode = "en";
    EXPECT_EQ(loaded, saved);
}

// A save that cannot finish leaves the previous file whole.
TEST(EnvConfigTest, AFailedSaveKeepsThePreviousFile) {
    test::TempDir dir;
    ASSERT_TRUE(SaveEnvConfig(dir / "EnvConfig.json", NonDefaultSettings()));
    const std::string before = dir.Read("EnvConfig.json");
    // Writes of more than a byte fail (EFBIG) while the limit holds, so the temporary file
    // cannot be filled.
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
    // SIGXFSZ is ignored so that passing the size limit makes the write fail with an error instead
    // of ending the process.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit tiny = limit;
    tiny.rlim_cur = 1;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
    const bool saved = SaveEnvConfig(dir / "EnvConfig.json", LauncherSettings());
    // The old limit and handler are restored before any check, so later tests in the process write
    // normally.
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(saved);
    // Byte-for-byte equality shows the earlier file was neither truncated nor replaced.
    EXPECT_EQ(dir.Read("EnvConfig.json"), before);
}

// A key of the wrong type keeps its current value; every other key still loads.
TEST(EnvConfigTest, WrongTypesAreRefusedKeyByKey) {
    test::TempDir dir;
    ASSERT_TRUE(SaveEnvConfig(dir / "base.json", NonDefaultSettings()));
    const std::string base = dir.Read("base.json");
    struct Case {
        const char* key;
        const char* raw;
        std::function<void(LauncherSettings&)> expect;  // applied to NonDefaultSettings()
    } cases[] = {
        {"languageType", "\"5\"", [](auto& s) { s.languageType = 0; }},
        {"languageType", "2147483648", [](auto& s) { s.languageType = 0; }},
        {"languageType", "1.5", [](auto& s) { s.languageType = 0; }},
        {"languageType", "true", [](auto& s) { s.languageType = 0; }},
        {"languageType", "7.0", [](auto& s) { s.languageType = 7; }},
        {"languageType", "-2147483648", [](auto& s) { s.languageType = -2147483648; }},
        {"gamePath", "12", [](auto& s) { s.gamePath = ""; }},
        {"gamePath", "[\"/games\"]", [](auto& s) { s.gamePath = ""; }},
        {"gamePath", "null", [](auto& s) { s.gamePath = ""; }},
        {"gamePath", "\"/games/Varnholt Game/\"", [](auto&) {}},
        {"gamePath", "\"/games//Varnholt Game/./\"", [](auto&) {}},
        {"closeToHide", "1", [](auto& s) { s.closeToHide = false; }},
        {"closeToHide", "\"true\"", [](auto& s) { s.closeToHide = false; }},
        {"downloadSpeed", "\"8192\"", [](auto& s) { s.downloadSpeed = 4096; }},
        {"predlcSpeed", "{}", [](auto& s) { s.predlcSpeed = 4096; }},
        {"automaticStart", "0", [](auto& s) { s.automaticStart = false; }},
    };
    // Each case rewrites EnvConfig.json with one changed member and loads it into default
    // settings. The expectation is NonDefaultSettings with the case's lambda applied. A refused
    // key therefore shows its default (languageType 0, gamePath empty, speeds 4096, flags false),
    // and every other key still shows the base value.
    for (const auto& c : cases) {
        dir.Write("EnvConfig.json", WithMember(base, c.key, c.raw));
        LauncherSettings loaded;
        ASSERT_TRUE(LoadEnvConfig(dir / "EnvConfig.json", loaded)) << c.key << "=" << c.raw;
        LauncherSettings expected = NonDefaultSettings();
        // From the cases: languageType takes an integral number within 32-bit signed range, so 7.0
        // gives 7 and -2147483648 loads, while 2147483648, 1.5, "5" and true are refused. Booleans
        // take only JSON true or false, not 1, 0 or "true". A gamePath with a trailing slash,
        // doubled slash or "./" loads as the base path.
        c.expect(expected);
        EXPECT_EQ(loaded, expected) << c.key << "=" << c.raw;
    }
}

TEST(EnvConfigTest, MissingOrUnreadableFilesLeaveTheSettingsAlone) {
    test::TempDir dir;
    dir.Write("empty.json", "");
    dir.Write("broken.json", "{\"languageType\": 3,");
    // Writing a file inside folder.json makes folder.json a directory, so that case loads from a
    // path that is not a regular file.
    dir.Write("folder.json/inside", "");
    for (const char* name : {"missing.json", "empty.json", "broken.json", "folder.json"}) {
        LauncherSettings settings = NonDefaultSettings();
        // Each of the four unreadable inputs returns false from both loaders and leaves the target
        // exactly as it was.
        EXPECT_FALSE(LoadEnvConfig(dir / name, settings)) << name;
        EXPECT_EQ(settings, NonDefaultSettings()) << name;
        DownloadLog log;
        log.downloadVersion = "kept";
        EXPECT_FALSE(LoadDownloadLog(dir / name, log)) << name;
        EXPECT_EQ(log.downloadVersion, "kept");
    }
    // A document that is not an object has no keys: nothing taken, but it was read.
    dir.Write("array.json", "[1, 2]");
    LauncherSettings settings = NonDefaultSettings();
    EXPECT_TRUE(LoadEnvConfig(dir / "array.json", settings));
    EXPECT_EQ(settings, NonDefaultSettings());
}

TEST(DownloadLogTest, CountersTakeTheFull64BitsAndNothingNegative) {
    test::TempDir dir;
    // Fields in order are firstInstall, downloadSize, downloadSpeed, downloadTime and
    // downloadVersion. downloadSize is 2^64 - 1, the largest unsigned 64-bit value, which must
    // survive the round trip.
    DownloadLog saved{false, 18446744073709551615ull, 5, 6, "1_0_2"};
    ASSERT_TRUE(SaveDownloadLog(dir / "Log.json", saved));
    DownloadLog loaded;
    ASSERT_TRUE(LoadDownloadLog(dir / "Log.json", loaded));
    EXPECT_EQ(loaded, saved);

    dir.Write("Log.json",
              "{\"firstInstall\": \"false\", \"downloadSize\": -1, \"downloadSpeed\": 1.5,"
              " \"downloadTime\": 1e3, \"downloadVersion\": 3}");
    DownloadLog partial;
    ASSERT_TRUE(LoadDownloadLog(dir / "Log.json", partial));
    // Each refused key keeps its default: the text "false" leaves firstInstall true, -1 and 1.5
    // give 0, and the number 3 gives an empty version. 1e3 is integral and loads as 1000.
    EXPECT_EQ(partial, (DownloadLog{true, 0, 0, 1000, ""}));
}

TEST(SettingFileTest, KeysConvertWhereTheyCanAndGateUrlsAppend) {
    test::TempDir dir;
    dir.Write("setting.json", R"({
        "GateKey": " key ", "GateURLs": "https://gate.example.invalid/", "QaGate": 1,
        "ActivityURL": null, "RefreshInterval": "600", "UpdateInterval": 3600,
        "TrackURL": {"not": "text"}, "AttributionURL": "https://attr.example.invalid/",
        "CaFile": "save/ca.pem", "Unknown": 1})");
    GateSettings gate;
    gate.activityUrl = "kept";
    gate.trackUrl = "kept";
    // Values convert by kind: text is kept as is, spaces included; the number 1 sets qaGate;
    // unknown keys are ignored.
    ASSERT_TRUE(LoadSettingFile(dir / "setting.json", gate));
    EXPECT_EQ(gate.gateKey, " key ");
    EXPECT_EQ(gate.gateUrls, std::vector<std::string>{"https://gate.example.invalid/"});
    EXPECT_TRUE(gate.qaGate);
    EXPECT_EQ(gate.activityUrl, "kept");  // null leaves the field alone
    EXPECT_EQ(gate.refreshInterval, 0);   // text is no integer
    EXPECT_EQ(gate.updateInterval, 3600);
    EXPECT_EQ(gate.trackUrl, "kept");  // an object has no text form
    EXPECT_EQ(gate.attributionUrl, "https://attr.example.invalid/");
    EXPECT_EQ(gate.caFile, "save/ca.pem");

    // GateURLs appends to the list already held rather than replacing it. From an array, text and
    // numbers are taken, with 8080 becoming "8080", and the object is skipped.
    dir.Write("setting.json",
              R"({"GateURLs": ["https://a.invalid", 8080, {}, "https://b.invalid"]})");
    ASSERT_TRUE(LoadSettingFile(dir / "setting.json", gate));
    EXPECT_EQ(gate.gateUrls,
              (std::vector<std::string>{"https://gate.example.invalid/", "https://a.invalid",
                                        "8080", "https://b.invalid"}));

    GateSettings untouched;
    // A missing file returns false and adds nothing.
    EXPECT_FALSE(LoadSettingFile(dir / "missing.json", untouched));
    EXPECT_TRUE(untouched.gateUrls.empty());
}

TEST(GidTest, LauncherSaveFolderFirstThenTheGameFolder) {
    test::TempDir dir;
    dir.Write("game/save/gid.txt", "from-game");
    // LoadGid reads save/gid.txt under the game folder when the launcher's save folder has none,
    // and prefers the launcher's once it exists. The content comes back unchanged, trailing
    // newline included. It is an empty string when neither file exists, even with an empty game
    // path.
    EXPECT_EQ(LoadGid(dir / "save", dir / "game"), "from-game");
    dir.Write("save/gid.txt", "from-launcher\n");
    EXPECT_EQ(LoadGid(dir / "save", dir / "game"), "from-launcher\n");
    EXPECT_EQ(LoadGid(dir / "nothing", dir / "nothing"), "");
    EXPECT_EQ(LoadGid(dir / "nothing", ""), "");
}

}  // namespace
}  // namespace vh::settings
