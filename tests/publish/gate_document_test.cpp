/*
 * Builds gate documents with BuildGateDocument and reads them back through the readers the
 * launcher uses. It also checks which options are refused. ParseDlcAddresses reads the address
 * lists. The inline manifest, when given, is manifest text in the "CDN" member. The launcher's
 * options sit in "Others", a member that is itself JSON text and so is parsed a second time.
 */
#include <gtest/gtest.h>

#include "manifest/documents.h"
#include "manifest/manifest.h"
#include "tools/publish/gate_document.h"
#include "util/json.h"

namespace vh::publish {
namespace {

// The gate document as the launcher reads it: the pre-download's reader for the addresses, and
// the nested "Others" document for the launcher's options.
TEST(GateDocumentTest, ReadsBackThroughTheLaunchersReaders) {
    GateOptions options;
    // Two game addresses with different schemes and ports check that order and every entry
    // survive.
    options.dlcAddresses = {"https://127.0.0.1:8443/game/1_0_2/", "http://127.0.0.1:8080/game/"};
    options.preDlcAddresses = {"https://127.0.0.1:8443/game/1_0_3/"};
    options.launcherDlcAddresses = {"https://127.0.0.1:8443/launcher/"};
    options.patchOption = 2;
    options.preDlcCheck = true;
    options.activityAddress = "https://127.0.0.1:8443/news";
    options.inlineManifest =
        R"({"list": {"a/b.dat": {"md5": "0123", "size": 7}}, "version": "1_0_2"})";
    std::string document, error;
    ASSERT_TRUE(BuildGateDocument(options, document, error)) << error;

    std::vector<std::string> dlc, preDlc;
    // Passing the built text to ParseDlcAddresses proves the document is one the pre-download
    // reader accepts.
    ASSERT_TRUE(manifest::ParseDlcAddresses(document, dlc, preDlc, error)) << error;
    EXPECT_EQ(dlc, options.dlcAddresses);
    EXPECT_EQ(preDlc, options.preDlcAddresses);

    Json::Value root, others;
    ASSERT_TRUE(util::ParseJsonText(document, root, error)) << error;
    manifest::VersionManifest inlineFiles;
    ASSERT_TRUE(manifest::ParseManifest(util::JsonTextOr(root, "CDN", ""), inlineFiles, error));
    // The inline manifest comes back as one entry with md5 "0123" and size 7.
    EXPECT_EQ(inlineFiles["a/b.dat"], (manifest::ManifestEntry{"0123", 7}));

    // "Others" must be a JSON string holding a document, not a nested object.
    ASSERT_TRUE(util::JsonMember(root, "Others").isString());
    ASSERT_TRUE(util::ParseJsonText(util::JsonTextOr(root, "Others", ""), others, error));
    std::vector<std::string> launcherDlc;
    ASSERT_TRUE(util::ParseJsonStringList(others, "DlcAddr", launcherDlc));
    EXPECT_EQ(launcherDlc, options.launcherDlcAddresses);
    // The default of -1 tells a missing member apart from the value 2.
    EXPECT_EQ(util::JsonInt64Or(others, "PatchOption", -1), 2);
    // It must be a JSON bool, not the text "true".
    EXPECT_TRUE(util::JsonMember(others, "PreDlcCheck").isBool());
    EXPECT_TRUE(util::JsonBoolOr(others, "PreDlcCheck", false));
    // Because the default is true, a false result can only come from the document itself.
    EXPECT_FALSE(util::JsonBoolOr(others, "UseWebExtraParam", true));
    EXPECT_EQ(util::JsonTextOr(others, "ActivityAddr", ""), options.activityAddress);
    // Any value at all forces the launcher's update, so the member is absent unless asked for.
    EXPECT_FALSE(others.isMember("ForceUpdateLauncher"));

    // The second build sets forceUpdateLauncher and drops the inline manifest, so both the added
    // member and the missing "CDN" can be checked.
    options.forceUpdateLauncher = true;
    options.inlineManifest.clear();
    ASSERT_TRUE(BuildGateDocument(options, document, error)) << error;
    ASSERT_TRUE(util::ParseJsonText(document, root, error));
    ASSERT_TRUE(util::ParseJsonText(util::JsonTextOr(root, "Others", ""), others, error));
    EXPECT_TRUE(others.isMember("ForceUpdateLauncher"));
    // An empty inline manifest leaves out the "CDN" member altogether.
    EXPECT_FALSE(root.isMember("CDN"));
}

TEST(GateDocumentTest, RefusesWhatTheLauncherCouldNotUse) {
    struct Case {
        std::vector<std::string> dlc, preDlc;
        std::string inlineManifest;
        std::string error;
    } cases[] = {
        {{}, {}, "", "at least one"},
        {{"ftp://127.0.0.1/"}, {}, "", "ftp://"},
        {{"http://127.0.0.1/"}, {"127.0.0.1/next"}, "", "127.0.0.1/next"},
        {{"https:///path"}, {}, "", "https:///path"},
        {{"http://127.0.0.1/"}, {}, "not json", "not a manifest"},
        {{"http://127.0.0.1/"}, {}, R"({"list": {"../x": {"md5": "a", "size": 1}}})", "../x"},
    };
    for (const auto& c : cases) {
        GateOptions options;
        options.dlcAddresses = c.dlc;
        options.preDlcAddresses = c.preDlc;
        options.inlineManifest = c.inlineManifest;
        std::string document, error;
        EXPECT_FALSE(BuildGateDocument(options, document, error)) << c.error;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace vh::publish
