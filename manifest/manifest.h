// Version manifests: the file map of an installed package (name -> md5, size), reading both
// document layouts, and the difference that decides what an update fetches and removes.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vh::manifest {

struct ManifestEntry {
    ManifestEntry() = default;
    ManifestEntry(std::string md5, int64_t size, std::string sha256 = {})
        : md5(std::move(md5)), size(size), sha256(std::move(sha256)) {}

    std::string md5;   // 32 lower-case hex digits; the version text for a flat "version" entry
    int64_t size = 0;  // bytes; 64-bit so that files of 2 GiB and more keep their size
    // 64 lower-case hex digits, or empty: signed releases carry it beside the MD5, which alone
    // does not resist a forger; older readers skip the member.
    std::string sha256;

    bool operator==(const ManifestEntry&) const = default;
};

// Ordered by byte-wise comparison of the names.
using VersionManifest = std::map<std::string, ManifestEntry>;

// Fills `manifest` from a listed ("version" + "list") or flat document. Entries that are not
// objects are skipped; an "md5" or "sha256" that is not text reads as empty and a "size" that is
// not an integer as 0. False for empty text or invalid JSON, with the reader's message, and for an
// entry with a negative size (the manifest is then left empty).
bool ParseManifest(const std::string& text, VersionManifest& manifest, std::string& error);

// Clears the manifest; false when the file cannot be read or parsed.
bool ReadManifestFile(const std::string& path, VersionManifest& manifest, std::string& error);

// The "md5" of the entry named "version" (flat layout), or empty.
std::string ManifestVersion(const VersionManifest& manifest);

// The version text of a manifest file in either layout, or `fallback`.
std::string ReadVersionString(const std::string& path, const std::string& fallback);

// Serialises in the listed layout: {"list": {...}, "version": version}, tab-indented; "sha256"
// only for entries that have one.
std::string FormatManifest(const VersionManifest& files, const std::string& version);
// FormatManifest, replaced atomically.
bool WriteManifestFile(const std::string& path, const VersionManifest& files,
                       const std::string& version);

// Remote entries missing locally or with another md5 go to `update` (never "version"); the
// local manifest keeps only the entries the remote one lacks, whose names are appended to
// `stale`.
void DiffManifests(VersionManifest& local, const VersionManifest& remote, VersionManifest& update,
                   std::vector<std::string>& stale);

}  // namespace vh::manifest
