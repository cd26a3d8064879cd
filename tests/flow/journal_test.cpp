/*
 * Tests the apply journal, a record holding a version, a manifest MD5 and the list of files
 * already applied. Reconciling it against the disk trims the update list, keeps or deletes the
 * journal, and reports whether the journal's key matched. Missing or damaged journals leave the
 * update list as it was. Saving refuses version texts that carry path steps.
 */
#include "flow/journal.h"

#include <gtest/gtest.h>

#include "manifest/documents.h"
#include "platform/files.h"
#include "tests/support/temp_dir.h"
#include "util/md5.h"

namespace vh::flow {
namespace {

// The key of the update in progress: a version and a 32-hex-digit manifest MD5.
const JournalKey kKey{"1_0_2", "0123456789abcdef0123456789abcdef"};

// Four files of a remote manifest, with their content.
struct Remote {
    // The MD5 and size of each content text make up the remote manifest entries.
    std::map<std::string, std::string> content = {
        {"a", "A2"}, {"b", "B2"}, {"c", "C2"}, {"d", "D2"}};
    manifest::VersionManifest Manifest() const {
        manifest::VersionManifest m;
        for (const auto& [name, bytes] : content)
            m[name] = {util::Md5HexOfBytes(bytes), int64_t(bytes.size())};
        return m;
    }
};

// Each case journals a, c, a name absent from the manifest, and "../x".
TEST(JournalTest, JournalledFilesCountOnlyWhenTheDiskHoldsThem) {
    test::TempDir tmp;
    const Remote remote;
    const std::string journal = tmp / "apply_list.txt";
    tmp.Write("game/a", "A2");       // journalled and in place
    tmp.Write("game/c", "damaged");  // journalled, damaged since
    tmp.Write("game/b", "B2");       // in place, yet not journalled (moved after the last write)
    struct Case {
        const char* what;
        JournalKey journalled;
        bool same;
    } cases[] = {
        {"same manifest", kKey, true},
        {"same version, another manifest", {"1_0_2", "ffffffffffffffffffffffffffffffff"}, false},
        {"another version", {"1_0_1", kKey.manifestMd5}, false},
    };
    // In every case a leaves the update list and c stays, while b and d are kept and the unlisted
    // or unsafe names never enter. Only the return value, whether the journal survives, and
    // whether it loads back follow whether the key matched.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(manifest::WriteApplyList(journal, c.journalled.version,
                                             {"a", "c", "not-listed", "../x"},
                                             c.journalled.manifestMd5));
        manifest::VersionManifest update = remote.Manifest();
        // After reconciling, c is back in the list: a journalled file whose disk content no longer
        // matches is taken from the remote manifest again.
        update.erase("c");  // the local manifest still claims the old c
        EXPECT_EQ(ReconcileJournalledFiles(journal, kKey, tmp / "game", remote.Manifest(), update),
                  c.same);
        EXPECT_EQ(update.count("a"), 0u);
        EXPECT_EQ(update.count("c"), 1u);
        EXPECT_TRUE(update.count("b") && update.count("d"));
        EXPECT_EQ(update.count("not-listed") + update.count("../x"), 0u);
        EXPECT_EQ(platform::PathExists(journal), c.same);
        EXPECT_EQ(LoadApplyRecord(journal, kKey).fileList.empty(), !c.same);
    }
    manifest::VersionManifest update = remote.Manifest();
    // Compares disk content to the manifest with no journal involved: a and b match, c is damaged
    // and d is missing, which leaves 2.
    DropFilesAlreadyInPlace(tmp / "game", update);
    EXPECT_EQ(update.size(), 2u);  // a and b are in place

    // Missing or damaged journals change nothing.
    update = remote.Manifest();
    platform::RemoveFile(journal);
    EXPECT_FALSE(ReconcileJournalledFiles(journal, kKey, tmp / "game", remote.Manifest(), update));
    tmp.Write("apply_list.txt", "{");
    EXPECT_FALSE(ReconcileJournalledFiles(journal, kKey, tmp / "game", remote.Manifest(), update));
    // Both failed reconciles left the full remote manifest untouched.
    EXPECT_EQ(update, remote.Manifest());
    EXPECT_TRUE(LoadApplyRecord(journal, kKey).fileList.empty());
}

// A version text with path steps makes saving report true while writing nothing. A plain version
// loads back only under the same manifest MD5.
TEST(JournalTest, SavesOnlyPlainVersionTexts) {
    test::TempDir tmp;
    std::string journal = tmp / "apply_list.txt";
    EXPECT_TRUE(SaveApplyRecord(journal, {{"1_0_9/../../x", "m"}, {"a"}}));
    EXPECT_FALSE(platform::PathExists(journal));
    EXPECT_TRUE(SaveApplyRecord(journal, {{"1_0_9", "m"}, {"a"}}));
    EXPECT_EQ(LoadApplyRecord(journal, {"1_0_9", "m"}).fileList, std::vector<std::string>{"a"});
    EXPECT_TRUE(LoadApplyRecord(journal, {"1_0_9", "n"}).fileList.empty());
}

}  // namespace
}  // namespace vh::flow
