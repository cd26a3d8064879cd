/*
 * Tests AdoptPreDownloadedFile, which takes a pre-downloaded file stored under its MD5 in a source
 * folder and places it at a destination name with its resume record kept under a records folder,
 * and ResumeRecordMd5, which reads back the md5 a record names. Each case builds a fresh tree,
 * then checks the return value, the destination's bytes, the record left behind and whether the
 * source survived. A second test feeds a source whose bytes do not match its digest.
 */
#include "flow/adopt.h"

#include <gtest/gtest.h>

#include "platform/files.h"
#include "tests/support/temp_dir.h"
#include "util/file_io.h"
#include "util/md5.h"

namespace vh::flow {
namespace {

// Resume-record text for a digest; the same text marks a source as partial when written beside it
// as ".cfg", and serves as the destination's record.
std::string Record(const std::string& md5) {
    return R"({"md5": ")" + md5 + R"(", "infoList": []})";
}

TEST(AdoptTest, EveryCombinationOfSourceAndDestination) {
    const std::string content = "next version bytes";
    const std::string md5 = util::Md5HexOfBytes(content);
    const std::string name = "data/level.bin";
    // None leaves the destination empty; SameRecord puts "old" there with a record of this md5;
    // OtherRecord with a record of another digest (32 'f's); NoRecord with no record at all.
    enum Dest { None, SameRecord, OtherRecord, NoRecord };
    struct Case {
        const char* what;
        bool sourceExists;
        bool sourcePartial;
        Dest dest;
        bool adopted;
        std::string finalData;    // content at the destination afterwards ("" = none)
        std::string finalRecord;  // its resume record's md5 ("" = no record)
        bool sourceLeft;
    } cases[] = {
        {"no source", false, false, None, false, "", "", false},
        {"complete into empty", true, false, None, true, content, "", false},
        {"partial into empty", true, true, None, false, content, md5, false},
        {"complete over same partial", true, false, SameRecord, true, content, "", false},
        {"partial beside same partial", true, true, SameRecord, false, "old", md5, true},
        {"complete over other partial", true, false, OtherRecord, true, content, "", false},
        {"partial over other partial", true, true, OtherRecord, false, content, md5, false},
        {"existing file without record", true, false, NoRecord, false, "old", "", true},
    };
    // Only a complete source returns true. A partial one is still moved in with its record where
    // the destination is empty or holds another digest's partial. A file without a record, or a
    // partial of the same digest, is left as it was and the source is kept.
    for (const auto& c : cases) {
        // A new temporary folder per case, so no case sees another's files.
        test::TempDir tmp;
        std::string source = tmp / "pre", destination = tmp / "update";
        if (c.sourceExists)
            tmp.Write("pre/" + md5, content);
        if (c.sourcePartial)
            tmp.Write("pre/" + md5 + ".cfg", Record(md5));
        if (c.dest != None)
            tmp.Write("update/" + name, "old");
        if (c.dest == SameRecord)
            tmp.Write("records/" + name, Record(md5));
        if (c.dest == OtherRecord)
            tmp.Write("records/" + name, Record(std::string(32, 'f')));

        EXPECT_EQ(AdoptPreDownloadedFile(source, destination, tmp / "records", name, md5),
                  c.adopted)
            << c.what;
        std::string target = destination + "/" + name;
        if (c.finalData.empty()) {
            EXPECT_FALSE(platform::PathExists(target)) << c.what;
        } else {
            EXPECT_EQ(tmp.Read("update/" + name), c.finalData) << c.what;
        }
        EXPECT_EQ(ResumeRecordMd5(tmp / ("records/" + name)), c.finalRecord) << c.what;
        EXPECT_EQ(platform::PathExists(source + "/" + md5), c.sourceLeft) << c.what;
    }
}

TEST(AdoptTest, DamagedSourceIsDeletedNotInstalled) {
    test::TempDir tmp;
    const std::string md5 = util::Md5HexOfBytes("expected");
    // Over nothing, and over a partial download of the same content.
    for (bool partialAtDestination : {false, true}) {
        SCOPED_TRACE(partialAtDestination ? "over a partial file" : "into an empty folder");
        // Cleared on every pass so the second pass starts without what the first left.
        util::DeleteTree(tmp / "update");
        util::DeleteTree(tmp / "records");
        if (partialAtDestination) {
            // "exp" is a prefix of "expected": a partial download of the same content, with its
            // record.
            tmp.Write("update/f", "exp");
            tmp.Write("records/f", Record(md5));
        }
        tmp.Write("pre/" + md5, "damaged");
        EXPECT_FALSE(
            AdoptPreDownloadedFile(tmp / "pre", tmp / "update", tmp / "records", "f", md5));
        EXPECT_FALSE(platform::PathExists(tmp / ("pre/" + md5)));
        // Nothing of the damaged bytes reached the update folder.
        EXPECT_EQ(platform::PathExists(tmp / "update/f"), partialAtDestination);
        if (partialAtDestination) {
            EXPECT_EQ(tmp.Read("update/f"), "exp");
        }
    }
    // Fresh destination folders show that correct bytes under the same digest are still adopted.
    tmp.Write("pre/" + md5, "expected");
    EXPECT_TRUE(AdoptPreDownloadedFile(tmp / "pre", tmp / "update2", tmp / "records2", "f", md5));
    EXPECT_EQ(tmp.Read("update2/f"), "expected");
}

}  // namespace
}  // namespace vh::flow
