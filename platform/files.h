// Files and folders by UTF-8 path: the only place the core touches the file system API directly.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/unique_fd.h"

namespace vh::platform {

// Which file an open descriptor refers to: two paths (or links) name the same file when their
// identities are equal.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool regular = false;  // a regular file, not a device or pipe
    friend bool operator==(const FileIdentity& a, const FileIdentity& b) {
        return a.device == b.device && a.inode == b.inode;
    }
};

// What a new file is for: data (0644 on POSIX systems) or a program (0755). Windows runs programs
// by their name and keeps no such bits, so there both are the same.
enum class FileUse { Data, Program };

// An open file, closed when the object goes away.
class File {
  public:
    File() = default;
    explicit File(NativeHandle fd) : fd_(fd) {}

    static File OpenForRead(const std::string& path);
    // Opens for reading only when `path` is a regular file: a device, a pipe (which would block
    // the open until a writer came) or a folder is refused without waiting.
    static File OpenRegularForRead(const std::string& path);
    // The openers for writing never follow a symbolic link (on Windows: any reparse point) at
    // `path` (they fail instead), so a link another user placed in a shared folder cannot
    // redirect a write. On Windows every file is opened so that it can be renamed over or deleted
    // while open, as POSIX systems allow.
    // Creates or truncates.
    static File CreateForWrite(const std::string& path, FileUse use = FileUse::Data);
    // Opens for writing without truncating, creating it when missing (resumable downloads).
    static File OpenForUpdate(const std::string& path, FileUse use = FileUse::Data);
    // Opens for appending, creating it when missing (logs that grow line by line).
    static File OpenForAppend(const std::string& path, FileUse use = FileUse::Data);
    // Creates a new file beside `path` under a name nobody can guess (`path` + ".tmp." and a
    // random token), never an existing one; `temporary` receives its name.
    static File CreateTemporaryBeside(const std::string& path, FileUse use, std::string& temporary);
    // Creates `path` only when nothing (not even a dangling link or other reparse point) is there
    // yet. On POSIX systems only the owner may use it: 0600, or 0700 for a program, whatever the
    // umask; on Windows it takes the folder's inherited access. Not open when the name is taken or
    // the file cannot be created.
    static File CreateNew(const std::string& path, FileUse use);

    bool IsOpen() const { return fd_.IsValid(); }
    NativeHandle Descriptor() const { return fd_.Get(); }
    // Reads up to `size` bytes; returns the count, 0 at the end, -1 on error.
    int64_t Read(void* buffer, size_t size);
    // Reads exactly `size` bytes at `offset` unless the file ends; -1 on error.
    int64_t ReadAt(void* buffer, size_t size, int64_t offset);
    // One write call: the count written (possibly short), -1 on error.
    int64_t Write(const void* data, size_t size);
    // Writes all bytes or reports failure.
    bool WriteAll(const void* data, size_t size);
    bool WriteAllAt(const void* data, size_t size, int64_t offset);
    bool Sync();
    // Starts writing these bytes to the disk without waiting for it, so a later Sync has little
    // left to wait for. A hint that changes no result; where the system has no such call it
    // does nothing.
    void StartWriteBack(int64_t offset, int64_t size);
    // Tells the system the file will be read front to back, so it reads further ahead; a hint
    // that changes no result.
    void AdviseSequentialRead();
    std::optional<int64_t> Size() const;
    std::optional<FileIdentity> Identity() const;
    // Gives this file what `source` allows its users (a copy keeps them: a private file stays
    // private, a program stays runnable), and makes it runnable when `executable`. On POSIX
    // systems the permission bits, set exactly (no umask); Windows keeps nothing of the kind in
    // the file, so there it only checks that both are open.
    bool CopyAccessFrom(const File& source, bool executable);
    bool Truncate(int64_t size);
    void Close() { fd_.Reset(); }

  private:
    UniqueFd fd_;
};

// Symbolic links are reported as such and never followed, so walks and deletions stay inside
// the folder they were given.
enum class EntryKind { File, Directory, Symlink, Other };

struct DirectoryEntry {
    std::string name;
    EntryKind kind;
};

// Entries of a folder without "." and "..", sorted by name so that walks are repeatable.
// nullopt when the folder cannot be opened.
std::optional<std::vector<DirectoryEntry>> ListDirectory(const std::string& path);

