// The Windows mechanisms behind platform/: wide paths, reparse points refused, renames over open
// files, CreateProcessW quoting and handle inheritance, named pipes for the current user only,
// the Run key, per-user fonts, console control events and the registry's machine facts.
#include <windows.h>
// windows.h maps these names to its own functions; platform/files.h has functions of the same
// names.
#undef CreateDirectory
#undef RemoveDirectory
#undef SetCurrentDirectory

#include <aclapi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/autostart.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/font_store.h"
#include "platform/local_socket.h"
#include "platform/machine.h"
#include "platform/process.h"
#include "platform/process_env.h"
#include "platform/single_instance.h"
#include "platform/termination_signals.h"
#include "platform/wait_set.h"

using namespace vh::platform;

namespace {

// Sizes the buffer to the UTF-8 byte count, which is never less than the UTF-16 unit count, then
// shrinks it to the count MultiByteToWideChar returns. If the conversion fails it returns 0, so
// the result is empty. Forward slashes become backslashes, so paths joined by Scratch's operator/
// can go straight to the wide API.
std::wstring Wide(const std::string& utf8) {
    std::wstring out(utf8.size(), L'\0');
    out.resize(static_cast<size_t>(::MultiByteToWideChar(CP_UTF8, 0, utf8.data(),
                                                         static_cast<int>(utf8.size()), out.data(),
                                                         static_cast<int>(out.size()))));
    for (wchar_t& c : out) {
        if (c == L'/')
            c = L'\\';
    }
    return out;
}

// Recurses only into entries listed as directories. For any other entry it first tries RemoveFile,
// and if that fails it removes the entry as a directory, which takes away a folder link without
// following it. Failures are ignored, because this runs from Scratch's destructor as best-effort
// cleanup.
void DeleteTree(const std::string& path) {
    if (auto entries = ListDirectory(path)) {
        for (const auto& entry : *entries) {
            const std::string child = path + "/" + entry.name;
            if (entry.kind == EntryKind::Directory)
                DeleteTree(child);
            else if (!RemoveFile(child))
                RemoveDirectory(child);  // a link to a folder
        }
    }
    // Runs last, once the folder's contents are gone, because removing a folder that still has
    // entries fails.
    RemoveDirectory(path);
}

// A scratch folder under the system's temporary folder, with a non-ASCII name so that every
// path in these tests crosses the UTF-8/UTF-16 boundary.
class Scratch {
  public:
    // GetTempPathW's result ends in a separator, so the name is appended directly. The narrow
    // buffer is three times MAX_PATH because one UTF-16 unit can need up to three UTF-8 bytes.
    // RandomToken keeps folders from separate runs apart.
    Scratch() {
        wchar_t base[MAX_PATH];
        ::GetTempPathW(MAX_PATH, base);
        char narrow[MAX_PATH * 3];
        ::WideCharToMultiByte(CP_UTF8, 0, base, -1, narrow, sizeof narrow, nullptr, nullptr);
        path_ = std::string(narrow) + "vh-tëst-" + RandomToken();
        // Backslashes from the temporary path are turned into '/', so every path built from path_
        // uses one separator.
        for (char& c : path_) {
            if (c == '\\')
                c = '/';
        }
        // A failure here is recorded, but the test still runs; its later file operations then fail
        // on their own.
        EXPECT_TRUE(CreateDirectoryTree(path_));
    }
    // Removes the whole tree even when the test failed or was skipped, because the destructor runs
    // on every way out of the test body.
    ~Scratch() { DeleteTree(path_); }
    // The name may itself contain '/', as in "folder/inside.txt", which yields a nested path.
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// Reads 4096-byte chunks until Read returns 0 or a negative value. A file that did not open yields
// "", so a missing file compares equal to an empty one.
std::string ReadAll(const std::string& path) {
    File file = File::OpenForRead(path);
    std::string out;
    char buffer[4096];
    for (int64_t n; file.IsOpen() && (n = file.Read(buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<size_t>(n));
    return out;
}

bool WriteAll(const std::string& path, const std::string& bytes) {
    File file = File::CreateForWrite(path);
    return file.IsOpen() && file.WriteAll(bytes.data(), bytes.size());
}

// Each field must be followed by a NUL, and any text after the last NUL is dropped. For example,
// "a\0b\0" gives {"a","b"}, while "a\0b" gives only {"a"}.
std::vector<std::string> SplitNul(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t nul; (nul = text.find('\0', start)) != std::string::npos; start = nul + 1)
        parts.push_back(text.substr(start, nul - start));
    return parts;
}

bool RunningUnderWine() {
    // Wine's ntdll exports wine_get_version and Windows' ntdll does not, so finding that export
    // identifies Wine.
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::string ChildProgram() {
    // ModuleFolder already ends in '/', as ModuleFolderDiskSpaceAndWriteProbe checks, so the name
    // is appended with no separator.
    return ModuleFolder() + "windows_child.exe";
}

// Waits for a file another process writes, without assuming how long it takes.
bool WaitForFile(const std::string& path, int64_t limitMs) {
    // Polls every 20 ms. The existence check comes before the deadline check, so a file that
    // appears just at the deadline still counts. It only waits for the file to appear, so callers
    // that need its contents must have it written in one step.
    const int64_t deadline = MonotonicMs() + limitMs;
    while (!IsRegularFile(path)) {
        if (MonotonicMs() > deadline)
            return false;
        SleepMs(20);
    }
    return true;
}

}  // namespace

TEST(WindowsFilesTest, Utf8NamesRoundTripThroughTheWideApi) {
    Scratch dir;
    // Mixes Latin accents, a check mark and CJK characters, so the name needs multi-byte UTF-8 and
    // non-ASCII UTF-16 units.
    const std::string name = "Ünïcødé ✓ 名前.txt";
    ASSERT_TRUE(WriteAll(dir / name, "data"));
    auto entries = ListDirectory(dir.path());
    ASSERT_TRUE(entries);
    // Exactly one entry is expected: no probe or temporary file may be left beside it.
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_EQ((*entries)[0].name, name);
    EXPECT_EQ((*entries)[0].kind, EntryKind::File);
    EXPECT_EQ(ReadAll(dir / name), "data");
    // The size is 4 because the file holds "data".
    EXPECT_EQ(FileSize(dir / name), 4);
    // Two spellings of one file (either separator) are one identity.
    std::string backslashed = dir / name;
    std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
    // Both the '/' and the '\\' spelling must give the same identity.
    EXPECT_EQ(PathIdentity(backslashed), PathIdentity(dir / name));
    EXPECT_TRUE(IsDirectoryPath(dir.path()));
    EXPECT_FALSE(IsRegularFile(dir.path()));
}

TEST(WindowsFilesTest, PositionedWritesTruncateAndTemporaryNames) {
    Scratch dir;
    File file = File::OpenForUpdate(dir / "f.bin");
    ASSERT_TRUE(file.IsOpen());
    // Writing "world" at offset 6 first extends the empty file past its end. "hello " (6 bytes) at
    // offset 0 then fills bytes 0 to 5, giving an 11-byte file.
    ASSERT_TRUE(file.WriteAllAt("world", 5, 6));
    ASSERT_TRUE(file.WriteAllAt("hello ", 6, 0));
    char buffer[16] = {};
    // The buffer holds 16 bytes, but only 11 exist, so ReadAt returns the short count rather than
    // failing.
    EXPECT_EQ(file.ReadAt(buffer, sizeof buffer, 0), 11);
    EXPECT_EQ(std::string(buffer, 11), "hello world");
    // Reading at offset 100, past the end, returns 0 bytes rather than an error.
    EXPECT_EQ(file.ReadAt(buffer, 4, 100), 0);
    // Cutting to 5 bytes leaves "hello", so the append below must land at offset 5 and give
    // "hello!".
    ASSERT_TRUE(file.Truncate(5));
    EXPECT_EQ(file.Size(), 5);
    EXPECT_TRUE(file.Sync());
    file.Close();

    File append = File::OpenForAppend(dir / "f.bin");
    ASSERT_TRUE(append.WriteAll("!", 1));
    append.Close();
    EXPECT_EQ(ReadAll(dir / "f.bin"), "hello!");

    std::string first, second;
    // Two temporary files with the same base, one for data and one for a program, must get
    // distinct names.
    File a = File::CreateTemporaryBeside(dir / "t", FileUse::Data, first);
    File b = File::CreateTemporaryBeside(dir / "t", FileUse::Program, second);
    ASSERT_TRUE(a.IsOpen() && b.IsOpen());
    EXPECT_NE(first, second);
    // rfind with position 0 is a starts-with test: the name must begin with the base followed by
    // ".tmp.".
    EXPECT_EQ(first.rfind(dir / "t.tmp.", 0), 0u);
}

TEST(WindowsFilesTest, ARenameReplacesAFileThatIsOpenAndItsReaderKeepsTheOldBytes) {
    if (RunningUnderWine())
        GTEST_SKIP() << "wine refuses any rename over a file another handle has open "
                        "(ERROR_ACCESS_DENIED); Windows allows it when the handle shares deletion";
    // The rename target is held open by reader while the rename replaces it.
    Scratch dir;
    ASSERT_TRUE(WriteAll(dir / "game.dat", "old"));
    File reader = File::OpenForRead(dir / "game.dat");
    ASSERT_TRUE(reader.IsOpen());
    ASSERT_TRUE(WriteAll(dir / "game.dat.new", "new"));
    ASSERT_TRUE(RenameFile(dir / "game.dat.new", dir / "game.dat"));
    EXPECT_EQ(ReadAll(dir / "game.dat"), "new");
    char buffer[8] = {};
    // The reader's handle still refers to the replaced file, so offset 0 gives its 3 bytes "old"
    // rather than "new".
    EXPECT_EQ(reader.ReadAt(buffer, sizeof buffer, 0), 3);
    EXPECT_EQ(std::string(buffer, 3), "old");
    // The same through the atomic replacement.
    ASSERT_TRUE(ReplaceFileContents(dir / "game.dat", "newer"));
    EXPECT_EQ(ReadAll(dir / "game.dat"), "newer");
}

TEST(WindowsFilesTest, OpenFilesCanBeDeletedAndRenamedAway) {
    Scratch dir;
    File writer = File::OpenForUpdate(dir / "log.txt");
    ASSERT_TRUE(writer.IsOpen());
    // The file is expected to be deleted while writer still holds it open.
    EXPECT_TRUE(RemoveFile(dir / "log.txt"));
    // The source of a rename may be open too (a download still being flushed).
    File source = File::OpenForUpdate(dir / "part");
    ASSERT_TRUE(source.WriteAll("part", 4));
    EXPECT_TRUE(RenameFile(dir / "part", dir / "whole"));
    EXPECT_EQ(ReadAll(dir / "whole"), "part");
    // A rename whose source does not exist must fail, and must leave "whole" as it is.
    EXPECT_FALSE(RenameFile(dir / "missing", dir / "whole"));
}

TEST(WindowsFilesTest, ReparsePointsAreNeverWrittenThrough) {
    Scratch dir;
    ASSERT_TRUE(WriteAll(dir / "target.txt", "precious"));
    ASSERT_TRUE(CreateDirectoryTree(dir / "folder"));
    // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE lets a non-administrator create the link where
    // Windows allows that. Without it, the call fails.
    const bool fileLink =
        ::CreateSymbolicLinkW(Wide(dir / "link.txt").c_str(), Wide(dir / "target.txt").c_str(),
                              SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) != 0;
    // Wine's CreateSymbolicLinkW reports success and creates nothing.
    if (!fileLink ||
        !(::GetFileAttributesW(Wide(dir / "link.txt").c_str()) != INVALID_FILE_ATTRIBUTES))
        GTEST_SKIP() << "this system creates no symbolic links";
    // The folder link is optional: its checks below run only if it was created.
    const bool folderLink =
        ::CreateSymbolicLinkW(
            Wide(dir / "folderlink").c_str(), Wide(dir / "folder").c_str(),
            SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) != 0;

    EXPECT_TRUE(IsSymbolicLink(dir / "link.txt"));
    EXPECT_FALSE(IsSymbolicLink(dir / "target.txt"));
    // Reading follows the link, as on POSIX systems; every way of writing refuses it.
    EXPECT_EQ(ReadAll(dir / "link.txt"), "precious");
    EXPECT_TRUE(IsRegularFile(dir / "link.txt"));
    // Each way of opening for writing is expected to refuse the link. Otherwise the write would
    // land in target.txt, and the check at the end would catch it.
    EXPECT_FALSE(File::CreateForWrite(dir / "link.txt").IsOpen());
    EXPECT_FALSE(File::OpenForUpdate(dir / "link.txt").IsOpen());
    EXPECT_FALSE(File::OpenForAppend(dir / "link.txt").IsOpen());
    EXPECT_FALSE(SetExecutable(dir / "link.txt", true));
    EXPECT_FALSE(SyncFile(dir / "link.txt"));
    EXPECT_EQ(ReadAll(dir / "target.txt"), "precious");

    auto entries = ListDirectory(dir.path());
    ASSERT_TRUE(entries);
    // Only the two link names may be listed as Symlink, and the real file and folder must not be.
    for (const auto& entry : *entries) {
        const bool link = entry.name == "link.txt" || entry.name == "folderlink";
        EXPECT_EQ(entry.kind == EntryKind::Symlink, link) << entry.name;
    }
    if (folderLink) {
        EXPECT_TRUE(IsSymbolicLink(dir / "folderlink"));
        // Removing the link leaves what it points at.
        ASSERT_TRUE(WriteAll(dir / "folder/inside.txt", "kept"));
        // RemoveDirectory on a folder link must remove only the link. The file inside the target
        // folder stays readable.
        EXPECT_TRUE(RemoveDirectory(dir / "folderlink"));
        EXPECT_EQ(ReadAll(dir / "folder/inside.txt"), "kept");
    }
}

TEST(WindowsFilesTest, CreateNewTakesOnlyAFreeNameAndRegularReadsRefuseTheRest) {
    Scratch dir;
    File created = File::CreateNew(dir / "fresh", FileUse::Program);
    ASSERT_TRUE(created.IsOpen());
    ASSERT_TRUE(created.WriteAll("new", 3));
    created.Close();
    // The name now exists, so a second CreateNew must fail and leave the first contents "new" in
    // place.
    EXPECT_FALSE(File::CreateNew(dir / "fresh", FileUse::Data).IsOpen());
    EXPECT_EQ(ReadAll(dir / "fresh"), "new");
    ASSERT_TRUE(CreateDirectoryTree(dir / "folder"));
    // CreateNew fails for a name held by a folder and for a parent folder that does not exist.
    EXPECT_FALSE(File::CreateNew(dir / "folder", FileUse::Data).IsOpen());
    EXPECT_FALSE(File::CreateNew(dir / "no such folder/file", FileUse::Data).IsOpen());

    EXPECT_TRUE(File::OpenRegularForRead(dir / "fresh").IsOpen());
    EXPECT_FALSE(File::OpenRegularForRead(dir / "folder").IsOpen());
    EXPECT_FALSE(File::OpenRegularForRead(dir / "missing").IsOpen());
    // "NUL" is a device, not a regular file, so it is refused.
    EXPECT_FALSE(File::OpenRegularForRead("NUL").IsOpen());
    // A pipe whose server waits for a client opens at once for a plain read; it is refused.
    const std::wstring pipe = L"\\\\.\\pipe\\vh-regular-" + Wide(RandomToken());
    // A single-instance byte pipe with no client. Opening it for reading would succeed at once,
    // which is why OpenRegularForRead must tell it apart from a file.
    HANDLE server = ::CreateNamedPipeW(pipe.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 4096,
                                       4096, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    // The pipe path is converted back to UTF-8 because OpenRegularForRead takes narrow paths. The
    // name is short enough for 256 bytes.
    char narrow[256] = {};
    ::WideCharToMultiByte(CP_UTF8, 0, pipe.c_str(), -1, narrow, sizeof narrow, nullptr, nullptr);
    EXPECT_FALSE(File::OpenRegularForRead(narrow).IsOpen());
    ::CloseHandle(server);

    // The link points at a name that does not exist. The block runs only where links can be made
    // and are recognized as links.
    const bool link =
        ::CreateSymbolicLinkW(Wide(dir / "dangling").c_str(), Wide(dir / "nowhere").c_str(),
                              SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) != 0 &&
        IsSymbolicLink(dir / "dangling");
    if (link) {
        // CreateNew must refuse the dangling link, and must not create its target through it.
        EXPECT_FALSE(File::CreateNew(dir / "dangling", FileUse::Data).IsOpen());
        EXPECT_FALSE(PathExists(dir / "nowhere"));
    }
}

namespace {

// Adds an entry for Everyone with `rights` to the access list of `path`.
bool GrantEveryone(const std::string& path, DWORD rights) {
    // current points into descriptor, so freeing descriptor at the end also releases it. It is not
    // freed separately.
    PACL current = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    std::wstring wide = Wide(path);
    if (::GetNamedSecurityInfoW(wide.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                nullptr, &current, nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    // A writable array, because ptstrName takes a non-const wide string.
    wchar_t everyone[] = L"EVERYONE";
    EXPLICIT_ACCESS_W access{};
    access.grfAccessPermissions = rights;
    access.grfAccessMode = GRANT_ACCESS;
    access.grfInheritance = NO_INHERITANCE;
    access.Trustee.TrusteeForm = TRUSTEE_IS_NAME;
    access.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    access.Trustee.ptstrName = everyone;
    PACL updated = nullptr;
    // SetEntriesInAclW merges the new grant into a copy of the existing list. ok is true only if
    // both that merge and the write-back succeed.
    bool ok = ::SetEntriesInAclW(1, &access, current, &updated) == ERROR_SUCCESS &&
              ::SetNamedSecurityInfoW(wide.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                      nullptr, nullptr, updated, nullptr) == ERROR_SUCCESS;
    ::LocalFree(updated);
    ::LocalFree(descriptor);
    return ok;
}

}  // namespace

TEST(WindowsFilesTest, OthersCanModifyReadsTheAccessList) {
    Scratch dir;
    ASSERT_TRUE(CreateDirectoryTree(dir / "own"));
    ASSERT_TRUE(WriteAll(dir / "own/launcher.exe", "MZ"));
    // A path that does not exist counts as changeable by others.
    EXPECT_TRUE(OthersCanModify(dir / "missing"));
    // If the temporary folder's inherited permissions already give others write access, the grants
    // below would prove nothing, so the test stops.
    if (OthersCanModify(dir / "own") || OthersCanModify(dir / "own/launcher.exe"))
        GTEST_SKIP() << "a new folder here already lets others change it";
    // Reading and running are not changing: still only ours.
    ASSERT_TRUE(GrantEveryone(dir / "own/launcher.exe", GENERIC_READ | GENERIC_EXECUTE));
    EXPECT_FALSE(OthersCanModify(dir / "own/launcher.exe"));
    // Write-data rights for Everyone are what turn the answer to true.
    ASSERT_TRUE(GrantEveryone(dir / "own/launcher.exe", FILE_WRITE_DATA));
    EXPECT_TRUE(OthersCanModify(dir / "own/launcher.exe"));
    // Whoever may add files to the folder may plant a program beside the launcher.
    ASSERT_TRUE(GrantEveryone(dir / "own", FILE_ADD_FILE));
    EXPECT_TRUE(OthersCanModify(dir / "own"));
}

TEST(WindowsFilesTest, ModuleFolderDiskSpaceAndWriteProbe) {
    const std::string folder = ModuleFolder();
    ASSERT_FALSE(folder.empty());
    // The folder ends in '/' and contains no backslashes, so callers can append file names
    // directly.
    EXPECT_EQ(folder.back(), '/');
    EXPECT_EQ(ModulePath().rfind(folder, 0), 0u);
    EXPECT_TRUE(IsRegularFile(ModulePath()));
    EXPECT_EQ(folder.find('\\'), std::string::npos);

    Scratch dir;
    // The path does not exist yet, and disk space is still expected to be reported for it.
    auto space = QueryDiskSpace(dir / "not/yet/there");
    ASSERT_TRUE(space);
    EXPECT_GT(space->total, 0u);
    EXPECT_LE(space->availableToUser, space->total);
    // The probe must succeed for folders not yet created. The check below expects an empty listing
    // afterwards, so it removes its probe file and creates no folder.
    EXPECT_TRUE(CanCreateFilesIn(dir / "not/yet/there"));
    EXPECT_EQ(ListDirectory(dir.path())->size(), 0u);  // the probe is gone
    ASSERT_TRUE(WriteAll(dir / "plain", ""));
    // A path that is a regular file cannot hold new files.
    EXPECT_FALSE(CanCreateFilesIn(dir / "plain"));

    // A relative path gains the current folder in front, so it must grow beyond its 3 characters.
    EXPECT_TRUE(MakeAbsolute("x/y").size() > 4);
    EXPECT_EQ(MakeAbsolute("C:/a/b"), "C:/a/b");
}

// A game folder typed as "D:/Games" or "\\nas\games" must not be taken as a folder below the
// launcher's.
TEST(WindowsFilesTest, DriveAndNetworkPathsAreAbsolute) {
    // Drive paths with either separator, and UNC shares written with either separator, count as
    // absolute.
    for (const char* path : {"C:/Games", "d:\\Games", "//nas/games", "\\\\nas\\games"})
        EXPECT_TRUE(IsAbsolutePath(path)) << path;
    // "C:" and "C:Games" are relative to the drive's current folder, and "/Games" has no drive, so
    // none of them counts as absolute.
    for (const char* path : {"", "Games", "C:", "C:Games", "/Games", "./Games"})
        EXPECT_FALSE(IsAbsolutePath(path)) << path;
}

TEST(WindowsProcessTest, EveryArgumentArrivesVerbatimWithFolderAndEnvironment) {
    Scratch dir;
    ASSERT_TRUE(CreateDirectoryTree(dir / "work folder"));
    // Blanks, quotes and backslashes in every position the quoting rules treat differently.
    const std::vector<std::string> arguments = {
        "plain",
        "two words",
        "",
        "\"quoted\"",
        "back\\slash",
        "trailing\\",
        "trailing with blank\\",
        "\\\\server\\share\\",
        "a\\\"b",
        "a\\\\\"b c",
        "tab\tand\nnewline",
        " leading and trailing ",
        "\"",
        "\\",
        "ünïcødé ✓ 名前",
        "%PATH% ^& | < >",
    };
    ProcessSpec spec;
    // In "print" mode the child writes each NUL-terminated field to out.bin: its arguments after
    // the output path, then its working folder, its VH_CHILD_VALUE, and a report on the handle in
    // VH_CHILD_HANDLE.
    spec.argv = {ChildProgram(), "print", dir / "out.bin"};
    spec.argv.insert(spec.argv.end(), arguments.begin(), arguments.end());
    spec.workingFolder = dir / "work folder";
    spec.extraEnvironment = {{"VH_CHILD_VALUE", "välue with \"quotes\""}};
    auto child = StartChild(spec);
    ASSERT_TRUE(child);
    ASSERT_EQ(child->Wait(60000), 0);
    std::vector<std::string> got = SplitNul(ReadAll(dir / "out.bin"));
    // The three fields after the arguments are the folder, the value and the handle report.
    ASSERT_EQ(got.size(), arguments.size() + 3);
    for (size_t i = 0; i < arguments.size(); ++i)
        EXPECT_EQ(got[i], arguments[i]) << "argument " << i;
    EXPECT_EQ(got[arguments.size()], dir / "work folder");
    EXPECT_EQ(got[arguments.size() + 1], "välue with \"quotes\"");
}

TEST(WindowsProcessTest, OnlyTheStandardStreamsAreInherited) {
    Scratch dir;
    // An inheritable handle the launcher holds for its own reasons must not reach the program.
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE leak = ::CreateEventW(&inheritable, TRUE, FALSE, nullptr);
    ASSERT_NE(leak, nullptr);
    ProcessSpec spec;
    spec.argv = {ChildProgram(), "print", dir / "out.bin"};
    // The handle's numeric value goes to the child in decimal, so the child can check whether that
    // value is open in its own process.
    spec.extraEnvironment = {
        {"VH_CHILD_HANDLE", std::to_string(reinterpret_cast<uintptr_t>(leak))}};
    // Inheritance is checked both with real standard streams and with null streams, since each
    // case sets up the handles to pass differently.
    for (bool nullStreams : {false, true}) {
        spec.nullStandardStreams = nullStreams;
        auto child = StartChild(spec);
        ASSERT_TRUE(child);
        ASSERT_EQ(child->Wait(60000), 0);
        std::vector<std::string> got = SplitNul(ReadAll(dir / "out.bin"));
        ASSERT_EQ(got.size(), 3u);
        // got[2] is the handle report, because no extra arguments were given and the first two
        // fields are the folder and the value.
        EXPECT_EQ(got[2], "handle closed") << "null streams: " << nullStreams;
    }
    ::CloseHandle(leak);
}

TEST(WindowsProcessTest, ProgramsThatCannotRunAreReported) {
    Scratch dir;
    ASSERT_TRUE(WriteAll(dir / "not a program.exe", "MZ but nothing else"));
    // Refused cases are a missing program, a file that is not a valid executable, a spec naming a
    // folder that does not exist, and an empty argument list. Each must fail both as a child and
    // as a detached start.
    const std::vector<ProcessSpec> refused = {
        {{dir / "missing.exe"}},
        {{dir / "not a program.exe"}},
        {{ChildProgram(), "exit", "0"}, dir / "no such folder"},
        {{}},
    };
    for (const auto& spec : refused) {
        EXPECT_FALSE(StartChild(spec)) << (spec.argv.empty() ? "" : spec.argv[0]);
        EXPECT_FALSE(StartDetached(spec));
    }
    // The path is used as given: a bare name is not looked up along PATH.
    EXPECT_FALSE(StartChild({{"cmd.exe", "/c", "exit 0"}}));
}

TEST(WindowsProcessTest, AChildIsWaitedForKilledAndGivesItsExitCode) {
    auto exits = StartChild({{ChildProgram(), "exit", "7"}});
    ASSERT_TRUE(exits);
    EXPECT_EQ(exits->Wait(60000), 7);
    // A second wait on an ended child returns the same exit code at once.
    EXPECT_EQ(exits->Wait(0), 7);

    auto sleeper = StartChild({{ChildProgram(), "sleep"}});
    ASSERT_TRUE(sleeper);
    // nullopt means the child is still running when the timeout runs out.
    EXPECT_EQ(sleeper->Wait(0), std::nullopt);
    sleeper->Kill();
    // After Kill, the exit code is expected to be -1.
    EXPECT_EQ(sleeper->Wait(0), -1);
}

TEST(WindowsProcessTest, WaitForProcessEndSeesAnEndAndOnlyAnEnd) {
    EXPECT_EQ(CurrentProcessId(), static_cast<int64_t>(::GetCurrentProcessId()));
    // Still running at the deadline.
    EXPECT_FALSE(WaitForProcessEnd(CurrentProcessId(), 0));
    auto sleeper = StartChild({{ChildProgram(), "sleep"}});
    ASSERT_TRUE(sleeper);
    const int64_t pid = sleeper->Pid();
    EXPECT_FALSE(WaitForProcessEnd(pid, 0));
    // Ended but not yet waited for by its parent counts as ended.
    HANDLE process = ::OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid));
    ASSERT_NE(process, nullptr);
    ASSERT_TRUE(::TerminateProcess(process, 9));
    ::CloseHandle(process);
    EXPECT_TRUE(WaitForProcessEnd(pid, 60000));
    EXPECT_EQ(sleeper->Wait(60000), 9);
    // A process id of 0 or a negative one is reported as already ended rather than waited on.
    EXPECT_TRUE(WaitForProcessEnd(0, 0));
    EXPECT_TRUE(WaitForProcessEnd(-5, 0));
}

TEST(WindowsProcessTest, StartedProgramsGetTheEnvironmentCapturedAtStart) {
    Scratch dir;
    ASSERT_TRUE(::SetEnvironmentVariableW(L"VH_CHILD_VALUE", L"from the start"));
    // Takes a snapshot of the environment as it is now. Started programs get this snapshot, not
    // the launcher's environment at start time.
    CaptureStartEnvironment();
    ASSERT_NE(StartEnvironment(), nullptr);
    // What the launcher sets for itself afterwards stays with it.
    ASSERT_TRUE(::SetEnvironmentVariableW(L"VH_CHILD_VALUE", L"set later"));
    ProcessSpec spec;
    spec.argv = {ChildProgram(), "print", dir / "out.bin"};
    auto child = StartChild(spec);
    ASSERT_TRUE(child);
    ASSERT_EQ(child->Wait(60000), 0);
    std::vector<std::string> got = SplitNul(ReadAll(dir / "out.bin"));
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[1], "from the start");
    // A variable the start names for the program still goes on top.
    spec.extraEnvironment = {{"vh_child_value", "given"}};
    child = StartChild(spec);
    ASSERT_TRUE(child);
    ASSERT_EQ(child->Wait(60000), 0);
    got = SplitNul(ReadAll(dir / "out.bin"));
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[1], "given");
    ::SetEnvironmentVariableW(L"VH_CHILD_VALUE", nullptr);
}

TEST(WindowsProcessTest, ADetachedProgramOutlivesTheProcessThatStartedIt) {
    Scratch dir;
    // In "detach" mode the child starts a detached program that waits for its starter to end
    // before writing trace.txt.
    auto starter = StartChild({{ChildProgram(), "detach", dir / "trace.txt"}});
    ASSERT_TRUE(starter);
    ASSERT_EQ(starter->Wait(60000), 0);
    // The trace is written only once the starter has ended.
    EXPECT_TRUE(WaitForFile(dir / "trace.txt", 60000));
    EXPECT_EQ(ReadAll(dir / "trace.txt"), "outlived");
}

namespace {

std::string UniquePipeName(const char* what) {
    // The random token keeps concurrent or leftover pipes from clashing with the name.
    return std::string("vh-test-") + what + "-" + RandomToken();
}

}  // namespace

TEST(WindowsPipeTest, OnlyTheCurrentUserIsNamedInThePipesAccessList) {
    const std::string name = UniquePipeName("acl");
    LocalListener listener;
    ASSERT_EQ(listener.Listen(name), BindResult::Ok);
    PACL dacl = nullptr;
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // Read through a client's handle: the pipe's own descriptor, whoever asks.
    const std::wstring path = L"\\\\.\\pipe\\" + Wide(name);
    // A client handle with READ_CONTROL alone is enough to read the pipe's security, and it reads
    // the descriptor the listener set.
    HANDLE client =
        ::CreateFileW(path.c_str(), READ_CONTROL, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(client, INVALID_HANDLE_VALUE);
    ASSERT_EQ(::GetSecurityInfo(client, SE_KERNEL_OBJECT,
                                DACL_SECURITY_INFORMATION | OWNER_SECURITY_INFORMATION, &owner,
                                nullptr, &dacl, nullptr, &descriptor),
              ERROR_SUCCESS);
    ::CloseHandle(client);
    ASSERT_NE(dacl, nullptr);  // a null list would admit everyone

    HANDLE token = nullptr;
    ASSERT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token));
    // The TOKEN_USER result is written into this buffer, and self points inside it. The buffer
    // must stay alive until the EqualSid checks.
    std::vector<uint8_t> user(256);
    DWORD size = 0;
    ASSERT_TRUE(::GetTokenInformation(token, TokenUser, user.data(),
                                      static_cast<DWORD>(user.size()), &size));
    ::CloseHandle(token);
    PSID self = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;

