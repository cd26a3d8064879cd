/*
 * Tests that the launcher log writes one time-stamped line per message, creates a missing folder,
 * and turns line breaks inside a message into spaces. It also tests that the log moves to a single
 * ".1" copy when a write no longer fits under kRotateBytes. The helper below checks each line's
 * shape character by character against a digit pattern. Each test works in its own temporary
 * folder, so files never carry over between tests.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string_view>

#include "platform/files.h"
#include "tests/support/temp_dir.h"
#include "util/file_io.h"
#include "util/launcher_log.h"

namespace vh::util {
namespace {

// True when `line` is "YYYY-MM-DD hh:mm:ss  " followed by `message` (no std::regex: GCC 12 warns
// inside it under the sanitizers).
bool IsStampedLine(std::string_view line, std::string_view message) {
    // 'd' marks a position that must hold a digit, and every other character must match exactly.
    // The shape is 21 characters long, which is the stamp width the rotation test counts for each
    // line.
    constexpr std::string_view kShape = "dddd-dd-dd dd:dd:dd  ";
    if (line.size() != kShape.size() + message.size())
        return false;
    // For a 'd' position the line fails on a non-digit; elsewhere it fails on any character that
    // differs.
    for (size_t i = 0; i < kShape.size(); ++i) {
        const bool digit = std::isdigit(static_cast<unsigned char>(line[i])) != 0;
        if (kShape[i] == 'd' ? !digit : line[i] != kShape[i])
            return false;
    }
    // The length check above makes this compare the whole remainder, so extra text after the
    // message fails too.
    return line.substr(kShape.size()) == message;
}

TEST(LauncherLogTest, OneStampedLinePerEventInAFolderItCreates) {
    vh::test::TempDir dir;
    LauncherLog log(dir / "save/launcher.log");  // save/ does not exist yet
    ASSERT_TRUE(log.Write("gate answered from https://gate/get/urls"));
    // The "\n" and the trailing "\r" each come back as a space, giving "download failed: line two
    // ", so one message can never span two log lines.
    ASSERT_TRUE(log.Write("download failed:\nline two\r"));
    const std::string text = dir.Read("save/launcher.log");
    const size_t firstEnd = text.find('\n');
    ASSERT_NE(firstEnd, std::string::npos) << text;
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n') << text;
    const std::string_view all(text);
    // Starts just past the first line feed and leaves out the final one. For "A\nB\n" (size 4,
    // firstEnd 1) this is substr(2, 4 - 1 - 2) = "B".
    const std::string_view second = all.substr(firstEnd + 1, text.size() - firstEnd - 2);
    EXPECT_TRUE(IsStampedLine(all.substr(0, firstEnd), "gate answered from https://gate/get/urls"))
        << text;
    EXPECT_TRUE(IsStampedLine(second, "download failed: line two ")) << text;
}

TEST(LauncherLogTest, RotatesAtOneMebibyteKeepingOneOldCopy) {
    vh::test::TempDir dir;
    const std::string path = dir / "launcher.log";
    LauncherLog log(path);
    const std::string filler(1000, 'x');
    // The 21 counts the "dddd-dd-dd dd:dd:dd  " stamp that IsStampedLine expects.
    const int64_t fillerLine = 21 + 1000 + 1;  // stamp, text, line feed
    // Fills the file as far as a filler line still fits, so that a longer line cannot.
    auto fill = [&] {
        // value_or(0) treats a file that cannot be sized as empty, so filling starts from zero.
        while (platform::FileSize(path).value_or(0) + fillerLine <= LauncherLog::kRotateBytes)
            ASSERT_TRUE(log.Write(filler));
    };
    ASSERT_TRUE(log.Write("first generation"));
    fill();
    // After filling, another filler line would not fit, so the next longer line has to trigger
    // rotation.
    EXPECT_GT(*platform::FileSize(path), LauncherLog::kRotateBytes - fillerLine);
    EXPECT_FALSE(platform::PathExists(path + ".1"));
    // This line is longer than a filler line, so it cannot fit in the space left and forces a
    // rotation.
    ASSERT_TRUE(log.Write("second generation " + filler));
    ASSERT_TRUE(platform::PathExists(path + ".1"));
    EXPECT_LE(*platform::FileSize(path + ".1"), LauncherLog::kRotateBytes);
    EXPECT_NE(dir.Read("launcher.log.1").find("first generation"), std::string::npos);
    EXPECT_NE(dir.Read("launcher.log").find("second generation"), std::string::npos);
    // After rotation the live file starts fresh and keeps none of the earlier generation.
    EXPECT_EQ(dir.Read("launcher.log").find("first generation"), std::string::npos);

    // The next rotation replaces the old copy: never more than two files.
    fill();
    ASSERT_TRUE(log.Write("third generation " + filler));
    EXPECT_EQ(dir.Read("launcher.log.1").find("first generation"), std::string::npos);
    EXPECT_NE(dir.Read("launcher.log.1").find("second generation"), std::string::npos);
    EXPECT_NE(dir.Read("launcher.log").find("third generation"), std::string::npos);
    // A second rotation overwrites ".1" instead of numbering further copies.
    EXPECT_FALSE(platform::PathExists(path + ".2"));
}

}  // namespace
}  // namespace vh::util
