/*
 * Checks the launcher's command line three ways. A table of argument vectors is compared with the
 * mode, arguments, language and text-render options that ParseCommandLine yields. A table of path
 * strings is compared with ResolveCommandLinePath. A run of the built executable in make_version
 * mode checks the manifest it writes. That last test copies the binary into a temporary folder,
 * runs it from a second temporary folder and parses the manifest it writes.
 */
#include <gtest/gtest.h>

#include "app/command_line.h"
#include "manifest/generator.h"
#include "manifest/manifest.h"
#include "platform/files.h"
#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"
#include "util/file_io.h"
#include "util/md5.h"

namespace vh::app {
namespace {

TEST(CommandLineTest, DispatchTable) {
    // A 32-character language code that set_language rejects; its case expects neither option to
    // be set.
    const std::string longCode(32, 'x');
    // replace takes three or four values and pads a missing fourth with an empty string. Any other
    // count, or a differently cased word, falls back to Normal with no arguments. make_version
    // takes exactly one value and set_language one or two. An empty language with a render value
    // sets only the render option. --help, -h and --version must stand alone.
    struct Case {
        std::vector<std::string> argv;
        LaunchMode mode;
        std::vector<std::string> arguments;
        std::string language;  // empty: no override
        std::string render;    // empty: no render option
    } cases[] = {
        {{"launcher"}, LaunchMode::Normal, {}, "", ""},
        {{"launcher", "replace", "a", "b", "c"}, LaunchMode::Replace, {"a", "b", "c", ""}, "", ""},
        {{"launcher", "replace", "", "", ""}, LaunchMode::Replace, {"", "", "", ""}, "", ""},
        {{"launcher", "replace", "a", "b", "c", "4242"},
         LaunchMode::Replace,
         {"a", "b", "c", "4242"},
         "",
         ""},
        {{"launcher", "replace", "a", "b", "c", "1", "2"}, LaunchMode::Normal, {}, "", ""},
        {{"launcher", "replace", "a", "b"}, LaunchMode::Normal, {}, "", ""},
        {{"launcher", "Replace", "a", "b", "c"}, LaunchMode::Normal, {}, "", ""},
        {{"launcher", "other", "a", "b", "c"}, LaunchMode::Normal, {}, "", ""},
        {{"launcher", "make_version", "1_2_3"}, LaunchMode::MakeVersion, {"1_2_3"}, "", ""},
        {{"launcher", "make_version", "1", "2"}, LaunchMode::Normal, {}, "", ""},
        {{"launcher", "make_version"}, LaunchMode::Normal, {}, "", ""},
        {{"launcher", "set_language", "fr"}, LaunchMode::Normal, {}, "fr", ""},
        {{"launcher", "set_language", "", "taa"}, LaunchMode::Normal, {}, "", "taa"},
        {{"launcher", "set_language", "fr", "x"}, LaunchMode::Normal, {}, "fr", "x"},
        {{"launcher", "set_language", longCode}, LaunchMode::Normal, {}, "", ""},
        {{"launcher", "set_language", "fr", "x", "y"}, LaunchMode::Normal, {}, "", ""},
        {{"launcher", "headless", "--play"}, LaunchMode::Headless, {"--play"}, "", ""},
        {{"launcher", "--help"}, LaunchMode::Help, {}, "", ""},
        {{"launcher", "-h"}, LaunchMode::Help, {}, "", ""},
        {{"launcher", "--version"}, LaunchMode::Version, {}, "", ""},
        {{"launcher", "--help", "x"}, LaunchMode::Normal, {}, "", ""},
    };
    for (const auto& c : cases) {
        std::string label;
        for (const auto& a : c.argv)
            label += "[" + a.substr(0, 8) + "]";
        LaunchCommand command = ParseCommandLine(c.argv);
        EXPECT_EQ(command.mode, c.mode) << label;
        EXPECT_EQ(command.arguments, c.arguments) << label;
        EXPECT_EQ(command.options.hasLanguageOverride, !c.language.empty()) << label;
        EXPECT_EQ(command.options.languageOverride, c.language) << label;
        EXPECT_EQ(command.options.hasTextRenderOption, !c.render.empty()) << label;
        EXPECT_EQ(command.options.textRenderOption, c.render) << label;
    }
}

TEST(CommandLineTest, PathsAreResolvedAgainstTheStartFolderAndNormalised) {
    // A relative path joins the start folder, and an absolute one replaces it. Repeated slashes,
    // "." segments and trailing slashes are removed, but ".." is kept as it stands. Spaces, "#",
    // "%20" and non-ASCII letters pass unchanged, and the root stays "/" rather than becoming
    // empty.
    struct Case {
        const char* start;
        const char* path;
        const char* expected;
    } cases[] = {
        {"/home/p", "Varnholt/", "/home/p/Varnholt"},
        {"/home/p/", "./a//b/./c//", "/home/p/a/b/c"},
        {"/home/p", "/abs//Game #1/", "/abs/Game #1"},
        {"/home/p", "../Spiele/Värnholt %20", "/home/p/../Spiele/Värnholt %20"},
        {"/", ".", "/"},
        {"/home/p", "/", "/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ResolveCommandLinePath(c.start, c.path), c.expected) << c.start << " " << c.path;
}

// The real executable, copied into a scratch launcher folder, run from elsewhere: the manifest
// lands in its own folder and lists itself.
TEST(CommandLineTest, MakeVersionWritesTheManifestBesideTheExecutable) {
    test::TempDir folder, elsewhere;
    std::string source;
    // The bytes of the real launcher binary become both the copied executable and the expected
    // checksum and size.
    ASSERT_TRUE(util::ReadWholeFile(VH_LAUNCHER_BINARY, source));
    std::string exe = folder.Write(manifest::kLauncherExecutableName, source);
    // The written copy has to be marked executable before RunProcess can start it.
    ASSERT_TRUE(platform::SetExecutable(exe, true));
    folder.Write("SourceHanSansCNRegular.ttf", "font");
    folder.Write("cef/sub/a.bin", "a");

    // Runs with elsewhere as the working folder, so a manifest written relative to the working
    // folder would show up there.
    auto result = test::RunProcess({exe, "make_version", "1_2_3"}, elsewhere.path());
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_FALSE(platform::PathExists(elsewhere / "launcher_version_map.txt"));

    std::string text = folder.Read("launcher_version_map.txt");
    // Nested entries must be listed with forward slashes only.
    EXPECT_EQ(text.find('\\'), std::string::npos);
    manifest::VersionManifest m;
    std::string error;
    ASSERT_TRUE(manifest::ParseManifest(text, m, error));
    // Three entries: the executable, the font and the nested file, with no entries for the folders
    // cef and cef/sub.
    EXPECT_EQ(m.size(), 3u);
    EXPECT_EQ(m[manifest::kLauncherExecutableName].md5, util::Md5HexOfBytes(source));
    EXPECT_EQ(m[manifest::kLauncherExecutableName].size, static_cast<int64_t>(source.size()));
    EXPECT_EQ(m["SourceHanSansCNRegular.ttf"].md5, util::Md5HexOfBytes("font"));
    EXPECT_EQ(m["cef/sub/a.bin"].md5, util::Md5HexOfBytes("a"));
    // The version given on the command line must be readable back from the written manifest.
    EXPECT_EQ(manifest::ReadVersionString(folder / "launcher_version_map.txt", ""), "1_2_3");
}

}  // namespace
}  // namespace vh::app
