/*
 * Names the launcher and its self-updater copies, and builds the launcher package's manifest.
 * SelfUpdaterCopyName and IsSelfUpdaterCopyName share one stem/extension split of
 * kLauncherTempExecutableName, so a name made from a token of letters and digits is always
 * recognised. MakeVersion lists the package with LauncherPackageNames, hashes each file with MD5
 * and hands the map to WriteManifestFile.
 */
#include "manifest/generator.h"

#include <utility>
#include <vector>

#include "manifest/manifest.h"
#include "manifest/release_signature.h"
#include "util/file_io.h"
#include "util/md5.h"
#include "util/path.h"

namespace vh::manifest {

// VH_EXECUTABLE_SUFFIX is the target system's ending of program names (".exe" on Windows, none
// here), given by the build.
const char* const kLauncherExecutableName = "launcher" VH_EXECUTABLE_SUFFIX;
const char* const kLauncherTempExecutableName = "launcher_temp" VH_EXECUTABLE_SUFFIX;

namespace {

// "launcher_temp" and its extension ("" or ".exe").
std::pair<std::string, std::string> SelfUpdaterStemAndExtension() {
    const std::string name = kLauncherTempExecutableName;
    // Split at the last dot: with suffix ".exe" this gives {"launcher_temp", ".exe"}; with an
    // empty suffix there is no dot and the extension is empty.
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return {name, ""};
    return {name.substr(0, dot), name.substr(dot)};
}

}  // namespace

std::string SelfUpdaterCopyName(const std::string& token) {
    const auto [stem, extension] = SelfUpdaterStemAndExtension();
    // Token "a1B2" gives "launcher_temp.a1B2", or "launcher_temp.a1B2.exe" with the ".exe" suffix.
    // The token itself is not checked here.
    return stem + "." + token + extension;
}

bool IsSelfUpdaterCopyName(const std::string& name) {
    if (name == kLauncherTempExecutableName)
        return true;
    const auto [stem, extension] = SelfUpdaterStemAndExtension();
    const std::string prefix = stem + ".";
    // The `<=` rejects an empty token: "launcher_temp." without a suffix is exactly prefix plus
    // extension long.
    if (name.size() <= prefix.size() + extension.size() || name.rfind(prefix, 0) != 0 ||
        name.compare(name.size() - extension.size(), extension.size(), extension) != 0) {
        return false;
    }
    // Only ASCII letters and digits may form the token, so "launcher_temp.x.y" without a suffix is
    // not taken for a copy.
    for (size_t i = prefix.size(); i < name.size() - extension.size(); ++i) {
        const char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return false;
    }
    return true;
}

std::vector<std::string> LauncherPackageNames(const std::string& root) {
    std::string base = util::NormalizePath(root, true);
    std::vector<std::string> names;
    std::vector<std::string> candidates = {kLauncherExecutableName, "resources.zip"};
    candidates.insert(candidates.end(), kLauncherFontFiles.begin(), kLauncherFontFiles.end());
    // The keys the launcher trusts travel in the signed package, so they rotate with it.
    candidates.push_back(kReleaseKeysFileName);
    for (const auto& name : candidates) {
        // Only regular files present below root are listed; a missing font or resources.zip is
        // skipped rather than failing.
        if (platform::IsRegularFile(base + name))
            names.push_back(name);
    }
    std::vector<std::string> cefFiles;
    util::ListFilesRecursive(base + "cef", cefFiles);
    for (const auto& path : cefFiles)
        names.push_back(path.substr(base.size()));
    return names;
}

bool MakeVersion(const std::string& root, const std::string& version) {
    std::string base = util::NormalizePath(root, true);
    std::vector<std::string> candidates = LauncherPackageNames(root);
    VersionManifest files;
    for (const auto& name : candidates) {
        platform::File file = platform::File::OpenForRead(base + name);
        std::string hex;
        int64_t size = 0;
        // A file that cannot be opened or hashed is left out of the manifest instead of failing
        // the whole run.
        if (!util::Md5HexOfStream(file, hex, size))
            continue;
        files[util::NormalizePath(name, false)] = {hex, size};
    }
    return WriteManifestFile(base + "launcher_version_map.txt", files,
                             version.empty() ? "1.0.0" : version);
}

}  // namespace vh::manifest
