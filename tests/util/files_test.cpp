/*
 * Tests the file helpers against real temporary folders: recursive and one-level listing, tree
 * deletion, whole-file, atomic and replacing writes, writes past planted links, bounded handle
 * reads, disk space and cleanup of leftover temporaries. Each test builds its own TempDir, writes
 * its fixtures through it, calls one helper and then checks the disk itself with stat, access or
 * PathExists. Temporaries() scans a folder for names containing ".tmp", so several tests can check
 * that a finished or failed write left nothing behind.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>

#include "platform/files.h"
#include "tests/support/temp_dir.h"
#include "util/file_io.h"
#include "util/path.h"
#include "util/system_info.h"

namespace vh::util {
namespace {

// The excluded name must match a whole folder name: "logs" is skipped at the top and under "a",
// while "logs2" is still listed.
TEST(FilesTest, ListFilesRecursiveExcludesNamesAtEveryDepth) {
    test::TempDir tmp;
    tmp.Write("root.txt", "r");
    tmp.Write("logs/skipped.txt", "x");
    tmp.Write("logs2/kept.txt", "k");
    tmp.Write("a/logs/deep_skipped.txt", "x");
    tmp.Write("a/b/deep.txt", "d");
    // A link to a system folder; if it were followed, the list would gain files from outside the
    // temporary folder.
    ASSERT_EQ(::symlink("/etc", (tmp / "link").c_str()), 0);  // never followed

    // The list is appended to, not cleared, so the "preexisting" entry must survive at the front.
    std::vector<std::string> files = {"preexisting"};
    int count = ListFilesRecursive(tmp.path(), files, {"logs"});
    // 4 equals the size of the final list, the preexisting entry included. In the expected order
    // the top-level file comes before the contents of "a" and then "logs2".
    EXPECT_EQ(count, 4);
    std::vector<std::string> expected = {"preexisting", tmp / "root.txt", tmp / "a/b/deep.txt",
                                         tmp / "logs2/kept.txt"};
    EXPECT_EQ(files, expected);

    std::vector<std::string> none;
    // A missing root gives -1 rather than zero.
    EXPECT_EQ(ListFilesRecursive(tmp / "missing", none), -1);
}

TEST(FilesTest, ListSubdirectories) {
    test::TempDir tmp;
    tmp.Write("b/x", "");
    tmp.Write("a/y", "");
    tmp.Write("file", "");
    std::vector<std::string> names = {"stale"};
    // Only the two folders count; the plain "file" does not. The stale entry is replaced, and "a"
    // comes before "b" even though "b" was written first.
    EXPECT_EQ(ListSubdirectories(tmp.path(), names), 2);
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
    // A missing folder gives -1.
    EXPECT_EQ(ListSubdirectories(tmp / "missing", names), -1);
}

TEST(FilesTest, DeleteTreeRemovesReadOnlyFilesButNotLinkTargets) {
    test::TempDir tmp;
    test::TempDir outside;
    outside.Write("keep.txt", "precious");
    tmp.Write("tree/a/b/file", "1");
    std::string readOnly = tmp.Write("tree/ro", "2");
    ::chmod(readOnly.c_str(), 0444);
    // A link inside the tree points at a folder holding a file; deleting the tree must remove the
    // link without emptying the folder it points to.
    ASSERT_EQ(::symlink(outside.path().c_str(), (tmp / "tree/a/link").c_str()), 0);

    DeleteTree(tmp / "tree");
    EXPECT_FALSE(platform::PathExists(tmp / "tree"));
    EXPECT_EQ(outside.Read("keep.txt"), "precious");
    DeleteTree(tmp / "does-not-exist");  // no effect, no failure
}

TEST(FilesTest, WholeFileRoundTripKeepsBinaryBytes) {
    test::TempDir tmp;
    // The explicit length 6 keeps the NUL byte, which a plain C string would cut off; CR LF and
    // 0xff check that no text conversion takes place.
    std::string bytes("a\0b\r\n\xff", 6);
    EXPECT_TRUE(WriteWholeFile(tmp / "f.bin", bytes));
    std::string back;
    EXPECT_TRUE(ReadWholeFile(tmp / "f.bin", back));
    EXPECT_EQ(back, bytes);
    EXPECT_FALSE(ReadWholeFile(tmp / "missing", back));
    // The write fails when the parent folders are missing, so it does not create them.
    EXPECT_FALSE(WriteWholeFile(tmp / "no/such/folder/f", "x"));
}

// Names in `folder` that a write left behind as its temporary file.
std::vector<std::string> Temporaries(const std::string& folder) {
    // A folder that cannot be listed yields an empty list, so the callers' empty() checks also
    // pass then.
    std::vector<std::string> left;
    for (const auto& entry :
         platform::ListDirectory(folder).value_or(std::vector<platform::DirectoryEntry>{})) {
        if (entry.name.find(".tmp") != std::string::npos)
            left.push_back(entry.name);
    }
    return left;
}

TEST(FilesTest, AtomicWriteReplacesAndLeavesNoTemporary) {
    test::TempDir tmp;
    std::string path = tmp.Write("state.json", "old");
    EXPECT_TRUE(WriteFileAtomically(path, "new"));
    EXPECT_EQ(tmp.Read("state.json"), "new");
    EXPECT_TRUE(Temporaries(tmp.path()).empty());
    // Same replacement with the ProcessCrash durability level.
    EXPECT_TRUE(WriteFileAtomically(path, "newer", Durability::ProcessCrash));
    EXPECT_EQ(tmp.Read("state.json"), "newer");

    // When the file cannot be replaced, the old content stays.
    ASSERT_TRUE(MakeDirectories(tmp / "dir.json/inner"));
    EXPECT_FALSE(WriteFileAtomically(tmp / "dir.json", "x"));
    EXPECT_TRUE(IsDirectory(tmp / "dir.json/inner"));
    EXPECT_TRUE(Temporaries(tmp.path()).empty());
}

TEST(FilesTest, CopyReplacesTheTargetWholeOrNotAtAll) {
    test::TempDir tmp;
    // 3 << 20 is 3 MiB of seeded random bytes.
    std::string big = test::RandomBytes(3 << 20, 7);  // more than one copy buffer
    std::string source = tmp.Write("source.bin", big);
    std::string target = tmp.Write("target.bin", "old");

    // With true the target gets mode 0755; without it, at 396, it gets 0644.
    ASSERT_TRUE(CopyFileReplacing(source, target, true));
    EXPECT_EQ(tmp.Read("target.bin"), big);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    ASSERT_TRUE(CopyFileReplacing(source, target));
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    // The copy keeps the source's bits: an executable stays one, a private file stays private.
    for (const unsigned mode : {0755u, 0600u}) {
        ASSERT_EQ(::chmod(source.c_str(), mode), 0);
        ASSERT_TRUE(CopyFileReplacing(source, target));
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode);
    }
    // Resets the source to 0644 before the failure cases below.
    ASSERT_EQ(::chmod(source.c_str(), 0644), 0);

    // A missing source, a folder as source, a target that cannot be written: target untouched.
    tmp.Write("target.bin", "old");
    tmp.Write("folder/x", "");
    EXPECT_FALSE(CopyFileReplacing(tmp / "missing", target));
    EXPECT_FALSE(CopyFileReplacing(tmp / "folder", target));
    EXPECT_FALSE(CopyFileReplacing(source, tmp / "no/such/folder/target.bin"));
    // A folder as target also fails, and the folder is still a folder afterwards.
    EXPECT_FALSE(CopyFileReplacing(source, tmp / "folder"));
    EXPECT_EQ(tmp.Read("target.bin"), "old");
    EXPECT_TRUE(platform::IsDirectoryPath(tmp / "folder"));
    EXPECT_TRUE(Temporaries(tmp.path()).empty());
}

// Another local user who may write into a shared launcher folder places symbolic links where
// the launcher writes (its trace log, the fixed temporary name of a settings file, the game's
// executable): no write and no mode change may reach the link's target.
TEST(FilesTest, WritesAndModeChangesNeverFollowALinkPlacedInTheirWay) {
    test::TempDir tmp;
    const std::string victim = tmp.Write("victim", "precious");
    // Mode 0600 lets the stat check at 453 catch a mode change made through the link.
    ASSERT_EQ(::chmod(victim.c_str(), 0600), 0);
    const std::string source = tmp.Write("source", "copied");
    auto writeThrough = [](platform::File file) { return file.IsOpen() && file.WriteAll("x", 1); };
    struct Case {
        const char* what;
        // Empty puts the link at the written path itself; ".tmp" puts it at that path plus ".tmp",
        // where the atomic write and copy cases are expected to place their temporary.
        std::string linkAt;  // relative to the written path
        std::function<bool(const std::string& path)> write;
    } cases[] = {
        {"create", "",
         [&](const std::string& p) { return writeThrough(platform::File::CreateForWrite(p)); }},
        {"update", "",
         [&](const std::string& p) { return writeThrough(platform::File::OpenForUpdate(p)); }},
        {"append", "",
         [&](const std::string& p) { return writeThrough(platform::File::OpenForAppend(p)); }},
        {"atomic write", ".tmp",
         [](const std::string& p) { return WriteFileAtomically(p, "settings"); }},
        {"copy", ".tmp", [&](const std::string& p) { return CopyFileReplacing(source, p); }},
        {"execute bits", "", [](const std::string& p) { return platform::SetExecutable(p, true); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = tmp / (std::string("written-") + c.what);
        ASSERT_EQ(::symlink(victim.c_str(), (path + c.linkAt).c_str()), 0);
        // The result is ignored: the write may fail or succeed, and only the victim's bytes and
        // mode are checked.
        c.write(path);
        EXPECT_EQ(tmp.Read("victim"), "precious");
        struct stat st {};
        ASSERT_EQ(::stat(victim.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
    }
    // Execute bits go only to a regular file reached without a link.
    const std::string game = tmp.Write("game.exe", "program");
    // On a regular file that is not a link, the same call succeeds and really sets the execute
    // bit.
    EXPECT_TRUE(platform::SetExecutable(game, true));
    EXPECT_TRUE(::access(game.c_str(), X_OK) == 0);
}

TEST(FilesTest, ReadHandleBytes) {
    test::TempDir tmp;
    std::string path = tmp.Write("f", "0123456789");
    // Asking for 4 of 10 bytes returns exactly the first 4.
    auto exact = ReadHandleBytes(platform::File::OpenForRead(path), 4);
    ASSERT_TRUE(exact.has_value());
    EXPECT_EQ(*exact, "0123");
    // A file shorter than the request (10 < 11) gives no value, not a partial read.
    EXPECT_FALSE(ReadHandleBytes(platform::File::OpenForRead(path), 11).has_value());
    EXPECT_FALSE(ReadHandleBytes(platform::File::OpenForRead(tmp / "missing"), 1).has_value());
    // A zero-byte read succeeds with an empty string; value_or returning "" rather than "x" shows
    // that a value was present.
    EXPECT_EQ(ReadHandleBytes(platform::File::OpenForRead(path), 0).value_or("x"), "");
}

TEST(FilesTest, DiskSpaceOfMissingPathUsesNearestFolder) {
    test::TempDir tmp;
    uint64_t total = 0, free = 0;
    // None of these folders exists, yet the call succeeds and reports sizes.
    EXPECT_TRUE(GetDiskSpace(tmp / "not/yet/created", total, free));
    EXPECT_GT(total, 0u);
    EXPECT_LE(free, total);
}

TEST(FilesTest, LeftoverTemporariesOfOneFileAreRemovedAndNothingElse) {
    test::TempDir tmp;
    // 32 lowercase hex characters, the suffix a leftover temporary carries after "map.txt.tmp.".
    const std::string hex = "0123456789abcdef0123456789abcdef";
    // What a kill between a temporary's creation and its rename leaves, beside names that only
    // look alike and must stay.
    const std::vector<std::string> leftovers = {"map.txt.tmp." + hex,
                                                "map.txt.tmp.ffffffffffffffffffffffffffffffff"};
    // Each kept name breaks one rule: no suffix, a suffix that is too short, 33 characters, a
    // different base name, or a non-hex "g" as the last of the 32 characters.
    const std::vector<std::string> kept = {"map.txt", "map.txt.tmp.short",
                                           "map.txt.tmp." + hex + "0", "other.txt.tmp." + hex,
                                           "map.txt.tmp.0123456789abcdef0123456789abcdeg"};
    for (const auto& name : leftovers)
        tmp.Write(name, "x");
    for (const auto& name : kept)
        tmp.Write(name, "x");
    // Takes the path of the file whose temporaries to remove, not the folder.
    RemoveLeftoverTemporaries(tmp / "map.txt");
    for (const auto& name : leftovers)
        EXPECT_FALSE(platform::PathExists(tmp / name)) << name;
    for (const auto& name : kept)
        EXPECT_TRUE(platform::PathExists(tmp / name)) << name;
}

}  // namespace
}  // namespace vh::util
