/*
 * Compares the bytes a run will write with the free space of a folder's disk, and builds the
 * shortfall that names the folder and both figures. Whether two folders share a file system is
 * decided by the nearest existing ancestor of each.
 */
#include "flow/disk_space.h"

#include "flow/flow_text.h"
#include "platform/files.h"

namespace vh::flow {

namespace {

// Walks up until a path exists. For example, a missing "/a/b/c" tries "/a/b", then "/a", then "/",
// and gives nullopt after "/".
std::optional<platform::FileIdentity> NearestExisting(std::string path) {
    path = platform::MakeAbsolute(path);
    for (;;) {
        if (auto identity = platform::PathIdentity(path))
            return identity;
        const size_t slash = path.find_last_of('/');
        if (slash == std::string::npos || path == "/")
            return std::nullopt;
        path = slash == 0 ? "/" : path.substr(0, slash);
    }
}

// The folder as the player finds it: absolute, without "." segments.
std::string Named(const std::string& folder) {
    std::string path = platform::MakeAbsolute(folder);
    // Each "/./" loses two characters, so "/x/./y" becomes "/x/y". The search restarts each time,
    // which also handles runs such as "/././".
    for (size_t at = path.find("/./"); at != std::string::npos; at = path.find("/./"))
        path.erase(at, 2);
    return path;
}

}  // namespace

std::optional<SpaceShortfall> CheckFreeSpace(const std::string& folder, int64_t needed) {
    const auto space = platform::QueryDiskSpace(folder);
    // Needed bytes of zero or less are never short.
    if (!space || needed <= 0 || static_cast<uint64_t>(needed) <= space->availableToUser)
        return std::nullopt;
    return SpaceShortfall{Named(folder), needed, space->availableToUser};
}

SpaceShortfall ShortfallNow(const std::string& folder, int64_t needed) {
    const auto space = platform::QueryDiskSpace(folder);
    // A negative need is reported as 0; an unreadable disk is reported with 0 available.
    return {Named(folder), needed < 0 ? 0 : needed, space ? space->availableToUser : 0};
}

std::string DescribeShortfall(const SpaceShortfall& shortfall) {
    return shortfall.folder + ": " + SizeInWords(shortfall.needed) + " needed, " +
           SizeInWords(static_cast<int64_t>(shortfall.available)) + " free";
}

bool OnSameFileSystem(const std::string& a, const std::string& b) {
    const auto first = NearestExisting(a), second = NearestExisting(b);
    return first && second && first->device == second->device;
}

}  // namespace vh::flow