    ACL_SIZE_INFORMATION info{};
    ASSERT_TRUE(::GetAclInformation(dacl, &info, sizeof info, AclSizeInformation));
    // Exactly one entry is expected: any second entry would admit another account or group.
    ASSERT_EQ(info.AceCount, 1u);
    void* ace = nullptr;
    ASSERT_TRUE(::GetAce(dacl, 0, &ace));
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    // SidStart is where the SID begins inside the access entry, so its address is the entry's SID.
    EXPECT_TRUE(::EqualSid(reinterpret_cast<PSID>(&allowed->SidStart), self));
    // owner and dacl both point into descriptor, which is freed only after these checks.
    EXPECT_TRUE(::EqualSid(owner, self));
    ::LocalFree(descriptor);
}

TEST(WindowsPipeTest, TheNameIsHeldAndASquatterIsNoticed) {
    const std::string name = UniquePipeName("held");
    {
        LocalListener first, second;
        ASSERT_EQ(first.Listen(name), BindResult::Ok);
        // While first holds the name, a second listener on the same name gets InUse.
        EXPECT_EQ(second.Listen(name), BindResult::InUse);
    }
    LocalListener again;
    // Leaving the scope closed both listeners, so the name is free again.
    EXPECT_EQ(again.Listen(name), BindResult::Ok);
    again.Close();

    // A pipe of that name made first by someone else, with its own security: the launcher
    // does not take it over as a further instance.
    const std::string squatted = UniquePipeName("squat");
    // This pipe has default security and unlimited instances, so the system would let another
    // instance be added. Listen must still report InUse rather than join it.
    HANDLE squatter =
        ::CreateNamedPipeW((L"\\\\.\\pipe\\" + Wide(squatted)).c_str(), PIPE_ACCESS_DUPLEX,
                           PIPE_TYPE_BYTE, PIPE_UNLIMITED_INSTANCES, 512, 512, 0, nullptr);
    ASSERT_NE(squatter, INVALID_HANDLE_VALUE);
    LocalListener late;
    EXPECT_EQ(late.Listen(squatted), BindResult::InUse);
    ::CloseHandle(squatter);
}

TEST(WindowsPipeTest, BytesTravelBothWaysAndThePeerIsTheCurrentUser) {
    const std::string name = UniquePipeName("talk");
    LocalListener listener;
    ASSERT_EQ(listener.Listen(name), BindResult::Ok);
    WakeSignal wake;
    ASSERT_TRUE(wake.IsOpen());
    // The result has one flag per descriptor, in argument order. With a zero timeout and nothing
    // pending, both flags are false.
    EXPECT_EQ(WaitAnyReadable({wake.Descriptor(), listener.Descriptor()}, 0),
              (std::vector<bool>{false, false}));

    auto client = ConnectLocal(name);
    ASSERT_TRUE(client);
    // A pending connection makes the listener readable, and the wake signal stays unraised.
    EXPECT_EQ(WaitAnyReadable({wake.Descriptor(), listener.Descriptor()}, 10000),
              (std::vector<bool>{false, true}));
    auto server = listener.Accept(0);
    ASSERT_TRUE(server);
    EXPECT_EQ(server->PeerUid(), CurrentUid());
    EXPECT_EQ(client->PeerUid(), CurrentUid());
    // HolderUid connects to the pipe to learn the holder. A name nobody holds gives nullopt.
    EXPECT_EQ(HolderUid(name), CurrentUid());
    EXPECT_EQ(HolderUid(UniquePipeName("nobody")), std::nullopt);
    (void)listener.Accept(1000);  // HolderUid's own connection

    // Nothing waiting yet; then more than one read-ahead's worth, in order.
    char byte = 0;
    // ReceiveAvailable does not block: with nothing pending it returns 0 bytes.
    EXPECT_EQ(server->ReceiveAvailable(&byte, 1), size_t{0});
    // 20000 bytes, more than one buffered read. The pattern i*7 (mod 256) makes any lost, repeated
    // or reordered chunk show up in the comparison.
    std::string big(20000, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7);
    ASSERT_TRUE(client->SendAll(big.data(), big.size()));
    EXPECT_EQ(WaitAnyReadable({wake.Descriptor(), server->Descriptor()}, 10000),
              (std::vector<bool>{false, true}));
    std::string got(big.size(), '\0');
    ASSERT_TRUE(server->ReceiveExact(got.data(), got.size(), 10000));
    EXPECT_EQ(got, big);
    ASSERT_TRUE(server->SendAllWithin("pong", 4, 10000));
    char reply[4] = {};
    ASSERT_TRUE(client->ReceiveExact(reply, 4, 10000));
    EXPECT_EQ(std::string(reply, 4), "pong");
    EXPECT_FALSE(client->ReceiveExact(reply, 1, 50));  // nothing more: a timeout

    // Raise makes the wake descriptor readable until Clear is called. The server side has nothing
    // pending, so only the first flag is set.
    wake.Raise();
    EXPECT_EQ(WaitAnyReadable({wake.Descriptor(), server->Descriptor()}, 0),
              (std::vector<bool>{true, false}));
    wake.Clear();

    // The peer's close is seen after the data it sent last.
    ASSERT_TRUE(client->SendAll("z", 1));
    client->Close();
    EXPECT_TRUE(server->WaitReadable(10000));
    // The last byte sent before the close is still delivered first.
    EXPECT_EQ(server->ReceiveAvailable(&byte, 1), size_t{1});
    EXPECT_EQ(byte, 'z');
    EXPECT_TRUE(server->WaitReadable(10000));
    // Once the data is used up and the peer has closed, ReceiveAvailable returns nullopt rather
    // than 0. That is how end of stream differs from "nothing yet".
    EXPECT_EQ(server->ReceiveAvailable(&byte, 1), std::nullopt);
    EXPECT_TRUE(server->PeerClosed());
    // Sending to a closed peer must fail.
    EXPECT_FALSE(server->SendAll("x", 1));
}

TEST(WindowsPipeTest, SecondInstanceReachesTheFirst) {
    const std::string name = UniquePipeName("instance");
    const std::string fallback = name + ".fallback";
    SingleInstance first;
    // The fallback name is passed to both Acquire and SendToRunningInstance alongside the main
    // name.
    ASSERT_EQ(first.Acquire(name, fallback), SingleInstance::Role::First);
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<InstanceRequest> requests;
    // The callback locks a mutex and notifies a condition variable so it can report back to the
    // test thread from any thread. The wait below allows up to 30 seconds.
    first.Listen([&](const InstanceRequest& request) {
        std::lock_guard lock(mutex);
        requests.push_back(request);
        arrived.notify_all();
    });
    SingleInstance second;
    // A second Acquire while first holds the name must report Second.
    EXPECT_EQ(second.Acquire(name, fallback), SingleInstance::Role::Second);
    // -5 checks that the sign survives, and 1LL << 40 checks that the value is carried in 64 bits,
    // not truncated to 32.
    ASSERT_TRUE(SendToRunningInstance(name, fallback, {2100, -5, 1LL << 40}));
    std::unique_lock lock(mutex);
    ASSERT_TRUE(
        arrived.wait_for(lock, std::chrono::seconds(30), [&] { return !requests.empty(); }));
    EXPECT_EQ(requests[0].message, 2100);
    EXPECT_EQ(requests[0].w, -5);
    EXPECT_EQ(requests[0].l, 1LL << 40);
}

TEST(WindowsPipeTest, TheRuntimeSecretIsKeptInTheUsersOwnFolder) {
    const std::string secret = UserRuntimeSecret();
    // The secret is 32 characters, and a second call must return the same value.
    ASSERT_EQ(secret.size(), 32u);
    EXPECT_EQ(UserRuntimeSecret(), secret);
    // The stored file holds exactly the secret, with no line ending.
    EXPECT_EQ(ReadAll(DataHome() + "/varnholt-launcher.secret"), secret);
}

namespace {

const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Reads a REG_SZ value of up to 1024 wide characters. Any failure, including a missing value,
// gives the "(missing)" marker, so a removed entry can be compared by value.
std::wstring RunValue(const std::string& name) {
    wchar_t buffer[1024] = {};
    DWORD bytes = sizeof buffer;
    if (::RegGetValueW(HKEY_CURRENT_USER, kRunKey, Wide(name).c_str(), RRF_RT_REG_SZ, nullptr,
                       buffer, &bytes) != ERROR_SUCCESS) {
        return L"(missing)";
    }
    return buffer;
}

}  // namespace

TEST(WindowsAutostartTest, TheRunValueHoldsTheQuotedPathWrittenOnlyWhenItChanges) {
    // The random suffix keeps this entry apart from real autostart entries.
    const std::string name = "VhTestAutostart" + RandomToken().substr(0, 8);
    const std::string program = "C:/Program Files/Varnholt Launcher/launcher.exe";
    // 1 means the value was written, 0 means it already matched and nothing was written, and -1
    // means the path was refused.
    EXPECT_EQ(WriteAutostartEntry(name, program), 1);
    // The stored value has backslashes and is wrapped in quotes, so the blank in "Program Files"
    // cannot split the command line.
    EXPECT_EQ(RunValue(name), L"\"C:\\Program Files\\Varnholt Launcher\\launcher.exe\"");
    EXPECT_EQ(WriteAutostartEntry(name, program), 0);
    EXPECT_EQ(WriteAutostartEntry(name, "D:/Games/launcher.exe"), 1);
    EXPECT_EQ(RunValue(name), L"\"D:\\Games\\launcher.exe\"");
    // A relative path, a path with a quote, a path with a newline and an empty path are each
    // refused. The previous value must survive every refusal.
    for (const std::string refused : {"launcher.exe", "C:/a\"b/launcher.exe", "C:/a\nb.exe", ""})
        EXPECT_EQ(WriteAutostartEntry(name, refused), -1) << refused;
    EXPECT_EQ(RunValue(name), L"\"D:\\Games\\launcher.exe\"");
    EXPECT_TRUE(RemoveAutostartEntry(name));
    EXPECT_EQ(RunValue(name), L"(missing)");
    // Removing an entry that is already gone still reports success.
    EXPECT_TRUE(RemoveAutostartEntry(name));
}

TEST(WindowsFontTest, FontsAreInstalledForTheUserWithTheirRegistryValue) {
    const std::string name = "VhTestFont" + RandomToken().substr(0, 8) + ".ttf";
    const std::string folder = UserFontFolder();
    // The user font folder is expected below DataHome, at this fixed subpath.
    EXPECT_EQ(folder, DataHome() + "/Microsoft/Windows/Fonts");
    ASSERT_TRUE(InstallUserFont(name, "font bytes"));
    EXPECT_TRUE(IsUserFontInstalled(name));
    EXPECT_EQ(ReadAll(folder + "/" + name), "font bytes");
    wchar_t value[1024] = {};
    DWORD bytes = sizeof value;
    // The registry value name is the file name without ".ttf" (4 characters) plus " (TrueType)".
    // For example, "VhTestFontab12cd34.ttf" becomes "VhTestFontab12cd34 (TrueType)".
    const std::wstring valueName = Wide(name.substr(0, name.size() - 4)) + L" (TrueType)";
    ASSERT_EQ(
        ::RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts",
                       valueName.c_str(), RRF_RT_REG_SZ, nullptr, value, &bytes),
        ERROR_SUCCESS);
    // The value's data is the full path with backslashes, which is what Wide produces from the '/'
    // path.
    EXPECT_EQ(std::wstring(value), Wide(folder + "/" + name));
    // Replaced whole.
    ASSERT_TRUE(InstallUserFont(name, "newer font"));
    EXPECT_EQ(ReadAll(folder + "/" + name), "newer font");

