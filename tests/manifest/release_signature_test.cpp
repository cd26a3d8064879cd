// Signed releases: the key file and signature parsers, and what a signature binds.
#include "manifest/release_signature.h"

#include <gtest/gtest.h>

#include "manifest/manifest.h"
#include "util/json.h"

namespace vh::manifest {
namespace {

struct KeyPair {
    std::string pem;
    util::Ed25519PublicKey publicKey{};
};

KeyPair NewKey() {
    KeyPair key;
    EXPECT_TRUE(util::GenerateEd25519(key.pem, key.publicKey));
    return key;
}

std::vector<ReleaseKey> Trusting(const std::vector<const KeyPair*>& pairs) {
    std::string lines;
    for (const auto* pair : pairs)
        lines += FormatReleaseKeyLine(pair->publicKey, "test") + "\n";
    std::vector<ReleaseKey> keys;
    std::string error;
    EXPECT_TRUE(ParseReleaseKeys(lines, keys, error)) << error;
    return keys;
}

const std::string kMap = R"({"list":{"TALO.exe":{"md5":"00","size":1}},"version":"1_0_2"})";

std::string Sign(const KeyPair& key, const std::string& document, ReleaseTarget target,
                 const std::string& version, int64_t when = 100) {
    std::string signature, error;
    EXPECT_TRUE(SignReleaseDocument(key.pem, document, target, version, when, signature, error))
        << error;
    return signature;
}

TEST(ReleaseSignatureTest, AValidSignatureBindsDocumentTargetVersionAndKey) {
    const KeyPair studio = NewKey(), forger = NewKey();
    const auto keys = Trusting({&studio});
    const std::string good = Sign(studio, kMap, ReleaseTarget::Game, "1_0_2", 1234);
    int64_t when = 0;
    std::string error;
    ASSERT_TRUE(VerifyReleaseDocument(keys, kMap, good, ReleaseTarget::Game, "1_0_2", when, error))
        << error;
    EXPECT_EQ(when, 1234);

    // A flipped byte in the signature itself, in what it claims, or a field edited by hand.
    Json::Value edited;
    ASSERT_TRUE(util::ParseJsonText(good, edited, error));
    std::string sig = edited["signature"].asString();
    sig[10] = sig[10] == '0' ? '1' : '0';
    Json::Value badSignature = edited;
    badSignature["signature"] = sig;
    Json::Value laterTime = edited;
    laterTime["signed"] = Json::Int64(99999);

    struct Case {
        const char* name;
        std::string document, signature;
        ReleaseTarget target;
        std::string version;
        const char* because;
    };
    const std::vector<Case> cases = {
        {"other document", kMap + " ", good, ReleaseTarget::Game, "1_0_2", "contents differ"},
        {"other target", kMap, good, ReleaseTarget::Launcher, "1_0_2", "signed for the game"},
        {"other version", kMap, good, ReleaseTarget::Game, "1_0_3", "signed as version 1_0_2"},
        {"unknown key", kMap, Sign(forger, kMap, ReleaseTarget::Game, "1_0_2"), ReleaseTarget::Game,
         "1_0_2", "does not trust"},
        {"flipped signature", kMap, util::SerializeJson(badSignature), ReleaseTarget::Game, "1_0_2",
         "is not valid"},
        {"time edited", kMap, util::SerializeJson(laterTime), ReleaseTarget::Game, "1_0_2",
         "is not valid"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        error.clear();
        EXPECT_FALSE(
            VerifyReleaseDocument(keys, c.document, c.signature, c.target, c.version, when, error));
        EXPECT_NE(error.find(c.because), std::string::npos) << error;
    }
}

TEST(ReleaseSignatureTest, MalformedSignatureFilesAreRefusedWithAReason) {
    const KeyPair studio = NewKey();
    const std::string good = Sign(studio, kMap, ReleaseTarget::Game, "1_0_2");
    ReleaseSignature parsed;
    std::string error;
    ASSERT_TRUE(ParseReleaseSignature(good, parsed, error)) << error;
    EXPECT_EQ(FormatReleaseSignature(parsed), good);

    auto with = [&](const char* member, const Json::Value& value) {
        Json::Value root;
        std::string ignored;
        EXPECT_TRUE(util::ParseJsonText(good, root, ignored));
        if (value.isNull())
            root.removeMember(member);
        else
            root[member] = value;
        return util::SerializeJson(root);
    };
    const std::vector<std::pair<std::string, const char*>> cases = {
        {"", "empty"},
        {good.substr(0, good.size() / 2), "not a JSON object"},
        {"\x01\xff garbage \x00", "not a JSON object"},
        {"[1,2,3]", "not a JSON object"},
        {good + std::string(kMaxTrustFileSize, ' '), "larger than"},
        {with("format", "another-format"), "not of a known format"},
        {with("key", Json::Value()), "lacks the text \"key\""},
        {with("key", "ABCDEF0123456789"), "key id"},
        {with("target", "both"), "neither game nor launcher"},
        {with("version", "1_0_2; rm"), "not a version"},
        {with("signed", -5), "signing time"},
        {with("signed", 1.5), "signing time"},
        {with("signed", "100"), "signing time"},
        {with("sha256", "abc"), "sha256"},
        {with("signature", std::string(127, 'a')), "128 hex digits"},
        {with("signature", std::string(128, 'g')), "128 hex digits"},
    };
    for (const auto& [text, because] : cases) {
        SCOPED_TRACE(because);
        error.clear();
        EXPECT_FALSE(ParseReleaseSignature(text, parsed, error));
        EXPECT_NE(error.find(because), std::string::npos) << error;
    }
}

TEST(ReleaseSignatureTest, KeyFilesHoldKeysCommentsAndNothingElse) {
    const KeyPair a = NewKey(), b = NewKey();
    std::vector<ReleaseKey> keys;
    std::string error;
    const std::string lines = "# studio keys\n\n" + FormatReleaseKeyLine(a.publicKey, "2026") +
                              "\r\n  " + FormatReleaseKeyLine(b.publicKey, "") + "\n";
    ASSERT_TRUE(ParseReleaseKeys(lines, keys, error)) << error;
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].publicKey, a.publicKey);
    EXPECT_EQ(keys[0].id, ReleaseKeyId(a.publicKey));
    EXPECT_EQ(keys[1].publicKey, b.publicKey);

