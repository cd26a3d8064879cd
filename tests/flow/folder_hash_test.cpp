/*
 * Checks that hashing a list of files into a manifest with four workers gives the same manifest
 * and the same sequence of progress reports as one worker. An unreadable path gets no entry and no
 * report. An empty file gets the MD5 of no bytes and size 0.
 */
#include "flow/folder_hash.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "util/folders.h"
#include "util/md5.h"

namespace vh::flow {
namespace {

TEST(FolderHashTest, ParallelMatchesSequentialIncludingProgress) {
    test::TempDir tmp;
    std::vector<std::string> paths;
    // File i goes to folder d(i % 4), so f5 lands in d1, which the later check reads back; 37
    // files in all.
    for (int i = 0; i < 37; ++i) {
        std::string name = "d" + std::to_string(i % 4) + "/f" + std::to_string(i);
        // Sizes vary widely so that workers finish out of order.
        paths.push_back(tmp.Write(name, test::RandomBytes(size_t(i % 5) * 300000 + size_t(i), i)));
    }
    tmp.Write("empty", "");
    paths.push_back(tmp / "empty");
    // Inserted at index 5, so the missing file sits mid-list: 39 paths, of which 38 are hashed.
    paths.insert(paths.begin() + 5, tmp / "missing-file");  // unreadable: left out, no report

    // Strips the temp folder and its separator, so manifest keys come out relative, such as
    // "d1/f5".
    const size_t prefix = tmp.path().size() + 1;
    manifest::VersionManifest sequential, parallel;
    std::vector<int> sequentialProgress, parallelProgress;
    HashFilesIntoManifest(
        paths, prefix, sequential, [&](int p) { sequentialProgress.push_back(p); }, 1);
    HashFilesIntoManifest(
        paths, prefix, parallel, [&](int p) { parallelProgress.push_back(p); }, 4);

    EXPECT_EQ(parallel, sequential);
    EXPECT_EQ(parallelProgress, sequentialProgress);
    ASSERT_EQ(sequential.size(), 38u);
    EXPECT_EQ(sequential.count("missing-file"), 0u);
    EXPECT_EQ(sequential.at("empty"), (manifest::ManifestEntry{util::Md5HexOfBytes(""), 0}));
    EXPECT_EQ(sequential.at("d1/f5").md5, util::Md5HexOfFile(tmp / "d1/f5"));
    ASSERT_EQ(sequentialProgress.size(), 38u);
    // One report per hashed file, scaled to 90, with all 39 paths in the denominator: the first is
    // int((1 - 38/39) * 90) = int(2.3) = 2.
    EXPECT_EQ(sequentialProgress.front(), int((1.0f - 38.0f / 39.0f) * 90.0f));
    EXPECT_EQ(sequentialProgress.back(), 90);
}

}  // namespace
}  // namespace vh::flow
