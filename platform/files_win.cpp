/*
 * Implements the platform file layer on the Win32 API: File handles for reading, writing and
 * flushing, path queries, directory listing, access-list checks, durable whole-file replacement
 * and path helpers. Writes, flushes and renames are reported to one process-wide observer set by
 * SetFileEventObserver. g_observing lets these paths skip the lock and the path lookup when no
 * observer is set, and t_quiet mutes one thread while SyncFileSystem walks a tree. Opens that
 * write go through OpenNoFollow, which refuses reparse points and folders, while queries go
 * through FollowedInfo, which follows them. ReplaceFileContents joins the pieces: it writes a
 * temporary beside the target, optionally flushes it, renames it over the target with
 * write-through, then reports a folder flush.
 */
#include "platform/files.h"

#include "platform/win_text.h"

#include <aclapi.h>
#include <bcrypt.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>

namespace vh::platform {

namespace detail {
// Turns the platform-neutral handle back into a Win32 HANDLE and closes it; the result of
// CloseHandle is not looked at.
void CloseNativeHandle(NativeHandle handle) {
    ::CloseHandle(win::AsHandle(handle));
}
}  // namespace detail

namespace {

using win::AsHandle;
using win::AsNative;
using win::WidePath;

// Mirrors whether g_observer is set. It is written only under g_observerLock, in
// SetFileEventObserver, so Notify can return without locking when nobody listens.
std::atomic<bool> g_observing{false};
// Guards g_observer, so an observer is never replaced while a notification is calling it.
std::mutex g_observerLock;
FileEventObserver g_observer;

// Set while SyncFileSystem flushes file by file: the observer hears of one flush, not of each.
thread_local bool t_quiet = false;

// Runs the observer under the lock, so calls from different threads are serialized. In this file
// only RenameFile fills `to`, with the rename target.
void Notify(FileEvent event, const std::string& path, const std::string& to = {}) {
    if (!g_observing.load(std::memory_order_relaxed) || t_quiet)
        return;
    std::lock_guard lock(g_observerLock);
    // Checked again under the lock because the relaxed flag may be stale when the observer has
    // just been cleared.
    if (g_observer)
        g_observer(event, path, to);
}

// Returns the normalized DOS path of an open handle, or empty when the call fails or the path does
// not fit in 4 × MAX_PATH (1040) wide characters.
std::string PathOfHandle(HANDLE handle) {
    wchar_t buffer[MAX_PATH * 4];
    const DWORD n =
        ::GetFinalPathNameByHandleW(handle, buffer, static_cast<DWORD>(std::size(buffer)),
                                    FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    // On success n counts characters without the terminator; when the buffer is too small it is
    // the size needed instead, so n >= the buffer size means the result was cut short.
    if (n == 0 || n >= std::size(buffer))
        return {};
    std::wstring_view path(buffer, n);
    // Strips the extended-length prefix, so the observer gets `C:\a` rather than `\\?\C:\a`.
    if (path.rfind(L"\\\\?\\", 0) == 0)
        path.remove_prefix(4);
    return win::NarrowPath(path);
}

// Tests the same two conditions as Notify before calling PathOfHandle, so the system call that
// resolves the path is skipped when no observer listens.
void NotifyHandle(FileEvent event, NativeHandle handle) {
    if (g_observing.load(std::memory_order_relaxed) && !t_quiet)
        Notify(event, PathOfHandle(AsHandle(handle)));
}

// Every file is shared for reading, writing and deletion, so that it can be read while written
// and renamed over or deleted while another handle has it open, as on POSIX systems.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens without following a reparse point at `path` (symbolic link, junction, mount point) and
// refuses one: what the POSIX side does with O_NOFOLLOW.
HANDLE OpenNoFollow(const std::string& path, DWORD access, DWORD disposition) {
    // FILE_READ_ATTRIBUTES is always added so the check below works even when a caller asks for
    // access 0 (SetExecutable) or append-only access.
    HANDLE handle =
        ::CreateFileW(WidePath(path).c_str(), access | FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                      disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return handle;
    BY_HANDLE_FILE_INFORMATION info{};
    // A handle to a reparse point itself, or to a folder, is closed and the caller sees
    // ERROR_CANT_ACCESS_FILE. CreateTemporaryBeside treats that code as a hard failure, not as a
    // name clash.
    if (!::GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
        ::CloseHandle(handle);
        ::SetLastError(ERROR_CANT_ACCESS_FILE);
        return INVALID_HANDLE_VALUE;
    }
    return handle;
}

// What `path` names, following reparse points as stat does.
bool FollowedInfo(const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
    // FILE_FLAG_BACKUP_SEMANTICS is needed to open folders. Without FILE_FLAG_OPEN_REPARSE_POINT,
    // links and junctions are followed to their target. An empty path means the current folder.
    HANDLE handle =
        ::CreateFileW(WidePath(path.empty() ? "." : path).c_str(), FILE_READ_ATTRIBUTES, kShareAll,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    const bool ok = ::GetFileInformationByHandle(handle, &info) != 0;
    ::CloseHandle(handle);
    return ok;
}

// Anything that is neither a folder nor a device counts as regular; the reparse bit is not looked
// at.
bool IsRegular(const BY_HANDLE_FILE_INFORMATION& info) {
    return (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

// Volume serial plus the 64-bit file index names one file whatever link it is reached by; for
// example, index high 0x1 and low 0x2 give 0x100000002.
FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& info, bool regular) {
    return FileIdentity{info.dwVolumeSerialNumber,
                        (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow,
                        regular};
}

// True for "C:", "C:/" and "C:\": two or three characters with a colon second. The third character
// is not checked.
bool IsDriveRoot(const std::string& path) {
    return path.size() <= 3 && path.size() >= 2 && path[1] == ':';
}

// Drops trailing separators, then cuts at the last one. "C:/a/b/" gives "C:/a", and "C:/a" gives
// "C:/" because a bare drive gains a slash. "/ab" gives "/". "a", "C:/" and any path of two
// characters or fewer give empty, which callers treat as having no parent.
std::string ParentOf(std::string path) {
    // The size check keeps a lone "/", and the drive check keeps the slash of "C:/".
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\') && !IsDriveRoot(path))
        path.pop_back();
    const size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos || IsDriveRoot(path) || path.size() <= 2)
        return {};
    std::string parent = path.substr(0, slash);
    if (parent.size() == 2 && parent[1] == ':')
        parent += '/';
    return parent.empty() ? "/" : parent;
}

// Flushes each regular file under `folder` (not following reparse points), the fallback when
// the volume cannot be flushed as a whole.
bool SyncTree(const std::string& folder) {
    // ListDirectory reports reparse points as Symlink, which neither branch below takes, so links
    // and junctions are never descended. Devices (Other) are skipped too.
    auto entries = ListDirectory(folder);
    if (!entries)
        return false;
    bool ok = true;
    for (const auto& entry : *entries) {
        const std::string path = folder + "/" + entry.name;
        // Placing `&& ok` after the call keeps flushing the remaining entries after one fails,
        // while still remembering the failure.
        if (entry.kind == EntryKind::File)
            ok = SyncFile(path) && ok;
        else if (entry.kind == EntryKind::Directory)
            ok = SyncTree(path) && ok;
    }
    return ok;
}

}  // namespace

// Taking the lock makes a notification already running finish with the old observer before it is
// replaced. Passing an empty observer turns notifications off.
void SetFileEventObserver(FileEventObserver observer) {
    std::lock_guard lock(g_observerLock);
    g_observer = std::move(observer);
    g_observing.store(static_cast<bool>(g_observer), std::memory_order_relaxed);
}

// Follows links and accepts pipes and devices. Folders fail to open because no backup flag is
// passed.
File File::OpenForRead(const std::string& path) {
    HANDLE handle = ::CreateFileW(WidePath(path).c_str(), GENERIC_READ, kShareAll, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    return File(AsNative(handle));
}

File File::OpenRegularForRead(const std::string& path) {
    // A pipe with no server or a busy one fails at once rather than waiting; devices and pipes
    // that do open are not disk files and are closed again.
    HANDLE handle = ::CreateFileW(WidePath(path).c_str(), GENERIC_READ, kShareAll, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    File file(AsNative(handle));
    BY_HANDLE_FILE_INFORMATION info{};
    // Pipes, consoles and other character devices fail the disk-type check. A device that passes
    // it is still refused by IsRegular.
    if (!file.IsOpen() || ::GetFileType(handle) != FILE_TYPE_DISK ||
        !::GetFileInformationByHandle(handle, &info) || !IsRegular(info))
        return File();
    return file;
}

File File::CreateForWrite(const std::string& path, FileUse) {
    // Opened as it is and emptied afterwards: truncating at open would act on a reparse point
    // before it could be refused.
    File file(AsNative(OpenNoFollow(path, GENERIC_WRITE, OPEN_ALWAYS)));
    // A file that cannot be emptied is closed, so the caller never writes over stale bytes left at
    // its end.
    if (file.IsOpen() && !file.Truncate(0))
        file.Close();
    return file;
}

File File::OpenForUpdate(const std::string& path, FileUse) {
    return File(AsNative(OpenNoFollow(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS)));
}

// FILE_APPEND_DATA does not carry SYNCHRONIZE the way GENERIC_WRITE does, so it is added by hand
// for the synchronous writes.
File File::OpenForAppend(const std::string& path, FileUse) {
    // Without FILE_WRITE_DATA every write goes to the end, as with O_APPEND.
    return File(AsNative(OpenNoFollow(path, FILE_APPEND_DATA | SYNCHRONIZE, OPEN_ALWAYS)));
}

// Makes up to 8 attempts, each on a fresh name "<path>.tmp.<32 hex digits>". Only a name clash
// leads to another attempt; any other error stops the loop. On failure `temporary` is emptied, so
// callers have nothing to delete.
File File::CreateTemporaryBeside(const std::string& path, FileUse, std::string& temporary) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        temporary = path + ".tmp." + RandomToken();
        HANDLE handle = OpenNoFollow(temporary, GENERIC_WRITE, CREATE_NEW);
        if (handle != INVALID_HANDLE_VALUE)
            return File(AsNative(handle));
        if (::GetLastError() != ERROR_FILE_EXISTS && ::GetLastError() != ERROR_ALREADY_EXISTS)
            break;
    }
    temporary.clear();
    return File();
}

File File::CreateNew(const std::string& path, FileUse) {
    // CREATE_NEW fails on any name that exists, a dangling symbolic link or junction included.
    return File(AsNative(OpenNoFollow(path, GENERIC_WRITE, CREATE_NEW)));
}

// Reads at the handle's current position. Each request is capped at 1 GiB (1u << 30) to fit a
// DWORD, so a larger size returns a short count. End of file and a pipe whose writer has gone both
// read as 0.
int64_t File::Read(void* buffer, size_t size) {
    DWORD got = 0;
    const DWORD ask = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
    if (!::ReadFile(AsHandle(fd_.Get()), buffer, ask, &got, nullptr))
        return ::GetLastError() == ERROR_HANDLE_EOF || ::GetLastError() == ERROR_BROKEN_PIPE ? 0
                                                                                             : -1;
    return got;
}

// Each pass builds a fresh OVERLAPPED with the 64-bit position split in two; for example, position
// 0x100000010 gives OffsetHigh 1 and Offset 0x10. The loop ends early only at end of file, and
// returns how many bytes it read.
int64_t File::ReadAt(void* buffer, size_t size, int64_t offset) {
    size_t done = 0;
    auto* out = static_cast<char*>(buffer);
    while (done < size) {
        OVERLAPPED at{};
        const uint64_t position = static_cast<uint64_t>(offset) + done;
        at.Offset = static_cast<DWORD>(position);
        at.OffsetHigh = static_cast<DWORD>(position >> 32);
        DWORD got = 0;
        const DWORD ask = static_cast<DWORD>(std::min<size_t>(size - done, 1u << 30));
        if (!::ReadFile(AsHandle(fd_.Get()), out + done, ask, &got, &at)) {
            if (::GetLastError() == ERROR_HANDLE_EOF)
                break;
            return -1;
        }
        // A successful read of zero bytes also means end of file on a synchronous handle.
        if (got == 0)
            break;
        done += got;
    }
    return static_cast<int64_t>(done);
}

// The observer hears of the write before it is tried, whether it succeeds or not. One call writes
// at most 1 GiB and returns that count, which may be short.
int64_t File::Write(const void* data, size_t size) {
    NotifyHandle(FileEvent::Write, fd_.Get());
    DWORD written = 0;
    const DWORD ask = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
    if (!::WriteFile(AsHandle(fd_.Get()), data, ask, &written, nullptr))
        return -1;
    return written;
}

// Writes until every byte is out, sending one notification per call, not one per chunk. A
// successful write of zero bytes counts as failure, so the loop cannot spin forever.
bool File::WriteAll(const void* data, size_t size) {
    NotifyHandle(FileEvent::Write, fd_.Get());
    const auto* in = static_cast<const char*>(data);
    while (size > 0) {
        DWORD written = 0;
        const DWORD ask = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
        if (!::WriteFile(AsHandle(fd_.Get()), in, ask, &written, nullptr) || written == 0)
            return false;
        in += written;
        size -= written;
    }
    return true;
}

// Like WriteAll, except each chunk goes to an explicit offset that advances by what was written,
// apart from the handle's own position.
bool File::WriteAllAt(const void* data, size_t size, int64_t offset) {
    NotifyHandle(FileEvent::Write, fd_.Get());
    const auto* in = static_cast<const char*>(data);
    while (size > 0) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset));
        at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
        DWORD written = 0;
        const DWORD ask = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
        if (!::WriteFile(AsHandle(fd_.Get()), in, ask, &written, &at) || written == 0)
            return false;
        in += written;
        offset += written;
        size -= written;
    }
    return true;
}

// FlushFileBuffers writes the file's data and metadata to disk. The observer is told before the
// flush, and an unopened File fails without a notification.
bool File::Sync() {
    if (!fd_.IsValid())
        return false;
    NotifyHandle(FileEvent::SyncFile, fd_.Get());
    return ::FlushFileBuffers(AsHandle(fd_.Get())) != 0;
}

// Windows has no call that starts the write-back of a range without waiting for it.
void File::StartWriteBack(int64_t, int64_t) {}

// The read-ahead hint exists only as a flag at open time on Windows.
void File::AdviseSequentialRead() {}

// The current length from the handle; nullopt when the File is not open or the query fails.
std::optional<int64_t> File::Size() const {
    LARGE_INTEGER size{};
    if (!fd_.IsValid() || !::GetFileSizeEx(AsHandle(fd_.Get()), &size))
        return std::nullopt;
    return static_cast<int64_t>(size.QuadPart);
}

// On a handle, regular needs both the attributes and a disk-type handle, so a pipe opened by path
// does not count. PathIdentity below looks at the attributes only.
std::optional<FileIdentity> File::Identity() const {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!fd_.IsValid() || !::GetFileInformationByHandle(AsHandle(fd_.Get()), &info))
        return std::nullopt;
    const bool regular = IsRegular(info) && ::GetFileType(AsHandle(fd_.Get())) == FILE_TYPE_DISK;
    return IdentityOf(info, regular);
}

// Follows links, so a link and its target give the same identity.
std::optional<FileIdentity> PathIdentity(const std::string& path) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!FollowedInfo(path, info))
        return std::nullopt;
    return IdentityOf(info, IsRegular(info));
}