    std::string many;
    for (size_t i = 0; i <= kMaxReleaseKeys; ++i)
        many += FormatReleaseKeyLine(a.publicKey, "") + "\n";
    const std::vector<std::pair<std::string, const char*>> cases = {
        {"", "no key"},
        {"# only a comment\n", "no key"},
        {"rsa AAAA\n", "line 1"},
        {"# fine\ned25519 abcd\n", "line 2: the key is not 64 hex digits"},
        {"ed25519 " + std::string(64, 'z') + "\n", "64 hex digits"},
        {many, "more than"},
        {std::string(kMaxTrustFileSize + 1, '#'), "larger than"},
    };
    for (const auto& [text, because] : cases) {
        SCOPED_TRACE(because);
        error.clear();
        EXPECT_FALSE(ParseReleaseKeys(text, keys, error));
        EXPECT_TRUE(keys.empty());
        EXPECT_NE(error.find(because), std::string::npos) << error;
    }
}

TEST(ReleaseSignatureTest, Sha256EntriesRoundTripAndOlderMapsReadWithout) {
    VersionManifest files;
    files["a"] = {"0123456789abcdef0123456789abcdef", 3, std::string(64, 'e')};
    files["b"] = {"fedcba9876543210fedcba9876543210", 4};
    const std::string text = FormatManifest(files, "1_0_1");
    EXPECT_EQ(text.find("sha256"), text.rfind("sha256")) << "only the entry that has one";
    VersionManifest read;
    std::string error;
    ASSERT_TRUE(ParseManifest(text, read, error)) << error;
    EXPECT_EQ(read, files);
}

}  // namespace
}  // namespace vh::manifest
