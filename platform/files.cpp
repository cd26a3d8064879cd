/*
 * POSIX implementation of the file layer: thin wrappers over open, stat, fsync and rename that
 * retry EINTR and open for writing without following a final symbolic link. Writes, flushes and
 * renames are reported to an optional observer, held in a mutex-guarded std::function behind an
 * atomic flag. CreateTemporaryBeside, RandomToken, RenameFile and SyncDirectory combine in
 * ReplaceFileContents into a write, rename, flush-folder sequence. QueryDiskSpace and
 * CanCreateFilesIn climb to the nearest existing ancestor one path component at a time.
 */
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>

namespace vh::platform {

namespace {

// The observer costs nothing while none is installed: one relaxed load per operation.
std::atomic<bool> g_observing{false};
// Guards g_observer; g_observing mirrors whether it is set.
std::mutex g_observerLock;
FileEventObserver g_observer;

// Called before the system call runs, so an operation that then fails is still reported. The
// observer is checked again under the lock because the relaxed flag may be stale.
void Notify(FileEvent event, const std::string& path, const std::string& to = {}) {
    if (!g_observing.load(std::memory_order_relaxed))
        return;
    std::lock_guard lock(g_observerLock);
    if (g_observer)
        g_observer(event, path, to);
}

// Resolves the descriptor through its /proc/self/fd link, and only while observing, to spare the
// extra call. readlink adds no NUL, so the returned length is used; an empty string means it
// failed.
std::string PathOfDescriptor(int fd) {
    if (!g_observing.load(std::memory_order_relaxed))
        return {};
    char target[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

void NotifyDescriptor(FileEvent event, int fd) {
    if (g_observing.load(std::memory_order_relaxed))
        Notify(event, PathOfDescriptor(fd));
}

// open applies the umask to these modes: with umask 022 they stay 0755/0644, with 077 they become
// 0700/0600.
mode_t ModeFor(FileUse use) {
    return use == FileUse::Program ? 0755 : 0644;
}

}  // namespace

void SetFileEventObserver(FileEventObserver observer) {
    std::lock_guard lock(g_observerLock);
    g_observer = std::move(observer);
    g_observing.store(static_cast<bool>(g_observer), std::memory_order_relaxed);
}

File File::OpenForRead(const std::string& path) {
    return File(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
}

// O_NONBLOCK lets an open on a FIFO with no writer return at once. Once the descriptor is known to
// be a regular file, the flag is cleared so reads block normally. A refused descriptor is closed
// when `file` goes out of scope.
File File::OpenRegularForRead(const std::string& path) {
    File file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    if (!file.IsOpen() || ::fstat(file.Descriptor(), &st) != 0 || !S_ISREG(st.st_mode))
        return File();
    ::fcntl(file.Descriptor(), F_SETFL, ::fcntl(file.Descriptor(), F_GETFL) & ~O_NONBLOCK);
    return file;
}

File File::CreateForWrite(const std::string& path, FileUse use) {
    return File(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, ModeFor(use)));
}

File File::OpenForUpdate(const std::string& path, FileUse use) {
    return File(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, ModeFor(use)));
}

File File::OpenForAppend(const std::string& path, FileUse use) {
    return File(
        ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, ModeFor(use)));
}

// Up to 8 names are tried; only EEXIST, a name collision, leads to another try. On failure
// `temporary` is cleared, so the caller has no name to remove.
File File::CreateTemporaryBeside(const std::string& path, FileUse use, std::string& temporary) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        temporary = path + ".tmp." + RandomToken();
        int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        ModeFor(use));
        if (fd >= 0)
            return File(fd);
        if (errno != EEXIST)
            break;
    }
    temporary.clear();
    return File();
}

File File::CreateNew(const std::string& path, FileUse use) {
    const mode_t mode = use == FileUse::Program ? 0700 : 0600;
    // O_EXCL also refuses a symbolic link at `path`, wherever it points.
    File file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    // fchmod sets the mode exactly, undoing the umask. If it fails, the new file is closed and
    // unlinked, so the caller gets an unopened File and no leftover.
    if (file.IsOpen() && ::fchmod(file.Descriptor(), mode) != 0) {
        file.Close();
        ::unlink(path.c_str());
    }
    return file;
}

