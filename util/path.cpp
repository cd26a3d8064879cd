/*
 * Rewrites path text in "/" form, splits it at its last separator, and creates folders through the
 * platform layer. NormalizePath and SplitPath work on text alone, while MakeDirectories,
 * MakeParentFolders and IsDirectory query or change the disk. MakeParentFolders uses SplitPath to
 * find the folder part and MakeDirectories to create it.
 */
#include "util/path.h"

#include <algorithm>
#include <string_view>

#include "platform/files.h"

namespace vh::util {

std::string JoinPath(const std::string& directory, const std::string& name) {
    return directory + "/" + name;
}

std::string NormalizePath(const std::string& path, bool trailingSeparator) {
    std::string result = path;
    std::replace(result.begin(), result.end(), '\\', '/');
    if (trailingSeparator) {
        if (result.empty() || result.back() != '/')
            result += '/';
    } else {
        while (!result.empty() && result.back() == '/')
            result.pop_back();
    }
    return result;
}

std::string NormalizeFolderPath(const std::string& path) {
    if (path.empty())
        return path;
    std::string unified = path;
    std::replace(unified.begin(), unified.end(), '\\', '/');
    const bool absolute = unified.front() == '/';
    std::string result;
    size_t start = 0;
    // The bound is "<=" so the segment after the last separator is still read. After it, start
    // becomes size + 1 and the loop ends. Example: "C:\a\\.\b\" becomes "C:/a//./b/", with
    // segments "C:", "a", "", ".", "b", "", and the result "C:/a/b".
    while (start <= unified.size()) {
        size_t end = unified.find('/', start);
        if (end == std::string::npos)
            end = unified.size();
        const std::string_view segment(unified.data() + start, end - start);
        if (!segment.empty() && segment != ".") {
            if (!result.empty())
                result += '/';
            result += segment;
        }
        start = end + 1;
    }
    // An absolute path whose segments all vanish, such as "//" or "/./", gives result "" and
    // returns "/".
    if (absolute)
        return "/" + result;
    return result.empty() ? std::string(".") : result;
}

bool SplitPath(const std::string& path, std::string& directory, std::string& name) {
    std::string normal = path;
    std::replace(normal.begin(), normal.end(), '\\', '/');
    size_t slash = normal.rfind('/');
    // A separator at index 0 means the path sits directly under the root, so "/file" is refused.
    // MakeParentFolders then returns true without creating anything.
    if (slash == std::string::npos || slash == 0)
        return false;
    directory = normal.substr(0, slash);
    name = normal.substr(slash + 1);
    return true;
}

bool MakeDirectories(const std::string& path) {
    if (path.empty())
        return false;
    // The trailing "/" makes the loop below visit the last component too. For example, "a/b"
    // becomes "a/b/" and yields the prefixes "a/" and "a/b/".
    std::string normal = NormalizePath(path, true);
    for (size_t slash = normal.find('/'); slash != std::string::npos;
         slash = normal.find('/', slash + 1)) {
        std::string prefix = normal.substr(0, slash + 1);
        // The root and the current folder exist already. "./" is only matched as the very first
        // prefix.
        if (prefix == "./" || prefix == "/")
            continue;
        if (!platform::IsDirectoryPath(prefix))
            platform::CreateDirectory(prefix);
    }
    return true;
}

bool IsDirectory(const std::string& path) {
    // A relative path is resolved against the current directory before the platform query.
    return platform::IsDirectoryPath(platform::MakeAbsolute(path));
}

bool MakeParentFolders(const std::string& path) {
    std::string directory, name;
    if (!SplitPath(path, directory, name))
        return true;
    return MakeDirectories(directory);
}

}  // namespace vh::util
