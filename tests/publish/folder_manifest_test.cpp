/*
 * Checks folder hashing against md5sum, against itself at different job counts, and on unreadable
 * or refused input. Md5sumOf runs md5sum inside the game folder on relative names and turns its
 * "hash name" lines into a map. The first test writes 40 generated files plus launcher bookkeeping
 * files and compares BuildFolderManifest run with one job and with four. The second checks the
 * error text and that failures leave no result.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"
#include "tools/publish/folder_manifest.h"
#include "util/path.h"

namespace vh::publish {
namespace {

// name -> md5 as md5sum computes it, for the named files below `folder`.
std::map<std::string, std::string> Md5sumOf(const std::string& folder,
                                            const std::vector<std::string>& names) {
    // "--" ends md5sum's options, so a name beginning with '-' is read as a file.
    std::vector<std::string> argv = {"/usr/bin/md5sum", "--"};
    argv.insert(argv.end(), names.begin(), names.end());
    test::ProcessResult result = test::RunProcess(argv, folder);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    std::map<std::string, std::string> sums;
    std::istringstream lines(result.output);
    std::string md5, name;
    // Whitespace splitting works here because none of these generated names contain blanks.
    while (lines >> md5 >> name)
        sums[name] = md5;
    return sums;
}

TEST(FolderManifestTest, ParallelHashingAgreesWithSequentialAndWithMd5sum) {
    test::TempDir tmp;
    std::map<std::string, size_t> written;
    for (int i = 0; i < 40; ++i) {
        std::string name = "d" + std::to_string(i % 4) + "/f" + std::to_string(i) + ".bin";
        // File 0 is empty; the others grow by 37 KiB each, plus i bytes. For example, i = 39 gives
        // 39 * 37888 + 39 = 1477671 bytes. Names spread over d0 to d3 by i % 4.
        size_t size = i == 0 ? 0 : static_cast<size_t>(i) * 37 * 1024 + i;
        tmp.Write("game/" + name, test::RandomBytes(size, i));
        written[name] = size;
    }
    // The launcher's own bookkeeping at the top is not game content; deeper down it is.
    tmp.Write("game/version_map.txt", "{}");
    tmp.Write("game/tmp_version_map.txt", "{}");
    tmp.Write("game/d1/version_map.txt", "kept");
    // Only the nested version_map.txt is expected in the manifest, with the 4 bytes of "kept"; the
    // two top-level files are left out of `written`.
    written["d1/version_map.txt"] = 4;

    Progress quiet(nullptr);
    manifest::VersionManifest sequential, parallel;
    std::string error;
    ASSERT_TRUE(BuildFolderManifest(tmp / "game", 1, quiet, sequential, error)) << error;
    ASSERT_TRUE(BuildFolderManifest(tmp / "game", 4, quiet, parallel, error)) << error;
    // Hashing with four jobs must give exactly the sequential result, not just the same names.
    EXPECT_EQ(parallel, sequential);

    std::vector<std::string> names;
    for (const auto& [name, size] : written)
        names.push_back(name);
    auto sums = Md5sumOf(tmp / "game", names);
    // Equal sizes show the two top-level bookkeeping files were skipped.
    ASSERT_EQ(parallel.size(), written.size());
    for (const auto& [name, size] : written) {
        ASSERT_TRUE(parallel.count(name)) << name;
        EXPECT_EQ(parallel[name].md5, sums[name]) << name;
        EXPECT_EQ(parallel[name].size, static_cast<int64_t>(size)) << name;
    }
}

TEST(FolderManifestTest, ReportsWhatCannotBeRead) {
    test::TempDir tmp;
    Progress quiet(nullptr);
    manifest::VersionManifest files;
    std::string error;

    EXPECT_FALSE(BuildFolderManifest(tmp / "missing", 2, quiet, files, error));
    EXPECT_NE(error.find("no such folder"), std::string::npos) << error;

    tmp.Write("game/a.dat", "a");
    // Names are given explicitly here; one exists and one does not.
    EXPECT_FALSE(HashFolderFiles(tmp / "game", {"a.dat", "gone.dat"}, 2, quiet, files, error));
    EXPECT_NE(error.find("gone.dat: cannot read"), std::string::npos) << error;
    // Even though a.dat could be read, a failure leaves no partial manifest.
    EXPECT_TRUE(files.empty());

    // A name the launcher would refuse to write is refused here, before anything is published.
    tmp.Write("game/bad\\name.dat", "x");
    EXPECT_FALSE(BuildFolderManifest(tmp / "game", 2, quiet, files, error));
    // The error must name the offending file.
    EXPECT_NE(error.find("bad\\name.dat"), std::string::npos) << error;
}

}  // namespace
}  // namespace vh::publish