    // A file the self-update copied in is registered the same way.
    const std::string copied = "VhTestCopied" + RandomToken().substr(0, 8) + ".ttf";
    ASSERT_TRUE(WriteAll(folder + "/" + copied, "font"));
    // A file placed in the folder directly is not counted as installed until it is registered.
    EXPECT_FALSE(IsUserFontInstalled(copied));
    ASSERT_TRUE(RegisterUserFont(copied));
    EXPECT_TRUE(IsUserFontInstalled(copied));
    // Unregistering leaves the file behind, so the test deletes it itself.
    EXPECT_TRUE(UnregisterUserFont(copied));
    EXPECT_FALSE(IsUserFontInstalled(copied));
    EXPECT_TRUE(RemoveFile(folder + "/" + copied));

    // Empty names, dot names, names with either separator and a drive-relative name are all
    // refused, so a font cannot be written outside the font folder.
    for (const std::string bad : {"", ".", "..", "a/b.ttf", "a\\b.ttf", "C:x.ttf"})
        EXPECT_FALSE(InstallUserFont(bad, "x")) << bad;
    EXPECT_TRUE(RemoveUserFont(name));
    EXPECT_FALSE(IsUserFontInstalled(name));
    EXPECT_FALSE(PathExists(folder + "/" + name));
    // With no output buffer, RegGetValueW still succeeds if the value exists, so a failure here
    // shows the registry value went with the file.
    EXPECT_NE(
        ::RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts",
                       valueName.c_str(), RRF_RT_REG_SZ, nullptr, nullptr, nullptr),
        ERROR_SUCCESS);
}

