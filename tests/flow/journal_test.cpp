#include "flow/journal.h"

#include <gtest/gtest.h>

#include "manifest/documents.h"
#include "platform/files.h"
#include "tests/support/temp_dir.h"

namespace vh::flow {
namespace {

manifest::VersionManifest FourFiles() {
    return {{"a", {"1", 1}}, {"b", {"2", 2}}, {"c", {"3", 3}}, {"d", {"4", 4}}};
}

TEST(JournalTest, SameVersionDropsAppliedFilesFromTheUpdate) {
    test::TempDir tmp;
    std::string journal = tmp / "apply_list.txt";
    ASSERT_TRUE(manifest::WriteApplyList(journal, "1_0_2", {"a", "c", "not-in-update"}));
    auto update = FourFiles();
    DropJournalledFiles(journal, "1_0_2", update);
    EXPECT_EQ(update.size(), 2u);
    EXPECT_TRUE(update.count("b") && update.count("d"));
    EXPECT_TRUE(platform::PathExists(journal));

    ApplyRecord record = LoadApplyRecord(journal, "1_0_2");
    EXPECT_EQ(record.fileList, (std::vector<std::string>{"a", "c", "not-in-update"}));
}

TEST(JournalTest, OtherVersionIsIgnoredAndDeleted) {
    test::TempDir tmp;
    std::string journal = tmp / "apply_list.txt";
    ASSERT_TRUE(manifest::WriteApplyList(journal, "1_0_1", {"a", "b"}));
    ApplyRecord record = LoadApplyRecord(journal, "1_0_2");
    EXPECT_EQ(record.version, "1_0_2");
    EXPECT_TRUE(record.fileList.empty());

    auto update = FourFiles();
    DropJournalledFiles(journal, "1_0_2", update);
    EXPECT_EQ(update, FourFiles());
    EXPECT_FALSE(platform::PathExists(journal));

    // Missing or damaged journals change nothing.
    DropJournalledFiles(journal, "1_0_2", update);
    tmp.Write("apply_list.txt", "{");
    DropJournalledFiles(journal, "1_0_2", update);
    EXPECT_EQ(update, FourFiles());
    EXPECT_TRUE(LoadApplyRecord(journal, "1_0_2").fileList.empty());
}

TEST(JournalTest, SavesOnlyPlainVersionTexts) {
    test::TempDir tmp;
    std::string journal = tmp / "apply_list.txt";
    EXPECT_TRUE(SaveApplyRecord(journal, {"1_0_9/../../x", {"a"}}));
    EXPECT_FALSE(platform::PathExists(journal));
    EXPECT_TRUE(SaveApplyRecord(journal, {"1_0_9", {"a"}}));
    EXPECT_EQ(LoadApplyRecord(journal, "1_0_9").fileList, std::vector<std::string>{"a"});
}

}  // namespace
}  // namespace vh::flow
