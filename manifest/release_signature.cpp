/*
 * Reads and writes the trusted key file and the detached JSON signature, and signs or verifies a
 * document through them. Both directions hash the document with SHA-256 and sign or check
 * CanonicalSignedText of the parsed fields, not the JSON bytes. Verification runs parse, target,
 * version, document hash, then key lookup and the Ed25519 check, and the first failing step sets
 * the error.
 */
#include "manifest/release_signature.h"

#include "util/hex.h"
#include "util/json.h"

namespace vh::manifest {
namespace {

constexpr std::string_view kFormat = "varnholt-release-signature-1";

std::string_view Trim(std::string_view text) {
    // A trailing "\r" is also dropped, so a key file with CRLF line ends parses like one with LF
    // ends.
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// Splits at "\n"; a last line without its newline still counts.
std::vector<std::string_view> Lines(std::string_view text) {
    // Empty text gives no lines and a final "\n" adds no empty last line, but blank lines in
    // between are kept so line numbers match the file: "a\n\nb" gives "a", "", "b".
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        size_t end = text.find('\n');
        lines.push_back(text.substr(0, end));
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// Upper-case hex is refused, because ids and hashes are later compared as text with ==, where "AB"
// and "ab" would differ.
bool IsLowerHex(std::string_view text) {
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

bool ParseTarget(std::string_view text, ReleaseTarget& target) {
    if (text == "game") {
        target = ReleaseTarget::Game;
        return true;
    }
    if (text == "launcher") {
        target = ReleaseTarget::Launcher;
        return true;
    }
    return false;
}

// Versions of either target: digits joined by "_" or ".", as the publisher accepts them.
bool IsVersionWord(std::string_view text) {
    if (text.empty() || text.size() > 64)
        return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || c == '_' || c == '.'))
            return false;
    }
    return true;
}

}  // namespace

const char* ReleaseTargetName(ReleaseTarget target) {
    return target == ReleaseTarget::Launcher ? "launcher" : "game";
}

std::string ReleaseKeyId(const util::Ed25519PublicKey& publicKey) {
    // The 32 key bytes are hashed and the first 16 hex digits, 8 bytes of the digest, become the
    // id that signature files name.
    return util::Sha256HexOfBytes(
               std::string_view(reinterpret_cast<const char*>(publicKey.data()), publicKey.size()))
        .substr(0, 16);
}

std::string FormatReleaseKeyLine(const util::Ed25519PublicKey& publicKey,
                                 const std::string& comment) {
    std::string line = "ed25519 " + util::HexOfBytes(publicKey.data(), publicKey.size());
    if (!comment.empty())
        line += " " + comment;
    return line;
}

bool ParseReleaseKeys(std::string_view text, std::vector<ReleaseKey>& keys, std::string& error) {
    keys.clear();
    if (text.size() > kMaxTrustFileSize) {
        error = "larger than " + std::to_string(kMaxTrustFileSize) + " bytes";
        return false;
    }
    int number = 0;
    for (std::string_view line : Lines(text)) {
        ++number;
        line = Trim(line);
        if (line.empty() || line.front() == '#')
            continue;
        const std::string where = "line " + std::to_string(number);
        if (!line.starts_with("ed25519 ")) {
            error = where + " is not \"ed25519 <public key>\"";
            keys.clear();
            return false;
        }
        // Skips the 8 characters of "ed25519 "; extra blanks before the key are trimmed, and
        // anything after the key and a space or tab is the comment, which is not checked.
        std::string_view rest = Trim(line.substr(8));
        std::string_view hex = rest.substr(0, rest.find_first_of(" \t"));
        ReleaseKey key;
        // On any failure `keys` is cleared, so the caller never sees a partial list.
        if (!util::BytesOfHex(hex, key.publicKey.data(), key.publicKey.size())) {
            error = where + ": the key is not 64 hex digits";
            keys.clear();
            return false;
        }
        // The limit is checked only after a line parses, so a 65th well-formed key fails here
        // while a malformed line still reports its own line.
        if (keys.size() == kMaxReleaseKeys) {
            error = "more than " + std::to_string(kMaxReleaseKeys) + " keys";
            keys.clear();
            return false;
        }
        key.id = ReleaseKeyId(key.publicKey);
        keys.push_back(std::move(key));
    }
    // A file of only comments and blank lines is refused, since an empty list could verify
    // nothing.
    if (keys.empty()) {
        error = "no key in the file";
        return false;
    }
    return true;
}

bool ParseReleaseSignature(std::string_view text, ReleaseSignature& out, std::string& error) {
    // `out` is reset, then filled as checks pass; after a failure it may hold part of the file.
    out = {};
    if (text.empty()) {
        error = "the signature file is empty";
        return false;
    }
    if (text.size() > kMaxTrustFileSize) {
        error = "the signature file is larger than " + std::to_string(kMaxTrustFileSize) + " bytes";
        return false;
    }
    Json::Value root;
    std::string parseError;
    if (!util::ParseJsonText(std::string(text), root, parseError) || !root.isObject()) {
        error = "the signature file is not a JSON object";
        return false;
    }
    // Each required member must be a JSON string; the chain stops at the first missing one, so the
    // error names format, key, target, version, sha256 or signature in that order.
    auto member = [&](const char* name, std::string& value) {
        const Json::Value& found = util::JsonMember(root, name);
        if (!found.isString()) {
            error = "the signature file lacks the text \"" + std::string(name) + "\"";
            return false;
        }
        value = found.asString();
        return true;
    };
    std::string format, target, signature;
    if (!member("format", format) || !member("key", out.keyId) || !member("target", target) ||
        !member("version", out.version) || !member("sha256", out.sha256) ||
        !member("signature", signature))
        return false;
    if (format != kFormat) {
        error = "the signature file is not of a known format";
        return false;
    }
    if (out.keyId.size() != 16 || !IsLowerHex(out.keyId)) {
        error = "the signature's key id is not 16 hex digits";
        return false;
    }
    if (!ParseTarget(target, out.target)) {
        error = "the signature's target is neither game nor launcher";
        return false;
    }
    if (!IsVersionWord(out.version)) {
        error = "the signature's version is not a version";
        return false;
    }
    const Json::Value& signedAt = util::JsonMember(root, "signed");
    // isIntegral guards the conversion; a non-integer, an empty conversion result or a negative
    // count all fail.
    const auto seconds = signedAt.isIntegral() ? util::JsonInt64(signedAt) : std::nullopt;
    if (!seconds || *seconds < 0) {
        error = "the signature's signing time is not a number of seconds";
        return false;
    }
    out.signedAt = *seconds;
    if (out.sha256.size() != 64 || !IsLowerHex(out.sha256)) {
        error = "the signature's sha256 is not 64 hex digits";
        return false;
    }
    if (!util::BytesOfHex(signature, out.signature.data(), out.signature.size())) {
        error = "the signature is not 128 hex digits";
        return false;
    }
    return true;
}

std::string CanonicalSignedText(const ReleaseSignature& signature) {
    // Example with key id k, target game, version 1_2_3, signed 42 and hash h: "format:
    // <kFormat>\nkey: k\ntarget: game\nversion: 1_2_3\nsigned: 42\nsha256: h\n". Each value sits
    // on its own line, and the checks keep newlines out of all of them.
    return std::string("format: ").append(kFormat) + "\nkey: " + signature.keyId +
           "\ntarget: " + ReleaseTargetName(signature.target) + "\nversion: " + signature.version +
           "\nsigned: " + std::to_string(signature.signedAt) + "\nsha256: " + signature.sha256 +
           "\n";
}

std::string FormatReleaseSignature(const ReleaseSignature& signature) {
    Json::Value root(Json::objectValue);
    root["format"] = std::string(kFormat);
    root["key"] = signature.keyId;
    root["target"] = ReleaseTargetName(signature.target);
    root["version"] = signature.version;
    root["signed"] = Json::Int64(signature.signedAt);
    root["sha256"] = signature.sha256;
    root["signature"] = util::HexOfBytes(signature.signature.data(), signature.signature.size());
    return util::SerializeJson(root) + "\n";
}

bool SignReleaseDocument(const std::string& privateKeyPem, std::string_view document,
                         ReleaseTarget target, const std::string& version, int64_t signedAt,
                         std::string& signatureText, std::string& error) {
    if (!IsVersionWord(version)) {
        error = "version \"" + version + "\" cannot be signed";
        return false;
    }
    // The key id comes from the private key itself: sign once to learn the public half.
    ReleaseSignature signature;
    util::Ed25519PublicKey publicKey{};
    if (!util::SignEd25519(privateKeyPem, "", signature.signature, publicKey, error))
        return false;
    // The id comes from the public half returned by the first signing, so it matches what
    // ParseReleaseKeys derives for the same key.
    signature.keyId = ReleaseKeyId(publicKey);
    signature.target = target;
    signature.version = version;
    signature.signedAt = signedAt;
    signature.sha256 = util::Sha256HexOfBytes(document);
    // The second signing overwrites the throwaway signature of the empty text with one over the
    // canonical text, which by now holds every field.
    if (!util::SignEd25519(privateKeyPem, CanonicalSignedText(signature), signature.signature,
                           publicKey, error))
        return false;
    signatureText = FormatReleaseSignature(signature);
    return true;
}

bool VerifyReleaseDocument(const std::vector<ReleaseKey>& keys, std::string_view document,
                           std::string_view signatureText, ReleaseTarget target,
                           const std::string& version, int64_t& signedAt, std::string& error) {
    ReleaseSignature signature;
    if (!ParseReleaseSignature(signatureText, signature, error))
        return false;
    // Target and version are compared before any hashing, so a map signed for the launcher or for
    // another version fails even with a valid signature.
    if (signature.target != target) {
        error = std::string("it is signed for the ") + ReleaseTargetName(signature.target) +
                ", not the " + ReleaseTargetName(target);
        return false;
    }
    if (signature.version != version) {
        error = "it is signed as version " + signature.version + ", but names version " +
                (version.empty() ? "(none)" : version);
        return false;
    }
    // The hash is checked before a key is looked up; a mismatch means the document bytes are not
    // the ones that were signed.
    if (util::Sha256HexOfBytes(document) != signature.sha256) {
        error = "its contents differ from what was signed";
        return false;
    }
    // Keys are matched by id, and the first key with the signature's id decides: a failed Ed25519
    // check there returns at once without trying other keys.
    for (const auto& key : keys) {
        if (key.id != signature.keyId)
            continue;
        if (!util::VerifyEd25519(key.publicKey, CanonicalSignedText(signature),
                                 signature.signature)) {
            error = "the signature by key " + key.id + " is not valid";
            return false;
        }
        signedAt = signature.signedAt;
        return true;
    }
    error = "it is signed by key " + signature.keyId + ", which this launcher does not trust";
    return false;
}

}  // namespace vh::manifest
