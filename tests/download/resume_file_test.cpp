/*
 * Tests the resume-record functions. SplitIntoRanges cuts a file size into consecutive indexed
 * ranges. SaveResume writes them with the md5 as tab-indented JSON beside the target, at
 * "<target>.cfg", and LoadResume reads them back against an md5 and a total size. A record that
 * parses but does not fit (wrong or missing md5, no list, an offset out of bounds or given as
 * text, no partial file) makes LoadResume delete both files, while a missing or unparsable record
 * leaves everything in place.
 */
#include <gtest/gtest.h>

#include "download/resume_file.h"
#include "platform/files.h"
#include "tests/support/temp_dir.h"

namespace vh::download {
namespace {

TEST(SplitIntoRangesTest, Table) {
    constexpr int64_t MiB = 1 << 20;
    // Ranges are 33554432 bytes (32 MiB) each and the last takes the rest: 100 MiB gives three
    // full ranges plus 100663296..104857599, and 3 GiB + 5 gives 96 full ranges plus a five-byte
    // 97th.
    struct Case {
        int64_t size;
        size_t count;
        RangeRecord last;
    } cases[] = {
        {1, 1, {0, 0, 0}},
        {33554432, 1, {0, 0, 33554431}},
        {33554433, 2, {1, 33554432, 33554432}},     // the second range is the single last byte
        {100 * MiB, 4, {3, 100663296, 104857599}},  // the last range covers 4194304 bytes
        {(int64_t{3} << 30) + 5, 97, {96, int64_t{3} << 30, (int64_t{3} << 30) + 4}},
    };
    for (const auto& c : cases) {
        auto ranges = SplitIntoRanges(c.size);
        ASSERT_EQ(ranges.size(), c.count) << c.size;
        EXPECT_EQ(ranges.back(), c.last) << c.size;
        // Ends are inclusive, so each range must begin one past the previous end and the last end
        // plus one must equal the size: no gap, no overlap.
        int64_t next = 0;
        for (size_t i = 0; i < ranges.size(); ++i) {
            EXPECT_EQ(ranges[i].index, static_cast<int32_t>(i));
            EXPECT_EQ(ranges[i].begin, next);
            next = ranges[i].end + 1;
        }
        EXPECT_EQ(next, c.size);
    }
    // A zero size yields no range at all, not one empty range.
    EXPECT_TRUE(SplitIntoRanges(0).empty());
}

TEST(ResumeFileTest, WritesTheDocumentedFormatAndReadsItBack) {
    test::TempDir tmp;
    const std::string target = tmp / "game/data.pak";
    const std::string md5 = "0123456789abcdef0123456789abcdef";
    const std::vector<RangeRecord> ranges = {{0, 1000, 33554431}, {1, 33554432, 33554432}};
    ASSERT_TRUE(SaveResume(target, md5, ranges));  // creates the folder
    EXPECT_EQ(
        tmp.Read("game/data.pak.cfg"),
        "{\n\t\"infoList\" : \n\t[\n"
        "\t\t{\n\t\t\t\"begin\" : 1000,\n\t\t\t\"end\" : 33554431,\n\t\t\t\"index\" : 0\n\t\t},\n"
        "\t\t{\n\t\t\t\"begin\" : 33554432,\n\t\t\t\"end\" : 33554432,\n\t\t\t\"index\" : "
        "1\n\t\t}\n"
        "\t],\n\t\"md5\" : \"0123456789abcdef0123456789abcdef\"\n}");
    // A successful save leaves no .cfg.tmp beside the record.
    EXPECT_FALSE(platform::PathExists(target + ".cfg.tmp"));

    // LoadResume refuses a record whose partial file is missing, so one is written first.
    tmp.Write("game/data.pak", std::string(1000, 'x'));
    std::vector<RangeRecord> loaded;
    // The size 33554433 puts the last end, 33554432, at size - 1, the highest offset allowed.
    ASSERT_TRUE(LoadResume(target, md5, 33554433, loaded));
    EXPECT_EQ(loaded, ranges);
    EXPECT_TRUE(HasResumeFile(target, md5));
    // The record's md5 must match the one asked for.
    EXPECT_FALSE(HasResumeFile(target, "ffffffffffffffffffffffffffffffff"));
}

TEST(ResumeFileTest, SkipsFinishedRangesAndKeepsSizesBeyond32Bits) {
    test::TempDir tmp;
    const std::string target = tmp / "big.bin";
    // A size above 2^32 shows offsets round-trip through the JSON without truncation.
    const int64_t size = (int64_t{5} << 30) + 7;
    tmp.Write("big.bin", "partial");
    const std::vector<RangeRecord> saved = {{0, 33554432, 33554431},  // finished: end < begin
                                            {160, int64_t{5} << 30, size - 1}};
    ASSERT_TRUE(SaveResume(target, "m", saved));
    std::vector<RangeRecord> loaded;
    ASSERT_TRUE(LoadResume(target, "m", size, loaded));
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0], saved[1]);

