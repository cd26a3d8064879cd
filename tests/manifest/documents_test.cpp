/*
 * Tests the manifest documents that sit beside the download: an apply list must read back with the
 * version and file names it was written with, and the DLC address reply must yield its addresses
 * or a failure message. Each test writes or feeds in a document, reads it back and checks both the
 * return value and what is left in the output arguments. Failed reads are checked for what they
 * leave behind as well as for refusing.
 */
#include <gtest/gtest.h>

#include "manifest/documents.h"
#include "platform/files.h"
#include "tests/support/temp_dir.h"

namespace vh::manifest {
namespace {

TEST(ApplyListTest, RoundTripAndRefusals) {
    test::TempDir tmp;
    std::string path = tmp / "apply_list.txt";
    ASSERT_TRUE(WriteApplyList(path, "1_0_2", {"a.dat", "b/c.dat"}));
    std::string version;
    // Starting with "stale" shows that a successful read replaces the list rather than appending
    // to it.
    std::vector<std::string> files = {"stale"};
    ASSERT_TRUE(ReadApplyList(path, version, files));
    EXPECT_EQ(version, "1_0_2");
    EXPECT_EQ(files, (std::vector<std::string>{"a.dat", "b/c.dat"}));

    // Nothing is written for an empty version or list.
    EXPECT_TRUE(WriteApplyList(tmp / "none.txt", "", {"a"}));
    EXPECT_TRUE(WriteApplyList(tmp / "none.txt", "1_0_0", {}));
    EXPECT_FALSE(platform::PathExists(tmp / "none.txt"));

    // Each case gives the file content, whether the read succeeds, and the version it leaves. The
    // second case shows the version is stored before the file list's type is refused. The third
    // shows non-string list items do not fail the read.
    struct Case {
        std::string content;
        bool ok;
        std::string version;
    } cases[] = {
        {R"({"version": 5, "fileList": []})", false, ""},
        {R"({"version": "1_0_3", "fileList": "x"})", false, "1_0_3"},
        {R"({"version": "1_0_4", "fileList": [{"o": 1}]})", true, "1_0_4"},
        {"[", false, ""},
    };
    for (const auto& c : cases) {
        tmp.Write("case.txt", c.content);
        // Clearing first means the expected version comes from this read alone.
        version.clear();
        EXPECT_EQ(ReadApplyList(tmp / "case.txt", version, files), c.ok) << c.content;
        EXPECT_EQ(version, c.version) << c.content;
    }
    EXPECT_FALSE(ReadApplyList(tmp / "missing", version, files));
}

TEST(DlcAddressTest, ParseDlcAddresses) {
    std::vector<std::string> addresses, pre;
    std::string error;
    ASSERT_TRUE(ParseDlcAddresses(
        R"({"DlcAddr": ["http://a/", "http://b/"],
            "Others": "{\"PreDlcAddr\": [\"http://p/\"], \"PatchOption\": 1}"})",
        addresses, pre, error));
    EXPECT_EQ(addresses, (std::vector<std::string>{"http://a/", "http://b/"}));
    EXPECT_EQ(pre, (std::vector<std::string>{"http://p/"}));

    // A single string is accepted as a one-address list. An "Others" that is not JSON text is no
    // error and leaves no pre-download addresses.
    ASSERT_TRUE(ParseDlcAddresses(R"({"DlcAddr": "http://single/", "Others": "not json"})",
                                  addresses, pre, error));
    EXPECT_EQ(addresses, (std::vector<std::string>{"http://single/"}));
    EXPECT_TRUE(pre.empty());

    ASSERT_TRUE(ParseDlcAddresses(R"({"DlcAddr": "x", "Others": {"PreDlcAddr": "y"}})", addresses,
                                  pre, error));
    EXPECT_TRUE(pre.empty());  // "Others" must be a JSON text

    // A missing key and an empty array both give this same message.
    EXPECT_FALSE(ParseDlcAddresses(R"({"Other": 1})", addresses, pre, error));
    EXPECT_EQ(error, "Get DlcAddr failed");
    EXPECT_FALSE(ParseDlcAddresses(R"({"DlcAddr": []})", addresses, pre, error));
    EXPECT_EQ(error, "Get DlcAddr failed");
    EXPECT_FALSE(ParseDlcAddresses("<html>", addresses, pre, error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace vh::manifest
