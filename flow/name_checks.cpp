/*
 * Screens entry names before any file is written. FindUnsafeName rejects names that are not safe
 * relative paths. FindReservedGameName keeps game entries off the version maps and, when the
 * launcher's files are given, off those files. FindNameThroughLink and LinkOnTheWay refuse names
 * whose parent folders on disk are symbolic links. IsMd5Text decides whether a digest may serve as
 * a file name, and each finder returns the first hit in the manifest's key order.
 */
#include "flow/name_checks.h"

#include <set>

#include "manifest/generator.h"
#include "manifest/names.h"
#include "platform/files.h"
#include "util/path.h"

namespace vh::flow {

std::optional<std::string> FindUnsafeName(const manifest::VersionManifest& manifest) {
    for (const auto& [name, entry] : manifest) {
        if (!manifest::IsSafeRelativeName(name))
            return name;
    }
    return std::nullopt;
}

std::optional<RefusedName> FindReservedGameName(const manifest::VersionManifest& game,
                                                const manifest::VersionManifest* launcherFiles) {
    // What the launcher folder holds besides the files of the launcher's manifest.
    static const std::set<std::string> kLauncherOwned = {"save",
                                                         "update",
                                                         "exception",
                                                         "cef",
                                                         "launcher",
                                                         "launcher.exe",
                                                         "launcher_temp",
                                                         "resources.zip",
                                                         "launcher_version_map.txt",
                                                         "tmp_launcher_version_map.txt"};
    // Left empty when `launcherFiles` is null, so then only the version-map names below are
    // refused.
    std::set<std::string> owned;
    if (launcherFiles != nullptr) {
        owned = kLauncherOwned;
        for (const auto& [path, entry] : *launcherFiles) {
            if (path != "version")
                owned.insert(path.substr(0, path.find('/')));
        }
    }
    for (const auto& [name, entry] : game) {
        // rfind with position 0 is a prefix test, so temporary copies named "version_map.txt.tmp."
        // plus any suffix are refused as well.
        if (name == "version_map.txt" || name == "tmp_version_map.txt" ||
            name.rfind("version_map.txt.tmp.", 0) == 0 ||
            name.rfind("tmp_version_map.txt.tmp.", 0) == 0)
            return RefusedName{name, "the game folder's own version map"};
        const std::string first = name.substr(0, name.find('/'));
        const bool selfUpdaterCopy =
            launcherFiles != nullptr && manifest::IsSelfUpdaterCopyName(first);
        if (owned.count(first) || selfUpdaterCopy ||
            (launcherFiles != nullptr && launcherFiles->count(name)))
            return RefusedName{name, "a file of the launcher, which shares the game folder"};
    }
    return std::nullopt;
}

std::optional<std::string> LinkOnTheWay(const std::string& folder, const std::string& name) {
    // Visits each slash in turn: for "a/b/c.txt" it checks folder/a, then folder/a/b. The last
    // segment itself is never checked.
    for (size_t slash = name.find('/'); slash != std::string::npos;
         slash = name.find('/', slash + 1)) {
        const std::string parent = util::JoinPath(folder, name.substr(0, slash));
        if (platform::IsSymbolicLink(parent))
            return parent;
    }
    return std::nullopt;
}

std::optional<RefusedName> FindNameThroughLink(const manifest::VersionManifest& names,
                                               const std::string& folder) {
    // A game has thousands of files in a few folders: each folder is looked at once.
    std::set<std::string> seen;
    for (const auto& [name, entry] : names) {
        const size_t last = name.rfind('/');
        // A name without a slash has no parent folder inside `folder`. A parent already in `seen`
        // was checked with an earlier name, so only the first name of each folder is tested.
        if (last == std::string::npos || !seen.insert(name.substr(0, last)).second)
            continue;
        if (auto link = LinkOnTheWay(folder, name))
            return RefusedName{name, "it would be written through the symbolic link " + *link};
    }
    return std::nullopt;
}

bool IsMd5Text(const std::string& text) {
    if (text.size() != 32)
        return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

}  // namespace vh::flow