    // Nothing outstanding: the file stays for its digest check.
    for (const auto& finished :
         {std::vector<RangeRecord>{{0, 10, 9}}, std::vector<RangeRecord>{}}) {
        // A range with end below begin counts as finished. With nothing outstanding, the load
        // still succeeds with an empty list.
        ASSERT_TRUE(SaveResume(target, "m", finished));
        EXPECT_TRUE(LoadResume(target, "m", size, loaded));
        EXPECT_TRUE(loaded.empty());
        EXPECT_TRUE(platform::PathExists(target));
        EXPECT_TRUE(platform::PathExists(target + ".cfg"));
    }
}

TEST(ResumeFileTest, UnusableRecordsDeleteThePartialFile) {
    const std::string md5 = "0123456789abcdef0123456789abcdef";
    struct Case {
        const char* name;
        std::string record;  // written as the .cfg
        bool partialFile;
    } cases[] = {
        {"other md5",
         R"({"md5":"ffffffffffffffffffffffffffffffff","infoList":[{"index":0,"begin":0,"end":9}]})",
         true},
        {"md5 missing", R"({"infoList":[{"index":0,"begin":0,"end":9}]})", true},
        {"no list", R"({"md5":")" + md5 + R"("})", true},
        {"range past the end",
         R"({"md5":")" + md5 + R"(","infoList":[{"index":0,"begin":0,"end":100}]})", true},
        {"text offsets", R"({"md5":")" + md5 + R"(","infoList":[{"index":0,"begin":"0","end":9}]})",
         true},
        {"partial file gone",
         R"({"md5":")" + md5 + R"(","infoList":[{"index":0,"begin":0,"end":9}]})", false},
    };
    for (const auto& c : cases) {
        test::TempDir tmp;
        const std::string target = tmp / "f.bin";
        tmp.Write("f.bin.cfg", c.record);
        if (c.partialFile)
            tmp.Write("f.bin", "12345");
        std::vector<RangeRecord> loaded;
        // Every case is rejected, and both the partial file and the record are removed, so a later
        // run starts over.
        EXPECT_FALSE(LoadResume(target, md5, 10, loaded)) << c.name;
        EXPECT_TRUE(loaded.empty()) << c.name;
        EXPECT_FALSE(platform::PathExists(target)) << c.name;
        EXPECT_FALSE(platform::PathExists(target + ".cfg")) << c.name;
    }
}

TEST(ResumeFileTest, UnreadableRecordsTouchNothing) {
    test::TempDir tmp;
    const std::string target = tmp / "f.bin";
    tmp.Write("f.bin", "12345");
    std::vector<RangeRecord> loaded;
    // A missing record only reports failure; the partial file stays.
    EXPECT_FALSE(LoadResume(target, "m", 10, loaded));  // no record at all
    // Truncated JSON cannot be parsed, so it is neither trusted nor deleted.
    tmp.Write("f.bin.cfg", "{\"md5\": ");
    EXPECT_FALSE(LoadResume(target, "m", 10, loaded));
    EXPECT_FALSE(HasResumeFile(target, "m"));
    EXPECT_TRUE(platform::PathExists(target));
    EXPECT_TRUE(platform::PathExists(target + ".cfg"));
}

}  // namespace
}  // namespace vh::download
