// Content roots as content servers serve them: a game release (its files at their relative
// paths, "version_map.txt", and binary patches from earlier versions under "patchs/") and the
// launcher package (its files and "launcher_version_map.txt").
//
// A root is built in a sibling folder "<root>.partial" and renamed into place at the end, so an
// interrupted publish never leaves a root whose manifest disagrees with its files.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "manifest/manifest.h"
#include "tools/publish/patch_generator.h"
#include "tools/publish/progress.h"

namespace vh::publish {

// Writes a patch at `patchPath` that turns the file `oldPath` into `newPath`; false, with a
// message in `error`, on failure.
using PatchMaker = std::function<bool(const std::string& oldPath, const std::string& newPath,
                                      const std::string& patchPath, std::string& error)>;

// The publisher's patch generator as a PatchMaker.
bool MakePatchFile(const std::string& oldPath, const std::string& newPath,
                   const std::string& patchPath, std::string& error);

// The launcher never patches a file of 2 GiB or more: offsets inside a patch stop at 2^31 - 1.
inline constexpr int64_t kPatchableSizeLimit = kMaxPatchableFileSize + 1;

struct PreviousVersion {
    std::string folder;
    std::string version;
};

struct ReleaseRequest {
    std::string gameFolder;
    std::string version;  // becomes a folder name for later patches: digits and "_" only
    std::vector<PreviousVersion> previous;
    std::string outFolder;  // must not exist yet, or be empty
    unsigned workers = 0;   // 0 = one per core
    // Files (old or new) of this size or more get no patch.
    int64_t patchableSizeLimit = kPatchableSizeLimit;
};

// With a key, the root's version map gets its signature file beside it ("<map>.sig").
struct ReleaseSigning {
    std::string privateKeyPem;  // empty: the map is not signed
    int64_t signedAt = 0;       // seconds since 1970, UTC
};

struct ReleaseResult {
    manifest::VersionManifest files;
    // Previous version -> the patch list written for it.
    std::map<std::string, manifest::VersionManifest> patchLists;
    std::string error;
};

// Publishes the game folder into request.outFolder. For each previous version it writes
// patchs/<previous>/<name>.patch for every file that changed since, keeping a patch only where
// it is smaller than the file, and patchs/<previous>/patch_list.txt listing them.
bool PublishRelease(const ReleaseRequest& request, const PatchMaker& makePatch, Progress& progress,
                    ReleaseResult& result, const ReleaseSigning& signing = {});

struct LauncherReleaseRequest {
    std::string launcherFolder;
    std::string version;
    std::string outFolder;
    unsigned workers = 0;
};

// Publishes the launcher package found in request.launcherFolder (the files make_version
// lists); the executable must be among them.
bool PublishLauncherRelease(const LauncherReleaseRequest& request, Progress& progress,
                            manifest::VersionManifest& files, std::string& error,
                            const ReleaseSigning& signing = {});

// "FOLDER:VERSION", split at the last ':'; false when either side is empty.
bool ParsePreviousVersion(const std::string& text, PreviousVersion& out);

// A launcher version: three numbers joined by "_" or by "." (the launcher's own default is
// "1.0.0"); digits only, each fitting 32 bits.
bool IsLauncherVersionText(const std::string& text);

}  // namespace vh::publish
