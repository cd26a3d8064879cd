/*
 * Carries out the publisher's signing steps: the current UTC time in seconds, a new Ed25519 key
 * pair on disk, reading a PEM signing key, and the detached signature of a version map.
 * WriteVersionMapSignature reads the map file and passes its text to SignVersionMap, which takes
 * the version out of the JSON and hands both to manifest::SignReleaseDocument. The result is
 * written atomically beside the map under the signature suffix. Each function that returns bool
 * reports failure as false with a message in `error`.
 */
#include "tools/publish/signing.h"

#include <chrono>

#include "platform/clock.h"
#include "platform/files.h"
#include "util/file_io.h"
#include "util/json.h"

namespace vh::publish {

int64_t SigningTimeNow() {
    const platform::UtcDateTime now = platform::CurrentUtc();
    // The chrono calendar turns the date into days since 1970-01-01. For example, 1970-01-02 is
    // day 1, giving 86400 plus the seconds of the day.
    const std::chrono::sys_days day{std::chrono::year{now.year} /
                                    std::chrono::month{static_cast<unsigned>(now.month)} /
                                    std::chrono::day{static_cast<unsigned>(now.day)}};
    return static_cast<int64_t>(day.time_since_epoch().count()) * 86400 + now.hour * 3600 +
           now.minute * 60 + now.second;
}

bool WriteKeyPair(const std::string& privatePath, const std::string& publicPath,
                  const std::string& comment, std::string& error) {
    // Both paths are checked before any key is made, so an existing file stops the call before
    // generation.
    for (const auto& path : {privatePath, publicPath}) {
        if (platform::PathExists(path)) {
            error = path + ": exists already; a key is never overwritten";
            return false;
        }
    }
    std::string pem;
    util::Ed25519PublicKey publicKey{};
    if (!util::GenerateEd25519(pem, publicKey)) {
        error = "the crypto library could not make a key";
        return false;
    }
    {
        // Only the owner may read the private key; CreateNew also never replaces a file that
        // appeared since the check above.
        platform::File file = platform::File::CreateNew(privatePath, platform::FileUse::Data);
        if (!file.IsOpen() || !file.WriteAll(pem.data(), pem.size())) {
            error = privatePath + ": cannot write the file";
            return false;
        }
    }
    if (!util::WriteFileAtomically(publicPath,
                                   manifest::FormatReleaseKeyLine(publicKey, comment) + "\n")) {
        error = publicPath + ": cannot write the file";
        return false;
    }
    return true;
}

bool ReadSigningKey(const std::string& path, std::string& privateKeyPem, std::string& error) {
    if (!util::ReadWholeFile(path, privateKeyPem)) {
        error = path + ": cannot read the signing key";
        return false;
    }
    return true;
}

bool SignVersionMap(const std::string& privateKeyPem, const std::string& mapText,
                    manifest::ReleaseTarget target, int64_t signedAt, std::string& signatureText,
                    std::string& error) {
    Json::Value root, version;
    // A parse failure and a missing member both end with this one message, replacing whatever
    // ParseJsonText wrote.
    if (!util::ParseJsonText(mapText, root, error) || !util::FindMember(root, "version", version)) {
        error = "the version map names no version";
        return false;
    }
    // "version" is either a plain string or an object whose "md5" member names it. Any other form
    // yields an empty name.
    const std::string text =
        version.isString() ? version.asString() : util::JsonTextOr(version, "md5", "");
    return manifest::SignReleaseDocument(privateKeyPem, mapText, target, text, signedAt,
                                         signatureText, error);
}

bool WriteVersionMapSignature(const std::string& privateKeyPem, const std::string& mapPath,
                              manifest::ReleaseTarget target, int64_t signedAt,
                              std::string& error) {
    std::string text, signature;
    if (!util::ReadWholeFile(mapPath, text)) {
        error = mapPath + ": cannot read the file";
        return false;
    }
    if (!SignVersionMap(privateKeyPem, text, target, signedAt, signature, error)) {
        // The map's path is put in front of the signer's message so the caller sees which file
        // failed.
        error = mapPath + ": " + error;
        return false;
    }
    if (!util::WriteFileAtomically(mapPath + manifest::kSignatureSuffix, signature)) {
        error = mapPath + manifest::kSignatureSuffix + ": cannot write the file";
        return false;
    }
    return true;
}

}  // namespace vh::publish
