// LauncherContext: the installed versions, the local game manifest and the pre-download
// folders.
#include "app/launcher_context.h"
#include "manifest/version.h"
#include "platform/files.h"
#include "util/file_io.h"
#include "util/path.h"

namespace vh::app {

void LauncherContext::ReadLauncherVersion() {
    // kDefaultLauncherVersion is used when the map file yields no version.
    std::string version = manifest::ReadVersionString(
        util::JoinPath(folders_.root, "launcher_version_map.txt"), kDefaultLauncherVersion);
    std::lock_guard lock(mutex_);
    versions_.launcherVersion = std::move(version);
}

void LauncherContext::ReadGameVersion() {
    // An unreadable version_map.txt leaves all three texts empty. The target starts equal to the
    // installed version, so no update shows until SetTargetGameVersion changes it.
    const std::string version = manifest::ReadVersionString(GameFile("version_map.txt"), "");
    const std::string display = version.empty() ? "" : manifest::FormatVersionForDisplay(version);
    std::lock_guard lock(mutex_);
    versions_.gameVersion = version;
    versions_.targetGameVersion = version;
    versions_.displayVersion = display;
}

bool LauncherContext::IsGameUpdateAvailable() const {
    std::lock_guard lock(mutex_);
    // Returns false when either text is empty, so a missing installation is never reported as an
    // update.
    return !versions_.targetGameVersion.empty() && !versions_.gameVersion.empty() &&
           versions_.targetGameVersion != versions_.gameVersion;
}

bool LauncherContext::LoadLocalGameManifest() {
    manifest::VersionManifest& local = Manifest("_local_game_version_");
    // The manifest is cleared before reading so that a failed read leaves no entries from an
    // earlier run. The error text is discarded.
    local.clear();
    std::string error;
    return manifest::ReadManifestFile(GameFile("version_map.txt"), local, error);
}

bool LauncherContext::HasUnfinishedGameUpdate() const {
    return platform::PathExists(GameFile("tmp_version_map.txt"));
}

// Returns -1 when no pre-download version is set. Returns 0 when that version's folder is listed
// and its manifest both reads and names the same version. Returns 1 when the folder is not listed,
// or its manifest is unreadable or names another version.
int LauncherContext::CheckPreDownloadComplete() {
    const std::string version = PreDownloadVersion();
    if (version.empty())
        return -1;
    for (const std::string& name : PreDownloadFolders()) {
        if (name != version)
            continue;
        manifest::VersionManifest& local = Manifest("_local_predownload_version_");
        local.clear();
        const std::string path = util::JoinPath(util::JoinPath(PreDownloadFolder(), name),
                                                "predownload_version_map.txt");
        std::string error;
        // The document's version, in whichever layout the server wrote it.
        if (manifest::ReadManifestFile(path, local, error) &&
            manifest::ReadVersionString(path, "") == version) {
            return 0;
        }
        return 1;
    }
    return 1;
}

// Returns the count of folders kept, 0 when none were listed, -1 when the game has no installed
// version, and -2 when that version is not a triple. Folders that CompareTriples ranks above the
// game version are kept; equal and older ones are deleted from disk.
int LauncherContext::PrunePreDownloadFolders() {
    const std::vector<std::string> folders = PreDownloadFolders();
    if (folders.empty())
        return 0;
    const std::string gameVersion = Versions().gameVersion;
    if (gameVersion.empty())
        return -1;
    if (!manifest::IsVersionTriple(gameVersion))
        return -2;
    std::vector<std::string> kept;
    for (const std::string& name : folders) {
        if (!manifest::IsVersionTriple(name))
            continue;  // not ours to judge: forgotten, but left on disk
        if (manifest::CompareTriples(name, gameVersion) > 0) {
            kept.push_back(name);
        } else {
            util::DeleteTree(util::JoinPath(PreDownloadFolder(), name));
        }
    }
    const int count = static_cast<int>(kept.size());
    std::lock_guard lock(mutex_);
    // The stored list is replaced by the kept names only, which drops both the deleted folders and
    // the non-triple ones.
    preDownloadFolders_ = std::move(kept);
    return count;
}

bool LauncherContext::HasPendingPreDownloadManifest() const {
    const std::string version = PreDownloadVersion();
    // The version comes from the gate; only a plain version text may name a folder.
    if (!manifest::IsSafeVersionText(version))
        return false;
    return platform::PathExists(util::JoinPath(util::JoinPath(PreDownloadFolder(), version),
                                               "tmp_predownload_version_map.txt"));
}

}  // namespace vh::app