// Only EINTR is retried; other errors return -1 with errno set.
int64_t File::Read(void* buffer, size_t size) {
    for (;;) {
        ssize_t n = ::read(fd_.Get(), buffer, size);
        if (n < 0 && errno == EINTR)
            continue;
        return n;
    }
}

// Loops over short preads until `size` bytes or the end of the file. Asking for 100 bytes at
// offset 950 of a 1000-byte file gives 50, then 0, so the result is 50.
int64_t File::ReadAt(void* buffer, size_t size, int64_t offset) {
    size_t done = 0;
    auto* out = static_cast<char*>(buffer);
    while (done < size) {
        ssize_t n =
            ::pread(fd_.Get(), out + done, size - done, offset + static_cast<int64_t>(done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(done);
}

int64_t File::Write(const void* data, size_t size) {
    // Reported before writing, even when the write then fails.
    NotifyDescriptor(FileEvent::Write, fd_.Get());
    for (;;) {
        ssize_t n = ::write(fd_.Get(), data, size);
        if (n < 0 && errno == EINTR)
            continue;
        return n;
    }
}

// Continues after short writes until all bytes are out. A zero size writes nothing and returns
// true, but the event is still reported.
bool File::WriteAll(const void* data, size_t size) {
    NotifyDescriptor(FileEvent::Write, fd_.Get());
    const auto* in = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd_.Get(), in, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        in += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// pwrite ignores the file position, so the offset advances together with the pointer.
bool File::WriteAllAt(const void* data, size_t size, int64_t offset) {
    NotifyDescriptor(FileEvent::Write, fd_.Get());
    const auto* in = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::pwrite(fd_.Get(), in, size, offset);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        in += n;
        offset += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool File::Sync() {
    // A closed file reports failure and sends no event.
    if (!fd_.IsValid())
        return false;
    NotifyDescriptor(FileEvent::SyncFile, fd_.Get());
    return ::fsync(fd_.Get()) == 0;
}

void File::StartWriteBack(int64_t offset, int64_t size) {
    // sync_file_range is specific to Linux; its result is ignored because the call is only a hint.
    if (fd_.IsValid() && size > 0)
        ::sync_file_range(fd_.Get(), offset, size, SYNC_FILE_RANGE_WRITE);
}

void File::AdviseSequentialRead() {
    if (fd_.IsValid())
        ::posix_fadvise(fd_.Get(), 0, 0, POSIX_FADV_SEQUENTIAL);
}

std::optional<int64_t> File::Size() const {
    struct stat st {};
    if (!fd_.IsValid() || ::fstat(fd_.Get(), &st) != 0)
        return std::nullopt;
    return static_cast<int64_t>(st.st_size);
}

std::optional<FileIdentity> File::Identity() const {
    struct stat st {};
    if (!fd_.IsValid() || ::fstat(fd_.Get(), &st) != 0)
        return std::nullopt;
    // FileIdentity equality compares only device and inode; `regular` plays no part in it.
    return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                        S_ISREG(st.st_mode)};
}

std::optional<FileIdentity> PathIdentity(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                        S_ISREG(st.st_mode)};
}

bool File::CopyAccessFrom(const File& source, bool executable) {
    struct stat st {};
    if (!fd_.IsValid() || !source.IsOpen() || ::fstat(source.Descriptor(), &st) != 0)
        return false;
    // Takes only the source's 0777 bits, dropping setuid, setgid and sticky, and adds execute for
    // everyone when asked: a source of 0600 with `executable` gives 0711.
    const mode_t mode = (st.st_mode & 0777) | (executable ? 0111 : 0);
    return ::fchmod(fd_.Get(), mode) == 0;
}

bool File::Truncate(int64_t size) {
    return fd_.IsValid() && ::ftruncate(fd_.Get(), size) == 0;
}

// An empty path lists the current folder. Entries are sorted by byte order, so "B" comes before
// "a".
std::optional<std::vector<DirectoryEntry>> ListDirectory(const std::string& path) {
    DIR* dir = ::opendir(path.empty() ? "." : path.c_str());
    if (dir == nullptr)
        return std::nullopt;
    std::vector<DirectoryEntry> entries;
    while (dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        EntryKind kind = EntryKind::Other;
        unsigned char type = e->d_type;
        // Some file systems leave d_type unknown. fstatat without following links then decides, so
        // a link still reports as Symlink; if fstatat fails, the entry stays Other.
        if (type == DT_UNKNOWN) {
            struct stat st {};
            if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
                if (S_ISREG(st.st_mode))
                    kind = EntryKind::File;
                if (S_ISDIR(st.st_mode))
                    kind = EntryKind::Directory;
                if (S_ISLNK(st.st_mode))
                    kind = EntryKind::Symlink;
            }
        } else if (type == DT_REG) {
            kind = EntryKind::File;
        } else if (type == DT_DIR) {
            kind = EntryKind::Directory;
        } else if (type == DT_LNK) {
            kind = EntryKind::Symlink;
        }
        entries.push_back({std::move(name), kind});
    }
    ::closedir(dir);
    std::sort(entries.begin(), entries.end(),
              [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
    return entries;
}

bool PathExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool IsDirectoryPath(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsSymbolicLink(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::optional<int64_t> FileSize(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return static_cast<int64_t>(st.st_size);
}

// stat follows links, so the target's owner and mode are judged. Files owned by the effective user
// or by root are accepted unless group or others have write access: mode 0664 gives true.
bool OthersCanModify(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return true;
    const bool trustedOwner = st.st_uid == ::geteuid() || st.st_uid == 0;
    return !trustedOwner || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

bool CreateDirectory(const std::string& path) {
    return ::mkdir(path.c_str(), 0755) == 0;
}

bool RemoveFile(const std::string& path) {
    return ::unlink(path.c_str()) == 0;
}

bool RemoveDirectory(const std::string& path) {
    return ::rmdir(path.c_str()) == 0;
}

bool RenameFile(const std::string& from, const std::string& to) {
    // Reported before the rename, so a failed rename appears as well.
    Notify(FileEvent::Rename, from, to);
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool SetExecutable(const std::string& path, bool executable) {
    // Opened without following a link and checked through the descriptor, so what is checked
    // is what gets the bits.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    // O_NONBLOCK keeps a FIFO from blocking the open before S_ISREG refuses it. The owner check
    // limits the change to the user's own files.
    if (!fd.IsValid() || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != ::geteuid()) {
        return false;
    }
    return ::fchmod(fd.Get(), executable ? 0755 : 0644) == 0;
}

bool MakeWritable(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return false;
    // A symbolic link or an already writable file counts as done. Otherwise the other mode bits
    // are kept and owner write is added: 0444 becomes 0644.
    if (S_ISLNK(st.st_mode) || (st.st_mode & S_IWUSR))
        return true;
    return ::chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR) == 0;
}

bool SyncDirectory(const std::string& path) {
    // O_DIRECTORY makes the open fail when the path is not a folder.
    UniqueFd fd(::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.IsValid())
        return false;
    Notify(FileEvent::SyncDirectory, PathOfDescriptor(fd.Get()));
    return ::fsync(fd.Get()) == 0;
}

bool SyncFile(const std::string& path) {
    // Opened read-only, which is enough for fsync. O_NOFOLLOW refuses a final link, and O_NONBLOCK
    // avoids hanging on a FIFO.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.IsValid())
        return false;
    NotifyDescriptor(FileEvent::SyncFile, fd.Get());
    return ::fsync(fd.Get()) == 0;
}

bool SyncFileSystem(const std::string& path) {
    UniqueFd fd(::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.IsValid())
        return false;
    Notify(FileEvent::SyncFileSystem, PathOfDescriptor(fd.Get()));
    // syncfs is specific to Linux and flushes the whole file system holding the descriptor.
    return ::syncfs(fd.Get()) == 0;
}

bool CreateDirectoryTree(const std::string& path) {
    if (path.empty())
        return false;
    // The search starts at index 1 so a leading "/" is not tried as an empty prefix; "/a/b/c" runs
    // mkdir on "/a", "/a/b", then "/a/b/c". Results are ignored because existing parents fail
    // harmlessly, and the final IsDirectoryPath decides.
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        ::mkdir(path.substr(0, slash).c_str(), 0755);
    }
    ::mkdir(path.c_str(), 0755);
    return IsDirectoryPath(path);
}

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
        size_t slash = path.rfind('/');
        // The parent folder is derived as "/x" → "/", "name" → "." and "a/b" → "a". Its flush
        // result is ignored once the rename has succeeded.
        SyncDirectory(slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash));
    }
    return true;
}

std::string RandomToken() {
    unsigned char bytes[16] = {};
    size_t filled = 0;
    while (filled < sizeof bytes) {
        // Short reads are looped until all 16 bytes are filled. With flags 0, getrandom may block
        // until the system's pool is ready.
        ssize_t n = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            std::abort();  // no random source at all: nothing safe can be named
        filled += static_cast<size_t>(n);
    }
    static const char kHex[] = "0123456789abcdef";
    std::string token;
    // High nibble first: each byte gives two digits, so 16 bytes make 32 characters.
    for (unsigned char byte : bytes) {
        token.push_back(kHex[byte >> 4]);
        token.push_back(kHex[byte & 15]);
    }
    return token;
}

std::string CurrentDirectory() {
    char buffer[PATH_MAX];
    // getcwd fails, for example, when the path exceeds PATH_MAX; the empty result then flows into
    // MakeAbsolute.
    if (::getcwd(buffer, sizeof buffer) == nullptr)
        return {};
    return buffer;
}

bool SetCurrentDirectory(const std::string& path) {
    return ::chdir(path.c_str()) == 0;
}

bool IsAbsolutePath(const std::string& path) {
    return !path.empty() && path.front() == '/';
}

std::string MakeAbsolute(const std::string& path) {
    if (IsAbsolutePath(path))
        return path;
    // Without a current directory the relative path comes back unchanged. With cwd "/home" and
    // "data" the result is "/home/data".
    std::string cwd = CurrentDirectory();
    if (path.empty())
        return cwd;
    if (!cwd.empty() && cwd.back() != '/')
        cwd += '/';
    return cwd + path;
}

std::string ModulePath() {
    char buffer[PATH_MAX];
    // A byte is kept in reserve, and the length is used because readlink adds no NUL. If it fails,
    // ModuleFolder falls back to "./".
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return {};
    return std::string(buffer, static_cast<size_t>(n));
}

std::string ModuleFolder() {
    std::string path = ModulePath();
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return "./";
    return path.substr(0, slash + 1);
}

std::optional<DiskSpace> QueryDiskSpace(const std::string& path) {
    std::string probe = MakeAbsolute(path);
    for (;;) {
        struct statvfs vfs {};
        if (::statvfs(probe.c_str(), &vfs) == 0) {
            DiskSpace space;
            // Block counts times the fragment size give bytes. f_bavail excludes blocks reserved
            // for the superuser.
            space.total = static_cast<uint64_t>(vfs.f_blocks) * vfs.f_frsize;
            space.availableToUser = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
            return space;
        }
        // Only a missing component climbs further; other errors end the search.
        if (errno != ENOENT && errno != ENOTDIR)
            return std::nullopt;
        // Trailing slashes are stripped so each pass removes one real component: "/mnt/new/dir/"
        // goes to "/mnt/new/dir", then "/mnt/new", then "/mnt".
        while (probe.size() > 1 && probe.back() == '/')
            probe.pop_back();
        size_t slash = probe.rfind('/');
        if (slash == std::string::npos || probe == "/")
            return std::nullopt;
        probe = slash == 0 ? "/" : probe.substr(0, slash);
    }
}

bool CanCreateFilesIn(const std::string& folder) {
    std::string probe = MakeAbsolute(folder);
    for (;;) {
        struct stat info {};
        if (::stat(probe.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode))
                return false;
            break;
        }
        // Unlike QueryDiskSpace, ENOTDIR does not climb, so a path under a regular file gives
        // false.
        if (errno != ENOENT)
            return false;
        while (probe.size() > 1 && probe.back() == '/')
            probe.pop_back();
        const size_t slash = probe.rfind('/');
        if (slash == std::string::npos || probe == "/")
            return false;
        probe = slash == 0 ? "/" : probe.substr(0, slash);
    }
    std::string name = probe + (probe.back() == '/' ? "" : "/") + ".write-probe-XXXXXX";
    // mkstemp replaces the XXXXXX and creates the file exclusively with a unique name. The probe
    // is closed and unlinked at once.
    const int fd = ::mkstemp(name.data());
    if (fd < 0)
        return false;
    ::close(fd);
    ::unlink(name.c_str());
    return true;
}

}  // namespace vh::platform
