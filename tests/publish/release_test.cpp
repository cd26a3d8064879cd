/*
 * Publishes generated game versions with PublishRelease, and a launcher package with
 * PublishLauncherRelease. The output is checked with md5sum, find and the launcher's two patch
 * appliers rather than with the publisher's own code. ReleaseRequest is filled in order: the game
 * folder, its version, the previous (folder, version) pairs, the output root and the job count,
 * plus a patch size limit in one test. The patch maker is passed in, so a failing one can be
 * injected. A release root holds the game files, version_map.txt and patchs/<previous>/ folders
 * with patch_list.txt and one .patch per listed file.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "manifest/generator.h"
#include "patch/apply.h"
#include "platform/files.h"
#include "tests/publish/game_fixture.h"
#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"
#include "tools/publish/content_root.h"
#include "util/file_io.h"

namespace vh::publish {
namespace {

std::string ReadAll(const std::string& path) {
    std::string bytes;
    // EXPECT rather than ASSERT, so a read failure returns empty bytes and the comparison that
    // follows fails with the path shown.
    EXPECT_TRUE(util::ReadWholeFile(path, bytes)) << path;
    return bytes;
}

// Every file below `folder`, by relative name, as find(1) lists them.
std::vector<std::string> FindFiles(const std::string& folder) {
    test::ProcessResult result =
        test::RunProcess({"/usr/bin/find", ".", "-type", "f", "-printf", "%P\\n"}, folder);
    std::vector<std::string> names;
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);)
        names.push_back(line);
    std::sort(names.begin(), names.end());
    return names;
}

std::string Md5sum(const std::string& path) {
    test::ProcessResult result = test::RunProcess({"/usr/bin/md5sum", path});
    // md5sum's line starts with the 32-character hex digest.
    return result.output.substr(0, 32);
}

manifest::VersionManifest ReadManifest(const std::string& path) {
    manifest::VersionManifest files;
    std::string error;
    EXPECT_TRUE(manifest::ReadManifestFile(path, files, error)) << path << ": " << error;
    return files;
}

// Version 3 published with patches from versions 1 and 2, checked without the publisher's code:
// md5sum and find for the files, and the launcher's two appliers for every patch.
TEST(ReleaseTest, PublishesFilesManifestAndPatchesThatApply) {
    test::TempDir tmp;
    for (int v : {1, 2, 3})
        test::WriteGameVersion(tmp / ("v" + std::to_string(v)), v);
    ReleaseRequest request{
        tmp / "v3", "1_0_3", {{tmp / "v1", "1_0_1"}, {tmp / "v2", "1_0_2"}}, tmp / "out/root", 3};
    Progress quiet(nullptr);
    ReleaseResult result;
    ASSERT_TRUE(PublishRelease(request, MakePatchFile, quiet, result)) << result.error;
    const std::string root = tmp / "out/root";

    manifest::VersionManifest published = ReadManifest(root + "/version_map.txt");
    EXPECT_EQ(manifest::ReadVersionString(root + "/version_map.txt", ""), "1_0_3");
    EXPECT_EQ(published, result.files);
    std::vector<std::string> gameFiles = FindFiles(tmp / "v3");
    // Equal counts rule out extra manifest entries; the loop then checks each file's md5, size and
    // copied bytes.
    ASSERT_EQ(published.size(), gameFiles.size());
    for (const auto& name : gameFiles) {
        ASSERT_TRUE(published.count(name)) << name;
        EXPECT_EQ(published[name].md5, Md5sum(tmp / ("v3/" + name))) << name;
        EXPECT_EQ(published[name].size, *platform::FileSize(tmp / ("v3/" + name))) << name;
        EXPECT_EQ(ReadAll(root + "/" + name), ReadAll(tmp / ("v3/" + name))) << name;
    }

    std::vector<std::string> expected = gameFiles;
    expected.push_back("version_map.txt");
    for (const auto& [previous, folder] : {std::pair{"1_0_1", "v1"}, std::pair{"1_0_2", "v2"}}) {
        const std::string patchFolder = root + "/patchs/" + previous + "/";
        manifest::VersionManifest patches = ReadManifest(patchFolder + "patch_list.txt");
        EXPECT_EQ(result.patchLists[previous], patches);
        expected.push_back("patchs/" + std::string(previous) + "/patch_list.txt");
        // Edited in place or by insertion: a patch. Rebuilt from scratch: the patch would not
        // be smaller, so none. Unchanged or new: nothing to patch from.
        for (const char* name :
             {"TALO", "TALO_Data/data.unity3d", "TALO_Data/Managed/Assembly-CSharp.dll"}) {
            EXPECT_TRUE(patches.count(name)) << previous << " " << name;
        }
        for (const char* name : {"TALO_Data/level0", "readme.txt", "TALO_Data/level1"}) {
            EXPECT_FALSE(patches.count(name)) << previous << " " << name;
        }
        for (const auto& [name, entry] : patches) {
            const std::string patchFile = patchFolder + name + ".patch";
            expected.push_back("patchs/" + std::string(previous) + "/" + name + ".patch");
            EXPECT_EQ(entry.md5, Md5sum(patchFile)) << name;
            EXPECT_EQ(entry.size, *platform::FileSize(patchFile)) << name;
            // A patch is only kept when it is smaller than the file it rebuilds.
            EXPECT_LT(entry.size, published[name].size) << name;

            const std::string oldFile = tmp / (std::string(folder) + "/" + name);
            int32_t detail = 0;
            // Each patch must rebuild the new file from the old version's file with the streaming
            // applier and also with the in-memory one.
            ASSERT_EQ(patch::ApplyPatchFile(oldFile, tmp / "streamed", patchFile, detail), 0)
                << previous << " " << name << " detail " << detail;
            EXPECT_EQ(Md5sum(tmp / "streamed"), published[name].md5) << previous << " " << name;
            ASSERT_EQ(patch::ApplyPatchInMemory(oldFile, tmp / "in_memory", patchFile), 0)
                << previous << " " << name;
            EXPECT_EQ(Md5sum(tmp / "in_memory"), published[name].md5) << previous << " " << name;
        }
    }

    // Nothing else is in the root, and the staging folder is gone.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FindFiles(root), expected);
    // Publishing stages in root.partial next to the root and removes it on success.
    EXPECT_FALSE(platform::PathExists(tmp / "out/root.partial"));
}

TEST(ReleaseTest, NoPatchAtOrAboveTheSizeLimit) {
    test::TempDir tmp;
    test::WriteGameVersion(tmp / "v1", 1);
    test::WriteGameVersion(tmp / "v2", 2);
    // The executable (600 KiB) and the data file (~1.2 MB) reach the limit; the 300 KiB library
    // and the 120 KiB resource file with blanks in its name stay below it.
    ReleaseRequest request{tmp / "v2",   "1_0_2", {{tmp / "v1", "1_0_1"}},
                           tmp / "root", 2,       600 * 1024};
    Progress quiet(nullptr);
    ReleaseResult result;
    ASSERT_TRUE(PublishRelease(request, MakePatchFile, quiet, result)) << result.error;
    // The patch list is ordered by name, so "Managed" comes before "unity default resources" ('M'
    // sorts before 'u').
    std::vector<std::string> patched;
    for (const auto& [name, entry] : result.patchLists["1_0_1"])
        patched.push_back(name);
    EXPECT_EQ(patched, (std::vector<std::string>{"TALO_Data/Managed/Assembly-CSharp.dll",
                                                 "TALO_Data/unity default resources"}));
}

TEST(ReleaseTest, RefusesBadInputAndLeavesNoRoot) {
    test::TempDir tmp;
    test::WriteGameVersion(tmp / "v1", 1);
    test::WriteGameVersion(tmp / "v2", 2);
    tmp.Write("busy/file", "x");
    tmp.Write("reserved/patchs/readme", "x");
    // The injected patch maker fails every file with a fixed message, which the release error must
    // carry after "from 1_0_1: ".
    auto failingPatch = [](const std::string&, const std::string&, const std::string&,
                           std::string& error) {
        error = "old file gone";
        return false;
    };
    struct Case {
        ReleaseRequest request;
        std::string error;
        // The cases cover a missing game folder, bad or path-like versions, a previous version
        // equal to the new one, a missing previous folder, a non-empty output, an output inside
        // the game folder, a game folder already holding "patchs", and a failing patch maker.
        bool failPatches = false;
    } cases[] = {
        {{tmp / "missing", "1_0_2", {}, tmp / "root"}, "no such folder"},
        {{tmp / "v2", "1_0", {}, tmp / "root"}, "not three numbers"},
        {{tmp / "v2", "../1_0_2", {}, tmp / "root"}, "not three numbers"},
        {{tmp / "v2", "1_0_2", {{tmp / "v1", "1.0.1"}}, tmp / "root"}, "not three numbers"},
        {{tmp / "v2", "1_0_2", {{tmp / "v1", "1_0_2"}}, tmp / "root"}, "given twice"},
        {{tmp / "v2", "1_0_2", {{tmp / "missing", "1_0_1"}}, tmp / "root"}, "no such folder"},
        {{tmp / "v2", "1_0_2", {}, tmp / "busy"}, "not empty"},
        {{tmp / "v2", "1_0_2", {}, tmp / "v2/root"}, "must not contain"},
        {{tmp / "reserved", "1_0_2", {}, tmp / "root"}, "patchs"},
        {{tmp / "v2", "1_0_2", {{tmp / "v1", "1_0_1"}}, tmp / "root"},
         "from 1_0_1: old file gone",
         true},
    };
    Progress quiet(nullptr);
    for (const auto& c : cases) {
        ReleaseResult result;
        bool ok = c.failPatches ? PublishRelease(c.request, failingPatch, quiet, result)
                                : PublishRelease(c.request, MakePatchFile, quiet, result);
        EXPECT_FALSE(ok) << c.error;
        EXPECT_NE(result.error.find(c.error), std::string::npos) << result.error;
        // Whatever the failure, neither the root nor its staging folder may remain.
        EXPECT_FALSE(platform::PathExists(tmp / "root")) << c.error;
        EXPECT_FALSE(platform::PathExists(tmp / "root.partial")) << c.error;
    }
    // Refusing the non-empty output must leave its contents alone.
    EXPECT_EQ(tmp.Read("busy/file"), "x");
}

TEST(LauncherReleaseTest, PublishesThePackageOnly) {
    test::TempDir tmp;
    std::string exe = manifest::kLauncherExecutableName;
    tmp.Write("launcher/" + exe, test::RandomBytes(5000, 1));
    tmp.Write("launcher/resources.zip", test::RandomBytes(3000, 2));
    tmp.Write("launcher/LomaN.ttf", test::RandomBytes(1000, 3));
    tmp.Write("launcher/cef/locales/en.pak", "en");
    tmp.Write("launcher/save/setting.json", "{}");  // the player's state, not the package
    // Only the executable, resources.zip, LomaN.ttf and the cef tree are expected; notes.txt is
    // left out as well as the save folder.
    tmp.Write("launcher/notes.txt", "not part of the package");

    // Launcher versions are dotted, unlike the underscore triples of game releases.
    LauncherReleaseRequest request{tmp / "launcher", "1.0.1", tmp / "root", 2};
    Progress quiet(nullptr);
    manifest::VersionManifest files;
    std::string error;
    ASSERT_TRUE(PublishLauncherRelease(request, quiet, files, error)) << error;
    EXPECT_EQ(manifest::ReadVersionString(tmp / "root/launcher_version_map.txt", ""), "1.0.1");
    EXPECT_EQ(ReadManifest(tmp / "root/launcher_version_map.txt"), files);
    std::vector<std::string> names = {exe, "LomaN.ttf", "cef/locales/en.pak", "resources.zip"};
    std::sort(names.begin(), names.end());
    std::vector<std::string> listed;
    for (const auto& [name, entry] : files) {
        listed.push_back(name);
        EXPECT_EQ(entry.md5, Md5sum(tmp / ("launcher/" + name))) << name;
    }
    EXPECT_EQ(listed, names);
    names.push_back("launcher_version_map.txt");
    std::sort(names.begin(), names.end());
    // The root holds the package files and launcher_version_map.txt, nothing else.
    EXPECT_EQ(FindFiles(tmp / "root"), names);

    platform::RemoveFile(tmp / ("launcher/" + exe));
    request.outFolder = tmp / "root2";
    // Without its executable the package is refused before any output folder is created.
    EXPECT_FALSE(PublishLauncherRelease(request, quiet, files, error));
    EXPECT_NE(error.find("needs its executable"), std::string::npos) << error;
    EXPECT_FALSE(platform::PathExists(tmp / "root2"));
}

}  // namespace
}  // namespace vh::publish
