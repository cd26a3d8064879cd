/*
 * Builds a folder's manifest in two passes. ListFolderFiles walks the folder and yields sorted
 * relative names. HashFolderFiles then hashes those files on worker threads and fills the
 * name-to-entry map. BuildFolderManifest runs the passes in that order and stops at the first
 * failure, leaving the message in `error`. Both passes take the base path from the same
 * NormalizePath call, so a listed name joined to it leads back to the file.
 */
#include "tools/publish/folder_manifest.h"

#include <algorithm>

#include "manifest/names.h"
#include "platform/files.h"
#include "tools/publish/parallel.h"
#include "util/file_io.h"
#include "util/md5.h"
#include "util/path.h"

namespace vh::publish {

bool ListFolderFiles(const std::string& folder, std::vector<std::string>& names,
                     std::string& error) {
    names.clear();
    if (!platform::IsDirectoryPath(folder)) {
        error = folder + ": no such folder";
        return false;
    }
    std::string base = util::NormalizePath(folder, true);
    std::vector<std::string> paths;
    if (util::ListFilesRecursive(base, paths) < 0) {
        error = folder + ": cannot read the folder";
        return false;
    }
    for (const auto& path : paths) {
        // Each listed path starts with the normalized base, so cutting that prefix leaves the
        // relative name. The bookkeeping files below are skipped only as exact names, so files
        // with those names in subfolders are kept.
        std::string name = path.substr(base.size());
        if (name == "version_map.txt" || name == "tmp_version_map.txt")
            continue;
        if (!manifest::IsSafeRelativeName(name)) {
            error = path + ": the launcher refuses this file name";
            return false;
        }
        names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    return true;
}

bool HashFolderFiles(const std::string& folder, const std::vector<std::string>& names,
                     unsigned workers, Progress& progress, manifest::VersionManifest& files,
                     std::string& error) {
    files.clear();
    std::string base = util::NormalizePath(folder, true);
    int64_t totalBytes = 0;
    // An unreadable size counts as zero here; this total only sizes the progress display, and the
    // recorded size comes from hashing.
    for (const auto& name : names)
        totalBytes += platform::FileSize(base + name).value_or(0);

    // One slot per name, so workers write disjoint elements without locking, and the map is filled
    // afterwards from the slots.
    std::vector<manifest::ManifestEntry> entries(names.size());
    progress.Begin("hashing " + folder, static_cast<int64_t>(names.size()), totalBytes);
    bool ok = RunInParallel(names.size(), workers, [&](size_t i) {
        int64_t size = 0;
        std::string hex = util::Md5HexOfFile(base + names[i], &size);
        if (hex.empty())
            return false;
        entries[i] = {std::move(hex), size};
        progress.Advance(size);
        return true;
    });
    progress.End();
    if (!ok) {
        // Names the first file whose slot has no hash; a job that failed or never started leaves
        // its md5 empty.
        for (size_t i = 0; i < names.size(); ++i) {
            if (entries[i].md5.empty()) {
                error = base + names[i] + ": cannot read the file";
                break;
            }
        }
        return false;
    }
    for (size_t i = 0; i < names.size(); ++i)
        files[names[i]] = std::move(entries[i]);
    return true;
}

bool BuildFolderManifest(const std::string& folder, unsigned workers, Progress& progress,
                         manifest::VersionManifest& files, std::string& error) {
    std::vector<std::string> names;
    return ListFolderFiles(folder, names, error) &&
           HashFolderFiles(folder, names, workers, progress, files, error);
}

}  // namespace vh::publish