TEST(WindowsMachineTest, FactsComeFromTheRegistry) {
    const std::string guid = MachineGuid();
    // The canonical GUID text form is 36 characters, with dashes at positions 8, 13, 18 and 23.
    ASSERT_EQ(guid.size(), 36u) << guid;
    for (size_t i : {8u, 13u, 18u, 23u})
        EXPECT_EQ(guid[i], '-');
    EXPECT_FALSE(OsPrettyName().empty());
    EXPECT_FALSE(HostName().empty());

    // The version is major.minor.build from the CurrentVersion key: change the build and see it.
    const wchar_t* key = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
    // The current build is saved first so it can be put back after the change.
    wchar_t saved[64] = {};
    DWORD bytes = sizeof saved;
    ASSERT_EQ(::RegGetValueW(HKEY_LOCAL_MACHINE, key, L"CurrentBuild", RRF_RT_REG_SZ, nullptr,
                             saved, &bytes),
              ERROR_SUCCESS);
    HKEY handle = nullptr;
    // Only administrators can open the machine key for writing. Otherwise the registry is left
    // alone and the test stops.
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_SET_VALUE, &handle) != ERROR_SUCCESS)
        GTEST_SKIP() << "the machine key cannot be changed here (no administrator rights)";
    const std::wstring build = L"98765";
    ::RegSetValueExW(handle, L"CurrentBuild", 0, REG_SZ,
                     reinterpret_cast<const BYTE*>(build.c_str()),
                     static_cast<DWORD>((build.size() + 1) * sizeof(wchar_t)));
    // The release is read while the fake build is in place. The original is restored before
    // anything is checked, so a failed expectation cannot leave 98765 behind.
    const std::string release = KernelRelease();
    ::RegSetValueExW(handle, L"CurrentBuild", 0, REG_SZ, reinterpret_cast<const BYTE*>(saved),
                     static_cast<DWORD>((wcslen(saved) + 1) * sizeof(wchar_t)));
    ::RegCloseKey(handle);
    // The first two parts are expected to be 10.0, and the build must be the value just written.
    EXPECT_EQ(release, "10.0.98765");
}

