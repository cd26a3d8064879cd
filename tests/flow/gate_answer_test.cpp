/*
 * Tests building the gate query, reading launcher and game gate answers, and spilling long
 * response bodies to a file. Launcher options arrive as JSON text nested inside "Others", while
 * game answers carry DlcAddr and an optional inline manifest at the top level. Errors come with a
 * detail that is either the body or the refused address.
 */
#include "flow/gate_answer.h"

#include <gtest/gtest.h>

#include "platform/files.h"
#include "tests/support/temp_dir.h"

namespace vh::flow {
namespace {

using Strings = std::vector<std::string>;

// An empty key still yields the "WIN10_" prefix, and is_qa is appended only when it is true.
TEST(GateQueryTest, KeyVersionQaAndBlanks) {
    EXPECT_EQ(BuildGateQuery({"", "", "host42", false}), "get/urls?key=WIN10_&udid=host42");
    EXPECT_EQ(BuildGateQuery({"", "1_0_2", "m", true}),
              "get/urls?key=WIN10_1_0_2&udid=m&is_qa=true");
    // Blanks go everywhere, also inside values.
    EXPECT_EQ(BuildGateQuery({" my key\t\r\n", "1_0_2", "ho st\v\f", false}),
              "get/urls?key=mykey&udid=host");
}

// PatchOption 1.0 is read as the integer 1, PreDlcCheck 1 is not a boolean and so stays absent,
// and DlcAddr keeps its order.
TEST(GateAnswerTest, LauncherReadsOptionsFromOthersText) {
    auto answer = ReadLauncherGateAnswer(R"({"Others": "{\"PatchOption\": 1.0,
        \"UseWebExtraParam\": true, \"PreDlcCheck\": 1, \"TransToGame\": {\"a\": 1},
        \"DlcAddr\": [\"http://b/\", \"http://a/\"], \"ActivityAddr\": \"http://act/\",
        \"ForceUpdateLauncher\": false}"})");
    ASSERT_TRUE(answer.readable);
    EXPECT_EQ(answer.patchOption, 1);
    EXPECT_EQ(answer.useWebExtraParam, true);
    EXPECT_FALSE(answer.preDlcCheck.has_value()) << "only a boolean counts";
    ASSERT_TRUE(answer.transToGame.has_value());
    EXPECT_EQ((*answer.transToGame)["a"].asInt(), 1);
    EXPECT_EQ(answer.cdnUrls, (Strings{"http://b/", "http://a/"}));
    EXPECT_EQ(answer.activityAddr, "http://act/");
    EXPECT_TRUE(answer.forceUpdateLauncher) << "false has a non-empty text form";
}

// Non-JSON input, a missing "Others" and an "Others" object all leave the answer unreadable. A
// DlcAddr object is not taken. ForceUpdateLauncher is false for "" and null but true for 0.
TEST(GateAnswerTest, LauncherFailuresAndForceFlag) {
    struct Case {
        std::string body;
        bool readable;
        bool hasAddresses;
        bool force;
    } cases[] = {
        {"not json", false, false, false},
        {R"({"DlcAddr": "x"})", false, false, false},
        {R"({"Others": {"DlcAddr": "x"}})", false, false, false},  // object, not text
        {R"({"Others": "{\"PatchOption\": 3}"})", true, false, false},
        {R"({"Others": "{\"DlcAddr\": \"x\", \"ForceUpdateLauncher\": \"\"}"})", true, true, false},
        {R"({"Others": "{\"DlcAddr\": \"x\", \"ForceUpdateLauncher\": null}"})", true, true, false},
        {R"({"Others": "{\"DlcAddr\": \"x\", \"ForceUpdateLauncher\": 0}"})", true, true, true},
        {R"({"Others": "{\"DlcAddr\": {\"a\": 1}}"})", true, false, false},
    };
    for (const auto& c : cases) {
        auto answer = ReadLauncherGateAnswer(c.body);
        EXPECT_EQ(answer.readable, c.readable) << c.body;
        EXPECT_EQ(answer.cdnUrls.has_value(), c.hasAddresses) << c.body;
        EXPECT_EQ(answer.forceUpdateLauncher, c.force) << c.body;
    }
    // An option outside the 32-bit range is not taken.
    EXPECT_FALSE(ReadLauncherGateAnswer(R"({"Others": "{\"PatchOption\": 4294967296}"})")
                     .patchOption.has_value());
}

// A single DlcAddr string becomes a one-element list. The text in CDN is parsed as a manifest, and
// its original text is kept.
TEST(GateAnswerTest, GameReadsTopLevelAndInlineManifest) {
    auto single = ReadGameGateAnswer(R"({"DlcAddr": "http://one/"})");
    EXPECT_EQ(single.error, "");
    EXPECT_EQ(single.cdnUrls, Strings{"http://one/"});
    EXPECT_FALSE(single.inlineManifest.has_value());

    const std::string manifestText =
        R"({"version": "1_0_2", "list": {"a.dat": {"md5": "0123", "size": 4}}})";
    Json::Value gate;
    gate["DlcAddr"] = "http://one/";
    gate["CDN"] = manifestText;
    auto inlined = ReadGameGateAnswer(gate.toStyledString());
    ASSERT_TRUE(inlined.inlineManifest.has_value());
    EXPECT_EQ(inlined.inlineManifest->at("a.dat").size, 4);
    EXPECT_EQ(inlined.inlineManifestText, manifestText);

    // A CDN text that does not parse is dropped without raising an error.
    auto broken = ReadGameGateAnswer(R"({"DlcAddr": "http://x/", "CDN": "{not a manifest"})");
    EXPECT_EQ(broken.error, "");
    EXPECT_FALSE(broken.inlineManifest.has_value());

    // Unparsable bodies give "Parse Failed:" followed by more text, and the body itself becomes
    // the detail.
    auto unparsable = ReadGameGateAnswer("<html>");
    EXPECT_EQ(unparsable.error.rfind("Parse Failed:", 0), 0u);
    EXPECT_GT(unparsable.error.size(), std::string("Parse Failed:").size());
    EXPECT_TRUE(unparsable.errorDetailIsBody);
    // A DlcAddr that is missing or an object gives the same error.
    EXPECT_EQ(ReadGameGateAnswer(R"({"CDN": "x"})").error, "Invalid DlcAddr");
    EXPECT_EQ(ReadGameGateAnswer(R"({"DlcAddr": {"x": 1}})").error, "Invalid DlcAddr");
    // Only http and https, in any case; the refused address is the detail.
    EXPECT_EQ(ReadGameGateAnswer(R"({"DlcAddr": ["HTTPS://a/", "Http://b/"]})").error, "");
    // One refused address fails the whole answer, even after a good first one. "https:/h/" shows
    // that the scheme needs "//", and the empty text is refused too.
    for (const char* address : {"file:///etc/", "gopher://h/_x", "ftp://h/", "https:/h/", ""}) {
        auto refused =
            ReadGameGateAnswer(std::string(R"({"DlcAddr": ["http://a/", ")") + address + R"("]})");
        EXPECT_EQ(refused.error, "Invalid DlcAddr: only http and https addresses are used");
        EXPECT_EQ(refused.errorDetail, address);
        EXPECT_FALSE(refused.errorDetailIsBody);
    }
}

// Bodies of up to 128 characters are returned unchanged and no file is written. At 129 characters
// the body goes to response.txt in the given folder, and the message names
// "exception/response.txt".
TEST(GateAnswerTest, LongBodiesGoToResponseFile) {
    test::TempDir tmp;
    std::string folder = tmp / "exception";
    std::string exact(128, 'a');
    EXPECT_EQ(BodyAsErrorDetail(exact, folder), exact);
    EXPECT_FALSE(platform::PathExists(folder + "/response.txt"));
    std::string longer(129, 'b');
    EXPECT_EQ(BodyAsErrorDetail(longer, folder),
              "The information has been saved to file:exception/response.txt");
    EXPECT_EQ(tmp.Read("exception/response.txt"), longer);
}

}  // namespace
}  // namespace vh::flow
