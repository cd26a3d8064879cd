/*
 * Loads the release keys from the launcher folder, turns them into a log line and checks signed
 * version maps. A signature must verify for the target and the map's own version, and its signing
 * time must not be older than the newest one accepted for its slot. Those times are kept per slot
 * name in a JSON record in the save folder. Files can also be checked against a manifest entry's
 * SHA-256.
 */
#include "flow/release_trust.h"

#include "flow/flow_text.h"
#include "platform/files.h"
#include "util/file_io.h"
#include "util/json.h"
#include "util/path.h"
#include "util/signature.h"

namespace vh::flow {
namespace {

constexpr const char* kReplayFileName = "release_signatures.json";

// Member names in the replay record; any slot other than Launcher and PreDownload is stored as
// "game".
const char* SlotName(ReplaySlot slot) {
    switch (slot) {
        case ReplaySlot::Launcher:
            return "launcher";
        case ReplaySlot::PreDownload:
            return "predownload";
        default:
            return "game";
    }
}

}  // namespace

ReleaseTrust LoadReleaseTrust(const std::string& launcherFolder) {
    ReleaseTrust trust;
    const std::string path = util::JoinPath(launcherFolder, manifest::kReleaseKeysFileName);
    // Without a key file, trust stays inactive and nothing is verified. A key file that exists
    // makes trust active even when it cannot be used, and keyFileError then refuses every map.
    if (!platform::PathExists(path))
        return trust;
    trust.active = true;
    const auto size = platform::FileSize(path);
    std::string text;
    // The size is checked before reading; when FileSize gives nothing, the read and the parse
    // decide.
    if (size && *size > static_cast<int64_t>(manifest::kMaxTrustFileSize)) {
        trust.keyFileError = std::string(manifest::kReleaseKeysFileName) + " is too large";
    } else if (!util::ReadWholeFile(path, text)) {
        trust.keyFileError = std::string(manifest::kReleaseKeysFileName) + " cannot be read";
    } else if (std::string error; !manifest::ParseReleaseKeys(text, trust.keys, error)) {
        trust.keyFileError = std::string(manifest::kReleaseKeysFileName) + ": " + error;
    }
    return trust;
}

std::string DescribeReleaseTrust(const ReleaseTrust& trust) {
    if (!trust.active) {
        return std::string("releases are not verified: no ") + manifest::kReleaseKeysFileName +
               " in the launcher folder";
    }
    if (!trust.keyFileError.empty())
        return "releases cannot be verified, every update is refused: " + trust.keyFileError;
    std::string words = "releases are verified with " + std::to_string(trust.keys.size()) +
                        (trust.keys.size() == 1 ? " key:" : " keys:");
    for (const auto& key : trust.keys)
        words += " " + key.id;
    return words;
}

std::string CheckSignedDocument(const ReleaseTrust& trust, const std::string& saveFolder,
                                ReplaySlot slot, manifest::ReleaseTarget target,
                                const std::string& documentName, std::string_view document,
                                const std::optional<std::string>& signatureText) {
    // Refusals come in this order: unusable key file, missing signature, failed verification,
    // older signing time, failed record write. Each one starts with the document name.
    const std::string failed = documentName + " failed to verify: ";
    if (!trust.keyFileError.empty())
        return failed + trust.keyFileError;
    if (!signatureText)
        return failed + "no signature " + documentName + manifest::kSignatureSuffix + " was served";
    int64_t signedAt = 0;
    std::string error;
    const std::string version = ManifestTextVersion(std::string(document));
    if (!manifest::VerifyReleaseDocument(trust.keys, document, *signatureText, target, version,
                                         signedAt, error)) {
        return failed + error;
    }
    const std::string replayPath = util::JoinPath(saveFolder, kReplayFileName);
    Json::Value record(Json::objectValue);
    std::string text;
    // A record that cannot be read, or is not a JSON object, is started anew, so a slot without a
    // stored time accepts any signing time.
    if (util::ReadWholeFile(replayPath, text) && util::ParseJsonText(text, record, error) &&
        record.isObject()) {
        const auto newest = util::JsonInt64(util::JsonMember(record, SlotName(slot)));
        // Only a strictly older time is refused: with 1000 stored, a map signed at 1000 passes
        // again and one signed at 999 is refused.
        if (newest && signedAt < *newest) {
            return failed + "it was signed at " + std::to_string(signedAt) +
                   ", before the newest release accepted (" + std::to_string(*newest) +
                   "): an old release is being replayed";
        }
    } else {
        record = Json::Value(Json::objectValue);
    }
    record[SlotName(slot)] = Json::Int64(signedAt);
    util::MakeDirectories(saveFolder);
    // A map is accepted only once its signing time has been written; a failed write refuses it.
    if (!util::WriteFileAtomically(replayPath, util::SerializeJson(record)))
        return failed + "cannot record its signing time in " + replayPath;
    return "";
}

bool FileMatchesSignedDigest(const std::string& path, const manifest::ManifestEntry& entry) {
    // An entry without a SHA-256 passes without the file being read.
    return entry.sha256.empty() || util::Sha256HexOfFile(path) == entry.sha256;
}

}  // namespace vh::flow