bool PathExists(const std::string& path);
// What `path` names, following links (two folder paths are the same folder when equal).
std::optional<FileIdentity> PathIdentity(const std::string& path);
bool IsDirectoryPath(const std::string& path);
bool IsRegularFile(const std::string& path);
// True when `path` itself is a symbolic link (whatever it points at, even nothing).
bool IsSymbolicLink(const std::string& path);
std::optional<int64_t> FileSize(const std::string& path);
// Whether someone other than the current user could change what `path` names: it belongs to
// another user (the superuser excepted), or its group or others may write to it. True as well
// when it cannot be examined, so a caller that trusts only a false answer stays safe.
bool OthersCanModify(const std::string& path);
// Creates one folder (0755); true when it was created.
bool CreateDirectory(const std::string& path);
bool RemoveFile(const std::string& path);
bool RemoveDirectory(const std::string& path);
// Atomic within one file system: the destination is replaced.
[[nodiscard]] bool RenameFile(const std::string& from, const std::string& to);
// Sets 0755 or 0644, only on a regular file of the current user reached without a symbolic
// link (false otherwise): a link placed in a shared folder cannot lend its target the bits.
bool SetExecutable(const std::string& path, bool executable);
// Makes the file writable by its owner (the counterpart of clearing a read-only attribute).
bool MakeWritable(const std::string& path);
// Flushes a folder's entry list, so that a rename inside it survives a power cut.
bool SyncDirectory(const std::string& path);
// Flushes a closed file's data by its path (the data reaches the disk whichever descriptor
// wrote it).
bool SyncFile(const std::string& path);
// Flushes everything written to the file system holding `path`: the data of every file and
// every folder's entries at once. Far cheaper than one flush per file when an apply has moved
// hundreds of them.
bool SyncFileSystem(const std::string& path);

// What the file layer did to the disk, reported in order to an observer when one is installed:
// the tests that prove what a journal or resume record claims was flushed before the claim.
enum class FileEvent {
    Write,           // `path`: data written to that file
    SyncFile,        // `path`: that file's data flushed
    SyncDirectory,   // `path`: that folder's entries flushed
    SyncFileSystem,  // `path`: everything on its file system flushed
    Rename,          // `path` renamed to `to`
};
using FileEventObserver =
    std::function<void(FileEvent event, const std::string& path, const std::string& to)>;
// Installs the observer (an empty one removes it). It is called on whichever thread acts, under
// a lock the layer holds, so it must not touch files itself.
void SetFileEventObserver(FileEventObserver observer);
// Creates the folder and every missing parent (0755); true when it exists afterwards. For the
// platform's own services; the rest of the launcher has util::MakeDirectories.
bool CreateDirectoryTree(const std::string& path);
// Writes `bytes` to a new temporary file beside `path` (CreateTemporaryBeside) and renames it
// over `path`, so a reader sees the old or the
// new file, never half. With `flush`, the data and the folder entry are also flushed, so the
// replacement survives a power cut. util::WriteFileAtomically is the launcher-wide entry.
bool ReplaceFileContents(const std::string& path, std::string_view bytes,
                         FileUse use = FileUse::Data, bool flush = true);

// 32 hexadecimal digits from the system's random source: a name part nobody can guess.
std::string RandomToken();

std::string CurrentDirectory();
bool SetCurrentDirectory(const std::string& path);
// Whether `path` names the same place from any current directory: a leading "/" here; a drive
// letter with a separator ("C:/", "C:\\") or a network path ("//host/") on Windows.
bool IsAbsolutePath(const std::string& path);
// Absolute form of a relative path against the current directory; no symlink resolution.
std::string MakeAbsolute(const std::string& path);

// Folder of the running executable, with a trailing "/".
std::string ModuleFolder();
// Full path of the running executable.
std::string ModulePath();

struct DiskSpace {
    uint64_t total = 0;
    uint64_t availableToUser = 0;
};
// Space of the file system holding `path`, or of its nearest existing ancestor.
std::optional<DiskSpace> QueryDiskSpace(const std::string& path);

// Whether files can be created in `folder`, or in its nearest existing ancestor while it does
// not exist yet. Tried with a probe file that is removed at once: permission bits alone do not
// tell (a read-only mount, access lists, the superuser).
bool CanCreateFilesIn(const std::string& folder);

}  // namespace vh::platform
