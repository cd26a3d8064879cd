/*
 * Builds content roots in a staging folder "<root>.partial". First it checks the request and lists
 * the source files. Then it copies them in parallel, hashing each copy (MD5, size, SHA-256) into
 * the manifest. For a game release it hashes each previous folder and runs the patch maker on
 * every changed file, keeping only patches smaller than the file. Next come the version map and,
 * with a key, its signature. Every staged file is then flushed, the staging folder is renamed onto
 * the root and the parent folder is synced. Any failure along the way deletes the staging folder
 * and leaves the root untouched.
 */
#include "tools/publish/content_root.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <set>

#include "manifest/generator.h"
#include "manifest/names.h"
#include "manifest/version.h"
#include "platform/files.h"
#include "tools/publish/folder_manifest.h"
#include "tools/publish/parallel.h"
#include "tools/publish/signing.h"
#include "util/file_io.h"
#include "util/md5.h"
#include "util/path.h"
#include "util/signature.h"

namespace vh::publish {
namespace {

// 1 MiB copy buffer, allocated once per file by each worker.
constexpr size_t kCopyBlock = 1 << 20;

// Empty when the path has no folder part.
std::string ParentOf(const std::string& path) {
    std::string folder, name;
    return util::SplitPath(path, folder, name) ? folder : std::string();
}

// True when one absolute folder lies inside the other (or they are the same).
bool FoldersOverlap(const std::string& a, const std::string& b) {
    // Both sides get a trailing separator. Names are later appended straight onto paths normalised
    // this way, so "/data/game" is not taken to lie inside "/data/game2".
    std::string left = util::NormalizePath(platform::MakeAbsolute(a), true);
    std::string right = util::NormalizePath(platform::MakeAbsolute(b), true);
    return left.starts_with(right) || right.starts_with(left);
}

// Flushes every written file before the root is renamed into place, so that a power cut never
// leaves a root whose files are not yet on disk. Done after all the copies rather than after
// each one: by then the kernel is already writing back, and the flushes no longer wait in turn.
bool FlushFiles(const std::string& staging, unsigned workers, std::string& error) {
    std::vector<std::string> paths;
    util::ListFilesRecursive(staging, paths);
    // Holds paths.size() while no failure is recorded. A failing worker stores its index; if
    // several fail, whichever stores last is reported.
    std::atomic<size_t> failed{paths.size()};
    bool ok = RunInParallel(paths.size(), workers, [&](size_t i) {
        // The file is reopened by path and synced, which pushes to disk the data written earlier
        // through the copying handle.
        platform::File file = platform::File::OpenForRead(paths[i]);
        if (file.IsOpen() && file.Sync())
            return true;
        failed = i;
        return false;
    });
    if (!ok)
        error = paths[failed.load() < paths.size() ? failed.load() : 0] + ": cannot flush";
    return ok;
}

// The output folder must be new or empty; its staging sibling starts empty.
bool OpenStaging(const std::string& outFolder, std::string& staging, std::string& error) {
    // Normalised without a trailing separator, so appending ".partial" names a sibling of the root
    // rather than an entry inside it.
    std::string out = util::NormalizePath(outFolder, false);
    if (out.empty()) {
        error = "no output folder given";
        return false;
    }
    if (platform::PathExists(out)) {
        // An empty result means the path is not a folder. An existing folder is accepted only when
        // it has no entries.
        auto entries = platform::ListDirectory(out);
        if (!entries) {
            error = out + ": exists and is not a folder";
            return false;
        }
        if (!entries->empty()) {
            error = out + ": exists and is not empty; publish into a new folder";
            return false;
        }
    }
    staging = out + ".partial";
    // Removes a staging folder left by an interrupted earlier publish, so staging always starts
    // empty.
    util::DeleteTree(staging);
    util::MakeDirectories(staging);
    // MakeDirectories reports nothing, so success is judged by the folder existing afterwards.
    if (!platform::IsDirectoryPath(staging)) {
        error = staging + ": cannot create the folder";
        return false;
    }
    return true;
}

bool CloseStaging(const std::string& staging, const std::string& outFolder, unsigned workers,
                  std::string& error) {
    // The flush must come before the rename, or the root could appear with file data not yet on
    // disk.
    if (!FlushFiles(staging, workers, error))
        return false;
    std::string out = util::NormalizePath(outFolder, false);
    // rename() replaces an empty folder, which is what an existing output folder must be.
    if (!platform::RenameFile(staging, out)) {
        error = "cannot rename " + staging + " to " + out;
        return false;
    }
    std::string parent = ParentOf(platform::MakeAbsolute(out));
    // Syncs the parent so the rename itself is durable. An empty parent means the root sits
    // directly under "/".
    platform::SyncDirectory(parent.empty() ? "/" : parent);
    return true;
}

// Creates, one by one, every folder the files will land in, so that the workers never race to
// create the same one.
bool CreateFoldersForFiles(const std::string& base, const std::vector<std::string>& names,
                           const std::string& suffix, std::string& error) {
    // The set collapses duplicates: a thousand files in one folder lead to a single
    // MakeDirectories call, made before any worker starts.
    std::set<std::string> folders;
    for (const auto& name : names) {
        std::string parent = ParentOf(base + name + suffix);
        if (!parent.empty())
            folders.insert(parent);
    }
    for (const auto& folder : folders) {
        util::MakeDirectories(folder);
        if (!platform::IsDirectoryPath(folder)) {
            error = folder + ": cannot create the folder";
            return false;
        }
    }
    return true;
}

// Copies one file and hashes the bytes it wrote, so the manifest describes exactly the copy.
bool CopyAndHash(const std::string& from, const std::string& to, manifest::ManifestEntry& entry,
                 std::string& error) {
    platform::File in = platform::File::OpenForRead(from);
    if (!in.IsOpen()) {
        error = from + ": cannot read the file";
        return false;
    }
    // On any error below, the partly written target stays in staging. The caller deletes the whole
    // staging folder.
    platform::File out = platform::File::CreateForWrite(to);
    if (!out.IsOpen()) {
        error = to + ": cannot create the file";
        return false;
    }
    std::string buffer(kCopyBlock, '\0');
    util::Md5Hasher hasher;
    util::Sha256Hasher sha256;
    int64_t total = 0;
    for (;;) {
        int64_t n = in.Read(buffer.data(), buffer.size());
        if (n < 0) {
            error = from + ": cannot read the file";
            return false;
        }
        if (n == 0)
            break;
        hasher.Update(buffer.data(), static_cast<size_t>(n));
        sha256.Update(buffer.data(), static_cast<size_t>(n));
        if (!out.WriteAll(buffer.data(), static_cast<size_t>(n))) {
            error = to + ": cannot write the file";
            return false;
        }
        total += n;
    }
    // The size is the count of bytes actually written, not the size the source reported before
    // copying.
    entry = {hasher.FinishHex(), total, sha256.FinishHex()};
    return true;
}

// Copies the named files from `source` into `staging`, in parallel, and fills `files`.
bool CopyFiles(const std::string& source, const std::vector<std::string>& names,
               const std::string& staging, unsigned workers, Progress& progress,
               manifest::VersionManifest& files, std::string& error) {
    std::string from = util::NormalizePath(source, true);
    std::string to = util::NormalizePath(staging, true);
    if (!CreateFoldersForFiles(to, names, "", error))
        return false;
    int64_t totalBytes = 0;
    // Sizes are read before copying and used only to scale progress; a file whose size cannot be
    // read counts as 0.
    for (const auto& name : names)
        totalBytes += platform::FileSize(from + name).value_or(0);

    // Each worker writes only slot i of these vectors, so no lock is needed.
    std::vector<manifest::ManifestEntry> entries(names.size());
    std::vector<std::string> errors(names.size());
    progress.Begin("copying " + source, static_cast<int64_t>(names.size()), totalBytes);
    bool ok = RunInParallel(names.size(), workers, [&](size_t i) {
        if (!CopyAndHash(from + names[i], to + names[i], entries[i], errors[i]))
            return false;
        progress.Advance(entries[i].size);
        return true;
    });
    progress.End();
    if (!ok) {
        // Reports the first failed file in name order, which need not be the first failure in
        // time.
        auto failed = std::find_if(errors.begin(), errors.end(),
                                   [](const std::string& e) { return !e.empty(); });
        error = failed != errors.end() ? *failed : "copying failed";
        return false;
    }
    // files is replaced only when every copy succeeded.
    files.clear();
    for (size_t i = 0; i < names.size(); ++i)
        files[names[i]] = std::move(entries[i]);
    return true;
}

// Removes the folders a dropped patch leaves empty, up to (not including) `stop`.
void RemoveEmptyParents(const std::string& path, const std::string& stop) {
    // Climbs from the patch's folder toward stop and ends once the path is no longer longer than
    // stop. RemoveDirectory fails on a folder still holding another patch, which ends the climb
    // early.
    for (std::string folder = ParentOf(path); folder.size() > stop.size();
         folder = ParentOf(folder)) {
        if (!platform::RemoveDirectory(folder))
            return;
    }
}

// patchs/<previous>/<name>.patch for every changed file, and patchs/<previous>/patch_list.txt.
bool WritePatches(const ReleaseRequest& request, const PreviousVersion& previous,
                  const manifest::VersionManifest& files, const std::string& staging,
                  const PatchMaker& makePatch, Progress& progress,
                  manifest::VersionManifest& patchList, std::string& error) {
    manifest::VersionManifest oldFiles;
    // The previous folder is hashed afresh, with the same worker count.
    if (!BuildFolderManifest(previous.folder, request.workers, progress, oldFiles, error)) {
        return false;
    }
    std::vector<std::string> changed;
    for (const auto& [name, entry] : files) {
        auto old = oldFiles.find(name);
        // Files new in this release and files whose MD5 is unchanged get no patch. Files only in
        // the old folder are never looked at.
        if (old == oldFiles.end() || old->second.md5 == entry.md5)
            continue;
        // With the default limit of kMaxPatchableFileSize + 1, a file of exactly
        // kMaxPatchableFileSize still gets a patch.
        if (entry.size >= request.patchableSizeLimit ||
            old->second.size >= request.patchableSizeLimit) {
            continue;
        }
        changed.push_back(name);
    }
    // The biggest files first, so that no large diff starts last and runs alone.
    std::stable_sort(changed.begin(), changed.end(), [&](const auto& a, const auto& b) {
        return files.at(a).size > files.at(b).size;
    });

    std::string oldBase = util::NormalizePath(previous.folder, true);
    std::string newBase = util::NormalizePath(staging, true);
    std::string patchBase = newBase + "patchs/" + previous.version + "/";
    // Created even when nothing changed, so patch_list.txt is always written, possibly listing no
    // files.
    util::MakeDirectories(patchBase);
    if (!CreateFoldersForFiles(patchBase, changed, ".patch", error))
        return false;

    std::vector<std::optional<manifest::ManifestEntry>> patches(changed.size());
    std::vector<std::string> errors(changed.size());
    int64_t totalBytes = 0;
    for (const auto& name : changed)
        totalBytes += files.at(name).size;
    progress.Begin("patches from " + previous.version, static_cast<int64_t>(changed.size()),
                   totalBytes);
    bool ok = RunInParallel(changed.size(), request.workers, [&](size_t i) {
        const std::string& name = changed[i];
        std::string patchPath = patchBase + name + ".patch";
        std::string patchError;
        // The new side is the staged copy, so each patch targets exactly the bytes just published.
        if (!makePatch(oldBase + name, newBase + name, patchPath, patchError)) {
            errors[i] = "cannot make the patch for " + name + " from " + previous.version +
                        (patchError.empty() ? "" : ": " + patchError);
            return false;
        }
        int64_t size = 0;
        std::string hex = util::Md5HexOfFile(patchPath, &size);
        if (hex.empty()) {
            errors[i] = patchPath + ": cannot read the patch";
            return false;
        }
        // Keeps a patch only if it is strictly smaller than the new file: a 10 MB file with a 10
        // MB patch gets none. Progress advances by the file's size either way, matching the total
        // given to Begin.
        if (size < files.at(name).size) {
            patches[i] = manifest::ManifestEntry{std::move(hex), size};
        } else {
            platform::RemoveFile(patchPath);
        }
        progress.Advance(files.at(name).size);
        return true;
    });
    progress.End();
    if (!ok) {
        auto failed = std::find_if(errors.begin(), errors.end(),
                                   [](const std::string& e) { return !e.empty(); });
        error = failed != errors.end() ? *failed : "making patches failed";
        return false;
    }
    // Empty folders left by dropped patches are removed here, one at a time, after all workers
    // have finished.
    patchList.clear();
    for (size_t i = 0; i < changed.size(); ++i) {
        if (patches[i]) {
            patchList[changed[i]] = *patches[i];
        } else {
            RemoveEmptyParents(patchBase + changed[i] + ".patch", patchBase);
        }
    }
    // The list carries the version being published, not the previous one it patches from.
    if (!manifest::WriteManifestFile(patchBase + "patch_list.txt", patchList, request.version)) {
        error = patchBase + "patch_list.txt: cannot write the file";
        return false;
    }
    return true;
}

bool CheckReleaseRequest(const ReleaseRequest& request, std::string& error) {
    // Repeats the command's checks, because PublishRelease can be called without going through the
    // command.
    if (!manifest::IsSafeVersionText(request.version)) {
        error = "version \"" + request.version + "\" is not three numbers joined by \"_\"";
        return false;
    }
    if (!platform::IsDirectoryPath(request.gameFolder)) {
        error = request.gameFolder + ": no such folder";
        return false;
    }
    // A root inside the game folder would be copied into itself; a game folder inside the root
    // would be replaced by it.
    if (FoldersOverlap(request.gameFolder, request.outFolder)) {
        error = "the output folder and the game folder must not contain each other";
        return false;
    }
    std::set<std::string> seen;
    for (const auto& previous : request.previous) {
        if (!manifest::IsSafeVersionText(previous.version)) {
            error = "previous version \"" + previous.version +
                    "\" is not three numbers joined by \"_\"";
            return false;
        }
        // Two entries with the same previous version would write into the same patchs/VERSION
        // folder. Patching from the release itself is refused as well.
        if (previous.version == request.version || !seen.insert(previous.version).second) {
            error = "previous version " + previous.version + " is given twice or is the release";
            return false;
        }
        if (!platform::IsDirectoryPath(previous.folder)) {
            error = previous.folder + ": no such folder";
            return false;
        }
    }
    return true;
}

}  // namespace

bool PublishRelease(const ReleaseRequest& request, const PatchMaker& makePatch, Progress& progress,
                    ReleaseResult& result, const ReleaseSigning& signing) {
    result = {};
    std::string& error = result.error;
    if (!CheckReleaseRequest(request, error))
        return false;
    std::vector<std::string> names;
    if (!ListFolderFiles(request.gameFolder, names, error))
        return false;
    for (const auto& name : names) {
        // A top-level "patchs" in the game folder would collide with the patch folders written
        // into the root.
        if (name == "patchs" || name.starts_with("patchs/")) {
            error = name + ": the folder \"patchs\" at the top is where patches go";
            return false;
        }
    }

    std::string staging;
    if (!OpenStaging(request.outFolder, staging, error))
        return false;
    bool ok = CopyFiles(request.gameFolder, names, staging, request.workers, progress, result.files,
                        error);
    // Stops at the first previous version that fails. Each call first creates that version's entry
    // in result.patchLists.
    for (size_t i = 0; ok && i < request.previous.size(); ++i) {
        const PreviousVersion& previous = request.previous[i];
        ok = WritePatches(request, previous, result.files, staging, makePatch, progress,
                          result.patchLists[previous.version], error);
    }
    // The map is written only after every copy and patch has succeeded, and the signature only
    // after the map.
    if (ok &&
        !manifest::WriteManifestFile(staging + "/version_map.txt", result.files, request.version)) {
        error = staging + "/version_map.txt: cannot write the file";
        ok = false;
    }
    if (ok && !signing.privateKeyPem.empty()) {
        ok = WriteVersionMapSignature(signing.privateKeyPem, staging + "/version_map.txt",
                                      manifest::ReleaseTarget::Game, signing.signedAt, error);
    }
    // The root appears only through CloseStaging. On any failure the staging folder is deleted and
    // outFolder stays as it was.
    ok = ok && CloseStaging(staging, request.outFolder, request.workers, error);
    if (!ok)
        util::DeleteTree(staging);
    return ok;
}

bool PublishLauncherRelease(const LauncherReleaseRequest& request, Progress& progress,
                            manifest::VersionManifest& files, std::string& error,
                            const ReleaseSigning& signing) {
    if (!IsLauncherVersionText(request.version)) {
        error = "version \"" + request.version + "\" is not three numbers joined by \"_\" or \".\"";
        return false;
    }
    if (!platform::IsDirectoryPath(request.launcherFolder)) {
        error = request.launcherFolder + ": no such folder";
        return false;
    }
    if (FoldersOverlap(request.launcherFolder, request.outFolder)) {
        error = "the output folder and the launcher folder must not contain each other";
        return false;
    }
    // Each listed name must also pass the launcher's own relative-name check before anything is
    // copied.
    std::vector<std::string> names = manifest::LauncherPackageNames(request.launcherFolder);
    for (const auto& name : names) {
        if (!manifest::IsSafeRelativeName(name)) {
            error = name + ": the launcher refuses this file name";
            return false;
        }
    }
    // A package without the launcher executable is refused before staging is opened.
    if (std::find(names.begin(), names.end(), manifest::kLauncherExecutableName) == names.end()) {
        error = util::JoinPath(request.launcherFolder, manifest::kLauncherExecutableName) +
                ": missing; the launcher package needs its executable";
        return false;
    }
    std::string staging;
    if (!OpenStaging(request.outFolder, staging, error))
        return false;
    bool ok =
        CopyFiles(request.launcherFolder, names, staging, request.workers, progress, files, error);
    if (ok && !manifest::WriteManifestFile(staging + "/launcher_version_map.txt", files,
                                           request.version)) {
        error = staging + "/launcher_version_map.txt: cannot write the file";
        ok = false;
    }
    if (ok && !signing.privateKeyPem.empty()) {
        ok = WriteVersionMapSignature(signing.privateKeyPem, staging + "/launcher_version_map.txt",
                                      manifest::ReleaseTarget::Launcher, signing.signedAt, error);
    }
    ok = ok && CloseStaging(staging, request.outFolder, request.workers, error);
    if (!ok)
        util::DeleteTree(staging);
    return ok;
}

bool MakePatchFile(const std::string& oldPath, const std::string& newPath,
                   const std::string& patchPath, std::string& error) {
    // Only success matters here; the value GeneratePatchFile returns is discarded.
    return GeneratePatchFile(oldPath, newPath, patchPath, error).has_value();
}

bool ParsePreviousVersion(const std::string& text, PreviousVersion& out) {
    // Splitting at the last colon keeps drive letters in the folder. Text with no colon, or with
    // nothing on either side of it, is refused.
    size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size())
        return false;
    out.folder = text.substr(0, colon);
    out.version = text.substr(colon + 1);
    return true;
}

// "1.0.0" fails the first test, is rewritten to "1_0_0" and passes. Text holding both separators,
// such as "1_0.0", is refused by the second test whatever the rewrite gives.
bool IsLauncherVersionText(const std::string& text) {
    if (manifest::IsSafeVersionText(text))
        return true;
    std::string underscored = text;
    std::replace(underscored.begin(), underscored.end(), '.', '_');
    return text.find('_') == std::string::npos && manifest::IsSafeVersionText(underscored);
}

}  // namespace vh::publish