TEST(WindowsTerminationTest, CtrlCBecomesSigintOnTheWatchersThread) {
    TerminationSignals signals;
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<int> received;
    std::thread::id where;
    // The handler records the signal and its thread under the mutex, then notifies the test thread
    // waiting below.
    ASSERT_TRUE(signals.Start([&](int signal) {
        std::lock_guard lock(mutex);
        received.push_back(signal);
        where = std::this_thread::get_id();
        arrived.notify_all();
    }));
    TerminationSignals another;
    // Only one watcher may be started at a time, so a second Start must fail.
    EXPECT_FALSE(another.Start([](int) {}));
    // A test run without a console (under ctest) gets one of its own to send Ctrl+C through.
    if (::GetConsoleWindow() == nullptr)
        ::AllocConsole();
    // Process group 0 sends the event to every process on this console, including this one.
    if (!::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0))
        GTEST_SKIP() << "no console to send Ctrl+C to (error " << ::GetLastError() << ")";
    // The handler may already have run before the lock is taken. The predicate checks received, so
    // that earlier notification is not lost.
    std::unique_lock lock(mutex);
    ASSERT_TRUE(
        arrived.wait_for(lock, std::chrono::seconds(30), [&] { return !received.empty(); }));
    EXPECT_EQ(received[0], SIGINT);
    // The handler must run on the watcher's thread, not the test thread that raised the event.
    EXPECT_NE(where, std::this_thread::get_id());
}