// Copies nothing. It returns true when both this File and `source` are open, and the flag is
// ignored.
bool File::CopyAccessFrom(const File& source, bool) {
    return fd_.IsValid() && source.IsOpen();
}

// Moves the end of file through the handle, shrinking or extending it. This needs write access,
// and an unopened File returns false.
bool File::Truncate(int64_t size) {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = size;
    return fd_.IsValid() && ::SetFileInformationByHandle(AsHandle(fd_.Get()), FileEndOfFileInfo,
                                                         &end, sizeof end) != 0;
}

// Lists every name but "." and "..", sorted. Reparse points are reported as Symlink before the
// folder bit is looked at, so a junction is never a Directory. FindExInfoBasic leaves out the
// short 8.3 names.
std::optional<std::vector<DirectoryEntry>> ListDirectory(const std::string& path) {
    // An empty path lists the current folder; "\*" matches every entry.
    const std::wstring pattern = WidePath(path.empty() ? "." : path) + L"\\*";
    WIN32_FIND_DATAW found{};
    HANDLE search = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                       FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
        // An empty folder still lists "." and ".."; only a drive root may have nothing at all.
        if (::GetLastError() == ERROR_FILE_NOT_FOUND && IsDirectoryPath(path))
            return std::vector<DirectoryEntry>{};
        return std::nullopt;
    }
    std::vector<DirectoryEntry> entries;
    do {
        std::string name = win::Narrow(found.cFileName);
        if (name == "." || name == "..")
            continue;
        EntryKind kind = EntryKind::File;
        // The order of these tests decides the kind: reparse point first, then folder, then
        // device, and anything else is a File.
        if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
            kind = EntryKind::Symlink;
        else if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            kind = EntryKind::Directory;
        else if (found.dwFileAttributes & FILE_ATTRIBUTE_DEVICE)
            kind = EntryKind::Other;
        entries.push_back({std::move(name), kind});
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    // Sorting compares the narrowed bytes, so the result does not depend on the file system's
    // enumeration order; "B" sorts before "a".
    std::sort(entries.begin(), entries.end(),
              [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
    return entries;
}

namespace {

// Rights that let their holder change a file or what a folder holds: its data, its entries, its
// access list or its owner.
constexpr ACCESS_MASK kModifyingRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_DELETE_CHILD |
                                         DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE |
                                         GENERIC_ALL;

// Copies the process token's user SID as raw bytes, or returns empty when the token cannot be
// read; IsTrustedSid then trusts only the system account and Administrators. The first
// GetTokenInformation call only asks for the size.
std::vector<uint8_t> CurrentUserSid() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<uint8_t> buffer(size);
    std::vector<uint8_t> sid;
    if (size != 0 && ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
        PSID user = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
        if (::IsValidSid(user)) {
            const auto* bytes = static_cast<const uint8_t*>(user);
            sid.assign(bytes, bytes + ::GetLengthSid(user));
        }
    }
    ::CloseHandle(token);
    return sid;
}

// The current user, the system account and the Administrators group: the same trust as the
// POSIX side gives the current user and root.
bool IsTrustedSid(PSID sid, const std::vector<uint8_t>& user) {
    // A null or malformed SID is never trusted.
    if (sid == nullptr || !::IsValidSid(sid))
        return false;
    if (!user.empty() && ::EqualSid(sid, const_cast<uint8_t*>(user.data())))
        return true;
    return ::IsWellKnownSid(sid, WinLocalSystemSid) ||
           ::IsWellKnownSid(sid, WinBuiltinAdministratorsSid);
}

}  // namespace

// Answers false only when the owner is trusted and every allow entry that grants a modifying right
// names a trusted SID. Failing to read the descriptor or any entry answers true. Deny entries are
// ignored, and so are inherit-only entries, which apply only to what the folder will hold.
bool OthersCanModify(const std::string& path) {
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    std::wstring wide = WidePath(path);
    if (::GetNamedSecurityInfoW(wide.c_str(), SE_FILE_OBJECT,
                                OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                                nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
        return true;
    const std::vector<uint8_t> user = CurrentUserSid();
    // An owner may always rewrite the access list; no list at all grants everyone everything.
    bool others = !IsTrustedSid(owner, user) || dacl == nullptr;
    // The `!others` test also guards the read of dacl->AceCount: a null list has already set
    // `others`.
    for (DWORD i = 0; !others && i < dacl->AceCount; ++i) {
        void* entry = nullptr;
        if (!::GetAce(dacl, i, &entry)) {
            others = true;
            break;
        }
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        // Only plain allow entries are weighed; object and callback allow types and all deny
        // entries are passed over.
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE))
            continue;
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
        if ((allowed->Mask & kModifyingRights) != 0 &&
            !IsTrustedSid(reinterpret_cast<PSID>(&allowed->SidStart), user))
            others = true;
    }
    ::LocalFree(descriptor);
    return others;
}

bool PathExists(const std::string& path) {
    BY_HANDLE_FILE_INFORMATION info{};
    return FollowedInfo(path, info);
}

bool IsDirectoryPath(const std::string& path) {
    BY_HANDLE_FILE_INFORMATION info{};
    return FollowedInfo(path, info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsRegularFile(const std::string& path) {
    BY_HANDLE_FILE_INFORMATION info{};
    return FollowedInfo(path, info) && IsRegular(info);
}

// GetFileAttributesW does not follow the last component, so a link reports its own reparse bit.
// Any reparse point counts, junctions and mount points included.
bool IsSymbolicLink(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesW(WidePath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Only regular files have a size here. The two 32-bit halves combine, so high 1 and low 0 give 4
// GiB.
std::optional<int64_t> FileSize(const std::string& path) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!FollowedInfo(path, info) || !IsRegular(info))
        return std::nullopt;
    return static_cast<int64_t>((static_cast<uint64_t>(info.nFileSizeHigh) << 32) |
                                info.nFileSizeLow);
}

bool CreateDirectory(const std::string& path) {
    return ::CreateDirectoryW(WidePath(path).c_str(), nullptr) != 0;
}

bool RemoveFile(const std::string& path) {
    return ::DeleteFileW(WidePath(path).c_str()) != 0;
}

bool RemoveDirectory(const std::string& path) {
    return ::RemoveDirectoryW(WidePath(path).c_str()) != 0;
}

// The observer hears of the rename before it is tried. An existing target is replaced.
bool RenameFile(const std::string& from, const std::string& to) {
    Notify(FileEvent::Rename, from, to);
    // Write-through: the call returns once the rename is on the disk, which on POSIX systems
    // takes a flush of the folder.
    return ::MoveFileExW(WidePath(from).c_str(), WidePath(to).c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

// Windows runs programs by their name, not by a bit in the file: only the checks remain.
bool SetExecutable(const std::string& path, bool) {
    // Checks only that a disk file that is not a link stands at `path`. Access 0 still gets
    // FILE_READ_ATTRIBUTES from OpenNoFollow.
    HANDLE handle = OpenNoFollow(path, 0, OPEN_EXISTING);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    const bool disk = ::GetFileType(handle) == FILE_TYPE_DISK;
    ::CloseHandle(handle);
    return disk;
}

// Clears only the read-only attribute and keeps the others. A reparse point is left untouched and
// counts as success, as does a file that is already writable.
bool MakeWritable(const std::string& path) {
    const std::wstring wide = WidePath(path);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return false;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) || !(attributes & FILE_ATTRIBUTE_READONLY))
        return true;
    return ::SetFileAttributesW(wide.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY}) != 0;
}

// A folder's entries are made durable by the write-through renames; flushing a folder handle is
// refused on many file systems, so this checks that the folder is there and reports the flush.
bool SyncDirectory(const std::string& path) {
    const std::string folder = path.empty() ? "." : path;
    HANDLE handle = ::CreateFileW(WidePath(folder).c_str(), FILE_READ_ATTRIBUTES, kShareAll,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    // The folder's resolved path is reported, in the same form PathOfHandle gives for file
    // flushes.
    Notify(FileEvent::SyncDirectory, PathOfHandle(handle));
    ::CloseHandle(handle);
    return true;
}

bool SyncFile(const std::string& path) {
    // The write access that FlushFileBuffers needs means a read-only file fails here. Links are
    // refused, not followed.
    HANDLE handle = OpenNoFollow(path, GENERIC_WRITE, OPEN_EXISTING);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    NotifyHandle(FileEvent::SyncFile, AsNative(handle));
    const bool ok = ::FlushFileBuffers(handle) != 0;
    ::CloseHandle(handle);
    return ok;
}

bool SyncFileSystem(const std::string& path) {
    // An empty path means the current folder; the single SyncFileSystem event names the absolute
    // path.
    const std::string absolute = MakeAbsolute(path.empty() ? "." : path);
    Notify(FileEvent::SyncFileSystem, absolute);
    // Flushing a whole volume takes administrator rights; a player's launcher flushes the
    // files under `path` instead, which is what its callers ask to be durable.
    if (absolute.size() >= 2 && absolute[1] == ':') {
        // "C:/games" gives the volume `\\.\C:`. Paths without a drive letter, such as UNC paths,
        // go straight to the tree walk.
        const std::wstring volume = L"\\\\.\\" + win::Widen(absolute.substr(0, 2));
        HANDLE handle = ::CreateFileW(volume.c_str(), GENERIC_WRITE, kShareAll, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            const bool ok = ::FlushFileBuffers(handle) != 0;
            ::CloseHandle(handle);
            if (ok)
                return true;
        }
    }
    // Mutes the per-file notifications of SyncTree on this thread only; the one event for the
    // whole flush was sent above.
    t_quiet = true;
    const bool ok = SyncTree(absolute);
    t_quiet = false;
    return ok;
}

bool CreateDirectoryTree(const std::string& path) {
    if (path.empty())
        return false;
    // Creates each prefix that ends before a separator and ignores the errors, since most prefixes
    // already exist. Starting the search at 1 skips a leading separator. For "C:/a/b" the prefixes
    // are "C:" and "C:/a", then the whole path; success is judged only by whether a folder stands
    // there at the end.
    for (size_t slash = path.find_first_of("/\\", 1); slash != std::string::npos;
         slash = path.find_first_of("/\\", slash + 1)) {
        ::CreateDirectoryW(WidePath(path.substr(0, slash)).c_str(), nullptr);
    }
    ::CreateDirectoryW(WidePath(path).c_str(), nullptr);
    return IsDirectoryPath(path);
}

// Writes a temporary beside the target and renames it over the target, so readers see either the
// old file or the new one, never a mix. The temporary is removed on every failure. The inner block
// ends the File's scope before the rename.
bool ReplaceFileContents(const std::string& path, std::string_view bytes, FileUse use, bool flush) {
    std::string temporary;
    {
        File file = File::CreateTemporaryBeside(path, use, temporary);
        if (!file.IsOpen())
            return false;
        if (!file.WriteAll(bytes.data(), bytes.size()) || (flush && !file.Sync())) {
            file.Close();
            RemoveFile(temporary);
            return false;
        }
    }
    if (!RenameFile(temporary, path)) {
        RemoveFile(temporary);
        return false;
    }
    if (flush) {
        const std::string parent = ParentOf(path);
        // The result of the folder flush is not looked at. A path without a parent flushes the
        // current folder.
        SyncDirectory(parent.empty() ? "." : parent);
    }
    return true;
}

// Turns 16 bytes from the system random source into 32 lowercase hex characters, high nibble
// first; a byte of 0x3f gives "3f".
std::string RandomToken() {
    unsigned char bytes[16] = {};
    if (!BCRYPT_SUCCESS(
            ::BCryptGenRandom(nullptr, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
        std::abort();  // no random source at all: nothing safe can be named
    }
    static const char kHex[] = "0123456789abcdef";
    std::string token;
    for (unsigned char byte : bytes) {
        token.push_back(kHex[byte >> 4]);
        token.push_back(kHex[byte & 15]);
    }
    return token;
}

// The first call returns the size with the terminator and the second the length without it, so the
// resize drops the terminator.
std::string CurrentDirectory() {
    const DWORD size = ::GetCurrentDirectoryW(0, nullptr);
    if (size == 0)
        return {};
    std::wstring buffer(size, L'\0');
    const DWORD n = ::GetCurrentDirectoryW(size, buffer.data());
    buffer.resize(n);
    return win::NarrowPath(buffer);
}

bool SetCurrentDirectory(const std::string& path) {
    return ::SetCurrentDirectoryW(WidePath(path).c_str()) != 0;
}

// "C:/x", "C:\x" and UNC-style "//server" or "\\server" are absolute. "/x" and "C:x" are not, and
// neither is an empty path.
bool IsAbsolutePath(const std::string& path) {
    return (path.size() >= 3 && path[1] == ':' && (path[2] == '/' || path[2] == '\\')) ||
           path.rfind("//", 0) == 0 || path.rfind("\\\\", 0) == 0;
}

std::string MakeAbsolute(const std::string& path) {
    if (IsAbsolutePath(path))
        return path;
    std::string cwd = CurrentDirectory();
    if (path.empty())
        return cwd;
    // "/x" and "C:x" are relative to a drive; the system resolves them.
    if (path.front() == '/' || path.front() == '\\' || (path.size() >= 2 && path[1] == ':')) {
        const std::wstring wide = WidePath(path);
        // The first call returns the size with the terminator; the resize to the second call's
        // length drops it.
        const DWORD size = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
        std::wstring full(size, L'\0');
        const DWORD n = ::GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
        full.resize(n);
        return win::NarrowPath(full);
    }
    // A plain relative path is joined to the current folder with '/', e.g. "C:/work" and "a/b"
    // give "C:/work/a/b".
    if (!cwd.empty() && cwd.back() != '/')
        cwd += '/';
    return cwd + path;
}

// Starts at MAX_PATH and doubles while the name fills the buffer, since a cut-short result has n
// equal to the buffer size.
std::string ModulePath() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n =
            ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0)
            return {};
        if (n < buffer.size()) {
            buffer.resize(n);
            return win::NarrowPath(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::string ModuleFolder() {
    std::string path = ModulePath();
    // Cuts after the last '/' and keeps it; a path with no '/' gives "./".
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return "./";
    return path.substr(0, slash + 1);
}

// Walks up from the path to the nearest folder that exists, so space can be asked for a folder not
// yet created. Any error other than a missing or malformed name ends the walk with nullopt, as
// does running out of parents.
std::optional<DiskSpace> QueryDiskSpace(const std::string& path) {
    std::string probe = MakeAbsolute(path);
    for (;;) {
        ULARGE_INTEGER available{}, total{};
        std::wstring folder = WidePath(probe);
        // GetDiskFreeSpaceExW is given a folder, so a trailing backslash is added when there is
        // none.
        if (!folder.empty() && folder.back() != L'\\')
            folder += L'\\';
        if (::GetDiskFreeSpaceExW(folder.c_str(), &available, &total, nullptr)) {
            return DiskSpace{total.QuadPart, available.QuadPart};
        }
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND &&
            error != ERROR_DIRECTORY && error != ERROR_INVALID_NAME) {
            return std::nullopt;
        }
        probe = ParentOf(probe);
        if (probe.empty())
            return std::nullopt;
    }
}

// Finds the nearest existing ancestor and fails if it is not a folder. It then proves that
// creation works by making and deleting a temporary named "<folder>/.write-probe.tmp.<token>".
bool CanCreateFilesIn(const std::string& folder) {
    std::string probe = MakeAbsolute(folder);
    for (;;) {
        const DWORD attributes = ::GetFileAttributesW(WidePath(probe).c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES) {
            if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
                return false;
            break;
        }
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
            return false;
        probe = ParentOf(probe);
        if (probe.empty())
            return false;
    }
    std::string name;
    File file = File::CreateTemporaryBeside(
        probe + (probe.back() == '/' || probe.back() == '\\' ? "" : "/") + ".write-probe",
        FileUse::Data, name);
    if (!file.IsOpen())
        return false;
    file.Close();
    RemoveFile(name);
    return true;
}

}  // namespace vh::platform
