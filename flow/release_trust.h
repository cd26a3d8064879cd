// Signed releases as the flow enforces them: the keys the launcher trusts come from the key file
// in its own folder (a file of the signed launcher package, so keys rotate through launcher
// updates), and the newest signing time accepted per target is kept in the save folder so that
// an older signed map cannot be replayed. Without a key file nothing is verified.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "manifest/manifest.h"
#include "manifest/release_signature.h"

namespace vh::flow {

struct ReleaseTrust {
    bool active = false;  // a key file exists: every version map must verify
    std::vector<manifest::ReleaseKey> keys;
    std::string keyFileError;  // active but unusable: every check fails with this
};
ReleaseTrust LoadReleaseTrust(const std::string& launcherFolder);

// The line the launcher log gets about verification at the start of a launcher check.
std::string DescribeReleaseTrust(const ReleaseTrust& trust);

// Each slot remembers its own newest signing time; the pre-download keeps one apart from the
// installed game, as the next version is announced before the current one is last re-signed.
enum class ReplaySlot { Game, Launcher, PreDownload };

// Verifies a fetched version map named `documentName` (as messages spell it) against its
// signature text (nullopt: none could be fetched) for `target`, and against the newest signing
// time accepted for `slot` (kept in "release_signatures.json" in `saveFolder`); on success the
// document's time becomes the newest for the slot. Empty on success, else the reason in words.
std::string CheckSignedDocument(const ReleaseTrust& trust, const std::string& saveFolder,
                                ReplaySlot slot, manifest::ReleaseTarget target,
                                const std::string& documentName, std::string_view document,
                                const std::optional<std::string>& signatureText);

// True when the entry carries no SHA-256 or the file's digest equals it.
bool FileMatchesSignedDigest(const std::string& path, const manifest::ManifestEntry& entry);

}  // namespace vh::flow
