/*
 * Walks folders and reads, writes and copies whole files through the platform file layer. The
 * walks build each path by appending an entry name to NormalizePath(directory, true), and they
 * descend into subfolders only after a folder's own entries are listed. Reads are either unbounded
 * or bounded by a byte limit that is checked before and during reading. Replaces and copies go
 * through a temporary beside the target and then a rename.
 */
#include "util/file_io.h"

#include <algorithm>
#include <cctype>

#include "util/path.h"

namespace vh::util {

// The count includes whatever `out` held before the call, since it is not cleared. A subfolder
// that cannot be listed adds nothing and does not turn the result into -1. Entries that are
// neither files nor folders are skipped.
int ListFilesRecursive(const std::string& directory, std::vector<std::string>& out,
                       const std::vector<std::string>& excluded) {
    std::string base = NormalizePath(directory, true);
    auto entries = platform::ListDirectory(base);
    if (!entries)
        return -1;
    std::vector<std::string> subfolders;
    for (const auto& entry : *entries) {
        if (entry.kind == platform::EntryKind::File) {
            out.push_back(base + entry.name);
        } else if (entry.kind == platform::EntryKind::Directory &&
                   std::find(excluded.begin(), excluded.end(), entry.name) == excluded.end()) {
            subfolders.push_back(base + entry.name);
        }
    }
    for (const auto& folder : subfolders)
        ListFilesRecursive(folder, out, excluded);
    return static_cast<int>(out.size());
}

// Unlike ListFilesRecursive, `out` is cleared first and receives bare names rather than joined
// paths.
int ListSubdirectories(const std::string& directory, std::vector<std::string>& out) {
    out.clear();
    auto entries = platform::ListDirectory(NormalizePath(directory, true));
    if (!entries)
        return -1;
    for (const auto& entry : *entries) {
        if (entry.kind == platform::EntryKind::Directory)
            out.push_back(entry.name);
    }
    return static_cast<int>(out.size());
}

void DeleteTree(const std::string& directory) {
    std::string base = NormalizePath(directory, true);
    auto entries = platform::ListDirectory(base);
    if (!entries)
        return;
    for (const auto& entry : *entries) {
        std::string path = base + entry.name;
        if (entry.kind == platform::EntryKind::Directory) {
            DeleteTree(path);
        } else if (platform::MakeWritable(path)) {
            platform::RemoveFile(path);
        }
    }
    platform::RemoveDirectory(NormalizePath(directory, false));
}

bool ReadWholeFile(const std::string& path, std::string& out) {
    platform::File file = platform::File::OpenForRead(path);
    if (!file.IsOpen())
        return false;
    out.clear();
    // An unknown or zero size only skips the reservation; reading goes on until Read returns 0. On
    // a read error, `out` keeps the bytes read so far while the result is false.
    if (auto size = file.Size(); size && *size > 0)
        out.reserve(static_cast<size_t>(*size));
    char buffer[1 << 16];
    for (;;) {
        int64_t n = file.Read(buffer, sizeof buffer);
        if (n < 0)
            return false;
        if (n == 0)
            break;
        out.append(buffer, static_cast<size_t>(n));
    }
    return true;
}

bool ReadBoundedFile(const std::string& path, int64_t maxBytes, std::string& out,
                     std::string& problem) {
    // This is checked first so that a missing file gets its own message rather than the
    // not-regular one.
    if (!platform::PathExists(path)) {
        problem = "there is no such file";
        return false;
    }
    platform::File file = platform::File::OpenRegularForRead(path);
    if (!file.IsOpen()) {
        problem = "it is not a regular file that can be read";
        return false;
    }
    const std::string limit = "it is larger than " + std::to_string(maxBytes) + " bytes";
    // An unknown size counts as too large. With maxBytes 100, a 100-byte file passes and a
    // 101-byte file stops here.
    if (auto size = file.Size(); !size || *size > maxBytes) {
        problem = limit;
        return false;
    }
    out.clear();
    char buffer[1 << 16];
    for (;;) {
        int64_t n = file.Read(buffer, sizeof buffer);
        if (n < 0) {
            problem = "it could not be read";
            return false;
        }
        if (n == 0)
            return true;
        // The file may grow while it is read.
        if (static_cast<int64_t>(out.size()) + n > maxBytes) {
            // With maxBytes 100 and 80 bytes already read, a further 30-byte chunk makes 110 and
            // fails, even though the file fit when its size was taken.
            problem = limit;
            return false;
        }
        out.append(buffer, static_cast<size_t>(n));
    }
}

bool WriteWholeFile(const std::string& path, const std::string& bytes) {
    platform::File file = platform::File::CreateForWrite(path);
    return file.IsOpen() && file.WriteAll(bytes.data(), bytes.size());
}

bool WriteFileAtomically(const std::string& path, const std::string& bytes, Durability durability) {
    return platform::ReplaceFileContents(path, bytes, platform::FileUse::Data,
                                         durability == Durability::PowerLoss);
}

bool CopyFileReplacing(const std::string& from, const std::string& to, bool executable) {
    platform::File source = platform::File::OpenForRead(from);
    // A source that cannot be identified or is not a regular file fails before any temporary
    // exists, so there is nothing to remove.
    const auto identity = source.Identity();
    if (!identity || !identity->regular)
        return false;
    std::string temporary;
    {
        platform::File target =
            platform::File::CreateTemporaryBeside(to, platform::FileUse::Data, temporary);
        // The copy keeps what the source allows (a cef helper stays executable).
        if (!target.IsOpen() || !target.CopyAccessFrom(source, executable)) {
            target.Close();
            // Creation may fail before a name was chosen, so only a temporary that was named is
            // removed.
            if (!temporary.empty())
                platform::RemoveFile(temporary);
            return false;
        }
        std::string buffer(1 << 20, '\0');
        bool copied = true;
        for (;;) {
            int64_t n = source.Read(buffer.data(), buffer.size());
            if (n == 0)
                break;
            if (n < 0 || !target.WriteAll(buffer.data(), static_cast<size_t>(n))) {
                copied = false;
                break;
            }
        }
        // Syncing before the rename means `to` never names unflushed content. Any failure here
        // discards the copy and leaves `to` untouched.
        if (!copied || !target.Sync()) {
            target.Close();
            platform::RemoveFile(temporary);
            return false;
        }
    }
    if (!platform::RenameFile(temporary, to)) {
        platform::RemoveFile(temporary);
        return false;
    }
    std::string folder, name;
    // The folder holding `to` is synced so that the rename itself is recorded. Its result is not
    // checked, since the copy is already in place.
    platform::SyncDirectory(SplitPath(to, folder, name) ? folder : ".");
    return true;
}

// The handle is taken by value and released on return. Reaching the end before `n` bytes gives
// nullopt rather than a short string; an `n` of 0 gives an empty string from any open file.
std::optional<std::string> ReadHandleBytes(platform::File file, size_t n) {
    if (!file.IsOpen())
        return std::nullopt;
    std::string buffer(n, '\0');
    size_t done = 0;
    while (done < n) {
        int64_t got = file.Read(buffer.data() + done, n - done);
        if (got <= 0)
            return std::nullopt;
        done += static_cast<size_t>(got);
    }
    return buffer;
}

// Example: for data/state.json the folder is data/ and the prefix is state.json.tmp., so only
// siblings of 15 + 32 characters ending in 32 hex digits of either case are removed. A path with
// no slash is searched for in the current folder.
void RemoveLeftoverTemporaries(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string prefix =
        (slash == std::string::npos ? path : path.substr(slash + 1)) + ".tmp.";
    const auto entries = platform::ListDirectory(folder);
    if (!entries)
        return;
    for (const auto& entry : *entries) {
        const std::string& name = entry.name;
        if (name.size() != prefix.size() + 32 || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        if (std::all_of(name.begin() + prefix.size(), name.end(),
                        [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
            platform::RemoveFile(JoinPath(folder, name));
    }
}

}  // namespace vh::util
