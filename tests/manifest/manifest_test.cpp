/*
 * Tests the version manifest: parsing its two layouts, writing and rereading it, reading only its
 * version, diffing two manifests, judging relative names, and generating a manifest from a
 * launcher folder. The manifest behaves as an ordered map from file name to md5 and size, in which
 * "version" is an ordinary key in the flat layout. Most tests feed in odd JSON to pin down which
 * inputs fail and which quietly fall back to defaults.
 */
#include <gtest/gtest.h>

#include "manifest/generator.h"
#include "manifest/manifest.h"
#include "manifest/names.h"
#include "tests/support/temp_dir.h"
#include "util/md5.h"

namespace vh::manifest {
namespace {

// A parse failure fails the calling test and shows the error, but the manifest is still returned
// so the test can go on.
VersionManifest Parse(const std::string& text) {
    VersionManifest m;
    std::string error;
    EXPECT_TRUE(ParseManifest(text, m, error)) << error;
    return m;
}

TEST(ManifestTest, ListedAndFlatLayoutsGiveTheSameFiles) {
    VersionManifest listed = Parse(R"({"version": "1_0_2", "list": {
        "b/x.dat": {"md5": "bbb", "size": 2}, "a.dat": {"md5": "aaa", "size": 1}}})");
    // In the flat layout the files sit at the top level, and the version is an entry whose md5
    // field holds the version string.
    VersionManifest flat = Parse(R"({"version": {"md5": "1_0_2", "size": 0},
        "b/x.dat": {"md5": "bbb", "size": 2}, "a.dat": {"md5": "aaa", "size": 1}})");
    // The listed layout has no "version" entry, so it gives an empty version.
    EXPECT_EQ(ManifestVersion(listed), "");
    EXPECT_EQ(ManifestVersion(flat), "1_0_2");
    flat.erase("version");
    EXPECT_EQ(listed, flat);
    // The keys sort byte-wise, so "a.dat" comes before "b/x.dat".
    EXPECT_EQ(listed.begin()->first, "a.dat");  // byte-wise order
}

TEST(ManifestTest, SizesAreSixtyFourBit) {
    // 3000000000 is above the signed 32-bit maximum of 2147483647, so the size must survive
    // parsing, writing and reading as 64-bit.
    VersionManifest m = Parse(R"({"list": {"big.pak": {"md5": "x", "size": 3000000000}}})");
    EXPECT_EQ(m["big.pak"].size, 3000000000LL);
    test::TempDir tmp;
    ASSERT_TRUE(WriteManifestFile(tmp / "m.txt", m, "1_0_0"));
    // The written text is matched literally, including the " : " spacing the writer puts out.
    EXPECT_NE(tmp.Read("m.txt").find("\"size\" : 3000000000"), std::string::npos);
    VersionManifest back;
    std::string error;
    ASSERT_TRUE(ReadManifestFile(tmp / "m.txt", back, error));
    EXPECT_EQ(back, m);
    EXPECT_EQ(ReadVersionString(tmp / "m.txt", "none"), "1_0_0");
}

TEST(ManifestTest, WrongTypesNeverThrow) {
    // Wrong-typed fields fall back to an empty md5 and a size of 0. Entries that are not objects
    // ("not-an-object" and "array") are dropped, so 5 of the 7 names remain.
    VersionManifest m = Parse(R"({"list": {
        "str-size": {"md5": "a", "size": "12"},
        "huge-size": {"md5": "b", "size": 1e30},
        "frac-size": {"md5": "c", "size": 1.5},
        "obj-md5": {"md5": {"x": 1}, "size": 4},
        "no-fields": {},
        "not-an-object": "text",
        "array": [1, 2]}})");
    EXPECT_EQ(m.size(), 5u);
    EXPECT_EQ(m["str-size"], (ManifestEntry{"a", 0}));
    EXPECT_EQ(m["huge-size"], (ManifestEntry{"b", 0}));
    EXPECT_EQ(m["frac-size"].size, 0);
    EXPECT_EQ(m["obj-md5"], (ManifestEntry{"", 4}));
    EXPECT_EQ(m["no-fields"], (ManifestEntry{"", 0}));
    EXPECT_EQ(m.count("not-an-object"), 0u);

    // A top level that is not an object, or a "list" that is not an object, parses without error
    // into an empty manifest.
    for (const char* odd : {"[]", "5", "\"text\"", R"({"list": 7})", R"({"list": [1]})"}) {
        VersionManifest out;
        std::string error;
        EXPECT_TRUE(ParseManifest(odd, out, error)) << odd;
        EXPECT_TRUE(out.empty()) << odd;
    }
}

// In either layout, one negative size fails the whole parse. The error quotes the offending name,
// and the output is emptied even though it held an entry before.
TEST(ManifestTest, NegativeSizeMakesTheManifestUnreadable) {
    for (const char* text : {R"({"list": {"a b.dat": {"md5": "c", "size": -5}}})",
                             R"({"version": "1_0_2", "a b.dat": {"md5": "c", "size": -1}})"}) {
        VersionManifest m = {{"old", {"x", 1}}};
        std::string error;
        EXPECT_FALSE(ParseManifest(text, m, error)) << text;
        EXPECT_NE(error.find("\"a b.dat\""), std::string::npos) << error;
        EXPECT_TRUE(m.empty());
    }
}

