#include <gtest/gtest.h>

#include <regex>

#include "platform/files.h"
#include "tests/support/temp_dir.h"
#include "util/file_io.h"
#include "util/launcher_log.h"

namespace vh::util {
namespace {

TEST(LauncherLogTest, OneStampedLinePerEventInAFolderItCreates) {
    vh::test::TempDir dir;
    LauncherLog log(dir / "save/launcher.log");  // save/ does not exist yet
    ASSERT_TRUE(log.Write("gate answered from https://gate/get/urls"));
    ASSERT_TRUE(log.Write("download failed:\nline two\r"));
    const std::string text = dir.Read("save/launcher.log");
    const std::regex expected(
        R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d  gate answered from https://gate/get/urls\n)"
        R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d  download failed: line two \n)");
    EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

TEST(LauncherLogTest, RotatesAtOneMebibyteKeepingOneOldCopy) {
    vh::test::TempDir dir;
    const std::string path = dir / "launcher.log";
    LauncherLog log(path);
    const std::string filler(1000, 'x');
    const int64_t fillerLine = 21 + 1000 + 1;  // stamp, text, line feed
    // Fills the file as far as a filler line still fits, so that a longer line cannot.
    auto fill = [&] {
        while (platform::FileSize(path).value_or(0) + fillerLine <= LauncherLog::kRotateBytes)
            ASSERT_TRUE(log.Write(filler));
    };
    ASSERT_TRUE(log.Write("first generation"));
    fill();
    EXPECT_GT(*platform::FileSize(path), LauncherLog::kRotateBytes - fillerLine);
    EXPECT_FALSE(platform::PathExists(path + ".1"));
    ASSERT_TRUE(log.Write("second generation " + filler));
    ASSERT_TRUE(platform::PathExists(path + ".1"));
    EXPECT_LE(*platform::FileSize(path + ".1"), LauncherLog::kRotateBytes);
    EXPECT_NE(dir.Read("launcher.log.1").find("first generation"), std::string::npos);
    EXPECT_NE(dir.Read("launcher.log").find("second generation"), std::string::npos);
    EXPECT_EQ(dir.Read("launcher.log").find("first generation"), std::string::npos);

    // The next rotation replaces the old copy: never more than two files.
    fill();
    ASSERT_TRUE(log.Write("third generation " + filler));
    EXPECT_EQ(dir.Read("launcher.log.1").find("first generation"), std::string::npos);
    EXPECT_NE(dir.Read("launcher.log.1").find("second generation"), std::string::npos);
    EXPECT_NE(dir.Read("launcher.log").find("third generation"), std::string::npos);
    EXPECT_FALSE(platform::PathExists(path + ".2"));
}

}  // namespace
}  // namespace vh::util
