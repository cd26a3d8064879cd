// Signed releases: the key file the launcher trusts ("release_keys.txt"), the detached signature
// written beside each version map ("<map>.sig"), and the check that a document is what a trusted
// key signed for a given target and version.
//
// Key file: one key per line, "ed25519 <64 hex digits> [comment]"; blank lines and lines
// starting with "#" are ignored. Signature file: a JSON object with the texts "format", "key",
// "target", "version", "sha256", "signature" and the integer "signed"; the signature covers
// CanonicalSignedText of the others (a fixed text, so no JSON writer's choices matter).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/signature.h"

namespace vh::manifest {

inline constexpr const char* kReleaseKeysFileName = "release_keys.txt";
inline constexpr const char* kSignatureSuffix = ".sig";
// Larger key or signature files are refused before they are parsed.
inline constexpr size_t kMaxTrustFileSize = 64 * 1024;
inline constexpr size_t kMaxReleaseKeys = 64;

// What a signature is for: the same version map text means something else for each.
enum class ReleaseTarget { Game, Launcher };
const char* ReleaseTargetName(ReleaseTarget target);

struct ReleaseKey {
    std::string id;  // 16 hex digits of the key's SHA-256, as signature files name it
    util::Ed25519PublicKey publicKey{};
};

// False, with the line at fault, for anything but key lines, comments and blank lines, for
// more than kMaxReleaseKeys keys and for a file without any key.
bool ParseReleaseKeys(std::string_view text, std::vector<ReleaseKey>& keys, std::string& error);
std::string ReleaseKeyId(const util::Ed25519PublicKey& publicKey);
// One key-file line.
std::string FormatReleaseKeyLine(const util::Ed25519PublicKey& publicKey,
                                 const std::string& comment);

struct ReleaseSignature {
    std::string keyId;
    ReleaseTarget target = ReleaseTarget::Game;
    std::string version;
    int64_t signedAt = 0;  // seconds since 1970, UTC
    std::string sha256;    // of the signed document's bytes
    util::Ed25519Signature signature{};
};

// False, with a message, for anything that is not a complete signature file of this format.
bool ParseReleaseSignature(std::string_view text, ReleaseSignature& out, std::string& error);
std::string FormatReleaseSignature(const ReleaseSignature& signature);
// The bytes the signature covers: every member but the signature itself, in a fixed order.
std::string CanonicalSignedText(const ReleaseSignature& signature);

// Signs `document` of the given target and version with a PEM private key.
bool SignReleaseDocument(const std::string& privateKeyPem, std::string_view document,
                         ReleaseTarget target, const std::string& version, int64_t signedAt,
                         std::string& signatureText, std::string& error);

// Checks that `signatureText` is a signature by one of `keys` of exactly `document`, made for
// `target` and `version`. On success `signedAt` is the signing time; otherwise `error` says what
// failed in words a log reader understands.
bool VerifyReleaseDocument(const std::vector<ReleaseKey>& keys, std::string_view document,
                           std::string_view signatureText, ReleaseTarget target,
                           const std::string& version, int64_t& signedAt, std::string& error);

}  // namespace vh::manifest
