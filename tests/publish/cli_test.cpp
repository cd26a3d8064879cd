/*
 * Runs the publish tool as a child process, at the path in VH_PUBLISH_BINARY, and checks its exit
 * codes, its output and the files it writes. The first test is a table of argument lists, each
 * with an expected exit code and a piece of text the output must contain: 2 for usage errors, 1
 * for input that cannot be read, 0 for help. The second test runs the manifest, release and gate
 * commands in turn on generated game folders. It reads their files back through the manifest
 * readers and compares them with what BuildFolderManifest builds in-process.
 */
#include <gtest/gtest.h>

#include "manifest/documents.h"
#include "manifest/manifest.h"
#include "tests/publish/game_fixture.h"
#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"
#include "tools/publish/folder_manifest.h"
#include "util/signature.h"

namespace vh::publish {
namespace {

// The caller passes only the arguments; `words` is taken by value, so putting the binary's path in
// front leaves the caller's list as it was.
test::ProcessResult Publish(std::vector<std::string> words) {
    words.insert(words.begin(), VH_PUBLISH_BINARY);
    return test::RunProcess(words);
}

TEST(PublishCliTest, ExitCodesAndMessages) {
    test::TempDir tmp;
    test::WriteGameVersion(tmp / "game", 1);
    // Only `game` exists, holding version 1; `missing` and `out` are never created, so `missing`
    // hits the "no such folder" path.
    std::string game = tmp / "game", out = tmp / "out", missing = tmp / "missing";
    // "--help" appears twice to check two pieces of one help text. The launcher-release case fails
    // with 1, not 2: its dotted version is accepted, and the game folder simply lacks the
    // launcher's executable. A game release with a dotted version is a usage error.
    struct Case {
        std::vector<std::string> words;
        int exitCode;
        std::string output;
    } cases[] = {
        {{"--help"}, 0, "launcher-release"},
        {{"--help"}, 0, "2 usage error"},
        {{}, 2, "usage"},
        {{"bogus"}, 2, "unknown command 'bogus'"},
        {{"release", "--help"}, 0, "patch_list.txt"},
        {{"manifest", game}, 2, "expects a folder and a version"},
        {{"manifest", game, "1_0"}, 2, "not a version triple"},
        {{"manifest", missing, "1_0_1"}, 1, "no such folder"},
        {{"release", "--game", game, "--version", "1_0_2"}, 2, "--out is required"},
        {{"release", "--game", game, "--version", "1.0.2", "--out", out}, 2, "not three numbers"},
        {{"release", "--game", game, "--version", "1_0_2", "--out", out, "--previous", game},
         2,
         "DIR:VERSION"},
        {{"release", "--game", game, "--version", "1_0_2", "--out", out, "--jobs", "0"},
         2,
         "--jobs"},
        {{"release", "--game", game, "--version", "1_0_2", "--out", out, "--out", out},
         2,
         "given twice"},
        {{"release", "--game", missing, "--version", "1_0_2", "--out", out}, 1, "no such folder"},
        {{"launcher-release", "--dir", game, "--version", "1.0.1", "--out", out},
         1,
         "needs its executable"},
        {{"gate", "--predlc", "http://127.0.0.1/"}, 2, "--dlc is required"},
        {{"gate", "--dlc"}, 2, "--dlc needs at least one value"},
        {{"gate", "--dlc", "127.0.0.1/game"}, 2, "not an http"},
        {{"gate", "--dlc", "http://127.0.0.1/", "--patch-option", "-1"}, 2, "--patch-option"},
        {{"gate", "--dlc", "http://127.0.0.1/", "--bogus"}, 2, "unknown option --bogus"},
        {{"gate", "--dlc", "http://127.0.0.1/", "--inline-manifest", missing}, 1, "cannot read"},
    };
    for (const auto& c : cases) {
        // `line` joins the words with spaces only so a failure message shows which command ran.
        std::string line;
        for (const auto& word : c.words)
            line += word + " ";
        test::ProcessResult result = Publish(c.words);
        EXPECT_EQ(result.exitCode, c.exitCode) << line << "\n" << result.output;
        // Only a substring is required, so the wording around it can change without breaking the
        // table.
        EXPECT_NE(result.output.find(c.output), std::string::npos) << line << "\n" << result.output;
    }
}

TEST(PublishCliTest, WritesManifestReleaseAndGate) {
    test::TempDir tmp;
    test::WriteGameVersion(tmp / "old", 1);
    test::WriteGameVersion(tmp / "game", 2);

    // The manifest command gets the version triple, while the in-process build below gets a job
    // count of 1; the two results must still be equal.
    test::ProcessResult result =
        Publish({"manifest", tmp / "game", "1_0_2", "--out", tmp / "map.txt", "--quiet"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    manifest::VersionManifest written, expected;
    std::string error;
    ASSERT_TRUE(manifest::ReadManifestFile(tmp / "map.txt", written, error)) << error;
    Progress quiet(nullptr);
    ASSERT_TRUE(BuildFolderManifest(tmp / "game", 1, quiet, expected, error)) << error;
    EXPECT_EQ(written, expected);

    // --previous takes DIR:VERSION, here version 1 in `old`. The release goes into a fresh root
    // with two jobs.
    result = Publish({"release", "--game", tmp / "game", "--version", "1_0_2", "--previous",
                      tmp / "old:1_0_1", "--out", tmp / "root", "--jobs", "2"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    // 15 is the number of files version 2 of the fixture writes. Four of them are edited in place
    // from version 1 and get patches: the executable, the data file, the assembly and the
    // blank-named resource file. level0 is rewritten completely and gets none.
    EXPECT_NE(result.output.find("published 1_0_2: 15 files"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("patches from 1_0_1: 4 files"), std::string::npos)
        << result.output;
    ASSERT_TRUE(manifest::ReadManifestFile(tmp / "root/version_map.txt", written, error));
    // A release adds each file's SHA-256 to what the folder's manifest says.
    for (auto& [name, entry] : written) {
        EXPECT_EQ(entry.sha256, util::Sha256HexOfFile(tmp / "game" + "/" + name)) << name;
        // With the hashes checked and cleared, the next comparison shows every other field matches
        // the folder manifest.
        entry.sha256.clear();
    }
    EXPECT_EQ(written, expected);

    // The addresses are only written into the document and never contacted, so nothing needs to
    // listen on ports 1 and 2.
    result = Publish({"gate", "--dlc", "https://127.0.0.1:1/a/", "https://127.0.0.1:2/a/",
                      "--predlc", "https://127.0.0.1:1/b/", "--out", tmp / "gate.json"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    std::vector<std::string> dlc, preDlc;
    ASSERT_TRUE(manifest::ParseDlcAddresses(tmp.Read("gate.json"), dlc, preDlc, error)) << error;
    // Both lists must come back in the order given on the command line.
    EXPECT_EQ(dlc, (std::vector<std::string>{"https://127.0.0.1:1/a/", "https://127.0.0.1:2/a/"}));
    EXPECT_EQ(preDlc, (std::vector<std::string>{"https://127.0.0.1:1/b/"}));
}

}  // namespace
}  // namespace vh::publish