// A failed read empties the output, and empty text counts as a parse failure.
TEST(ManifestTest, ReadFailures) {
    test::TempDir tmp;
    VersionManifest m = {{"old", {"x", 1}}};
    std::string error;
    EXPECT_FALSE(ReadManifestFile(tmp / "missing", m, error));
    EXPECT_TRUE(m.empty());
    tmp.Write("bad.txt", "{not json");
    m = {{"old", {"x", 1}}};
    EXPECT_FALSE(ReadManifestFile(tmp / "bad.txt", m, error));
    EXPECT_TRUE(m.empty());
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(ParseManifest("", m, error));
}

// A version given as a string or as an object's md5 is returned. An object with no md5 gives "". A
// number, a missing key, unparseable text or a missing file gives the fallback.
TEST(ManifestTest, ReadVersionStringForms) {
    test::TempDir tmp;
    struct Case {
        std::string content, expected;
    } cases[] = {
        {R"({"version": "1_2_3", "list": {}})", "1_2_3"},
        {R"({"version": {"md5": "4_5_6", "size": 0}})", "4_5_6"},
        {R"({"version": {"size": 0}})", ""},
        {R"({"version": 12})", "default"},
        {R"({"list": {}})", "default"},
        {"garbage", "default"},
    };
    for (const auto& c : cases) {
        tmp.Write("v.txt", c.content);
        EXPECT_EQ(ReadVersionString(tmp / "v.txt", "default"), c.expected) << c.content;
    }
    EXPECT_EQ(ReadVersionString(tmp / "missing", "1.0.0"), "1.0.0");
}

// Only md5s are compared: "resized" keeps its md5, so it is not updated despite the size change.
// The "version" entry is skipped, update is replaced (dropping "leftover"), stale names are
// appended after "kept", and local is cut down to the names remote lacks.
TEST(ManifestTest, DiffManifests) {
    const VersionManifest remote = {{"same", {"m1", 10}},
                                    {"changed", {"new", 5}},
                                    {"added", {"m3", 7}},
                                    {"resized", {"m4", 99}},
                                    {"version", {"1_0_2", 0}}};
    VersionManifest local = {{"same", {"m1", 10}},
                             {"changed", {"old", 5}},
                             {"resized", {"m4", 1}},
                             {"gone", {"m5", 3}},
                             {"version", {"1_0_1", 0}}};
    VersionManifest update = {{"leftover", {}}};
    std::vector<std::string> stale = {"kept"};
    DiffManifests(local, remote, update, stale);
    EXPECT_EQ(update, (VersionManifest{{"added", {"m3", 7}}, {"changed", {"new", 5}}}));
    EXPECT_EQ(stale, (std::vector<std::string>{"kept", "gone"}));
    EXPECT_EQ(local, (VersionManifest{{"gone", {"m5", 3}}}));

    VersionManifest empty;
    stale.clear();
    // With nothing local, every remote entry except "version" is to be updated: 4 of the 5.
    DiffManifests(empty, remote, update, stale);
    EXPECT_EQ(update.size(), 4u);
    EXPECT_EQ(update.count("version"), 0u);
    EXPECT_TRUE(stale.empty());

    // Identical manifests leave both outputs empty, so the update from the previous call is
    // cleared.
    VersionManifest equal = remote;
    DiffManifests(equal, remote, update, stale);
    EXPECT_TRUE(update.empty());
    EXPECT_TRUE(stale.empty());
}

// Refused names are those that are absolute, step up with "..", hold a backslash or a NUL, are
// empty, or contain an empty or "." segment (including a trailing slash). Dots inside a segment,
// as in "..a", are allowed.
TEST(NamesTest, SafeRelativeNames) {
    struct Case {
        std::string name;
        bool safe;
    } cases[] = {
        {"a.dat", true},        {"Data/Managed/x.dll", true},
        {"..a/b..", true},      {"../x", false},
        {"/etc/passwd", false}, {"a/../../b", false},
        {"a\\b", false},        {"", false},
        {"a//b", false},        {"./a", false},
        {"a/.", false},         {"a/", false},
        {"..", false},          {std::string("a\0b", 3), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsSafeRelativeName(c.name), c.safe) << c.name;
}

// Only the package's files are listed, each with the md5 of its content and its byte length.
// "unrelated.txt" is left out.
TEST(GeneratorTest, MakeVersionListsThePackage) {
    test::TempDir tmp;
    tmp.Write(kLauncherExecutableName, "exe");
    tmp.Write("resources.zip", "zip");
    tmp.Write("LomaB.ttf", "font");
    tmp.Write("cef/locales/en.pak", "pak");
    tmp.Write("cef/libcef.so", "so");
    tmp.Write("unrelated.txt", "not in the package");
    ASSERT_TRUE(MakeVersion(tmp.path(), "1_2_3"));

    VersionManifest m;
    std::string error;
    ASSERT_TRUE(ReadManifestFile(tmp / "launcher_version_map.txt", m, error)) << error;
    VersionManifest expected = {
        {kLauncherExecutableName, {util::Md5HexOfBytes("exe"), 3}},
        {"resources.zip", {util::Md5HexOfBytes("zip"), 3}},
        {"LomaB.ttf", {util::Md5HexOfBytes("font"), 4}},
        {"cef/libcef.so", {util::Md5HexOfBytes("so"), 2}},
        {"cef/locales/en.pak", {util::Md5HexOfBytes("pak"), 3}},
    };
    EXPECT_EQ(m, expected);
    EXPECT_EQ(ReadVersionString(tmp / "launcher_version_map.txt", ""), "1_2_3");

    // An empty version string is written as "1.0.0".
    ASSERT_TRUE(MakeVersion(tmp.path(), ""));
    EXPECT_EQ(ReadVersionString(tmp / "launcher_version_map.txt", ""), "1.0.0");
}

}  // namespace
}  // namespace vh::manifest
