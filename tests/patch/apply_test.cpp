/*
 * Drives the two patch appliers in patch/apply.h, the streaming ApplyPatchFile and
 * ApplyPatchInMemory, over hand-built patches from the test patch builder. A shared case table
 * gives, for each patch, the streaming applier's result and detail code, what it left in the new
 * file, and the in-memory applier's return value and diagnostic text; path placeholders are filled
 * in per run. Further tests cover an exit request, old and new naming one file, a missing patch
 * file, a diff run spanning two work buffers, and old data read in scattered order. Each test
 * writes its files into its own temporary folder.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "patch/apply.h"
#include "platform/files.h"
#include "tests/patch/patch_builder.h"
#include "tests/support/temp_dir.h"

namespace vh::patch {
namespace {

using test::Container;
using test::Number;
using test::PatchBody;
using test::RawNumber;

// Replaces every occurrence. The next search starts after the inserted text, so a replacement that
// itself contains `from` is not expanded again.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

std::string Zeros(size_t count) {
    return std::string(count, '\0');
}

// Every case runs through both appliers. `expectedNew` is the streaming applier's new file
// (after a failure: what it had written); the in-memory applier must write the same on success.
struct Case {
    const char* name;
    std::string old;
    std::string patch;  // the patch file's bytes
    // ApplyPatchFile's return value, compared as given.
    int32_t result;
    // Checked only when result is not one of the opening or header failures; for those the loop
    // expects the detail to be left untouched.
    int32_t detail;
    int32_t inMemoryResult;
    const char* inMemoryOutput;  // {old}, {new} and {patch} stand for the paths
    std::optional<std::string> expectedNew = std::nullopt;
    // A relative path is taken inside the test folder, and one starting with '/' is used as is.
    std::string newPath = "";  // empty: a fresh file in the test folder
    // Points the old path at a name that is never written.
    bool oldMissing = false;
};

// Cases past the header checks fail with kApplyFailed and a detail naming the failing step, and
// expectedNew holds what was written before that step: for example "01" when the only triple wrote
// 2 of N = 5 bytes.
std::vector<Case> Cases() {
    const std::string digits = "0123456789";
    // old "0123456789": 4 diff bytes of 1 over "0123", extra "XYZ", skip 2 old bytes, then "678"
    // unchanged.
    const std::string basic =
        PatchBody({{4, 3, 2}, {3, 0, 0}}, std::string(4, '\x01') + Zeros(3), "XYZ", 10);
    // The case names read the three numbers after the magic as X, the control block's length, Y,
    // the diff block's length, and N, the new file's size. Blocks start after the 32-byte header.
    const std::string header = "BSDIFN40";
    const std::string padding(100, 'p');
    const std::string tail = "abc";
    // One triple that copies the three extra bytes "abc" into a 3-byte new file, with no diff
    // data.
    const std::string extraOnly = PatchBody({{0, 3, 0}}, "", tail, 3);

    // In "old position before the start", the first triple writes the extra "X" and moves the old
    // position to -2. The next diff run of 4 has no old bytes at -2 and -1, so it writes "pq" as
    // is, then adds its zeros to "ab", giving "Xpqab". Offsets in the errors are 32 plus the block
    // lengths: X = 240 puts the diff block at 272, and X = 0 with Y = 200 puts the extra block at
    // 232.
    std::vector<Case> cases = {
        {"basic", digits, Container(basic), 0, 0, 0, "", "1234XYZ678"},
        {"N = 0 writes an empty file", digits, Container(PatchBody({}, "", "", 0)), 0, 0, 0, "",
         ""},
        {"diff past the old file's end stands alone", "abc",
         Container(PatchBody({{5, 0, 0}}, Zeros(3) + "de", "", 5)), 0, 0, 0, "", "abcde"},
        {"old position before the start", "abc",
         Container(PatchBody({{0, 1, -2}, {4, 0, 0}}, "pq" + Zeros(2), "X", 5)), 0, 0, 0, "",
         "Xpqab"},
        {"a negative zero counts as zero", digits,
         Container(header + Number(24) + Number(2) + Number(2) + Number(2) + Number(0) +
                   RawNumber(0, true) + Zeros(2)),
         0, 0, 0, "", "01"},
        {"L below the inflated size: bytes past L unused", "",
         test::ContainerDeclaring(extraOnly + padding, static_cast<uint32_t>(extraOnly.size())), 0,
         0, 0, "", tail},
        {"L cutting into the extra data", "",
         test::ContainerDeclaring(extraOnly + padding, static_cast<uint32_t>(extraOnly.size() - 1)),
         kApplyFailed, kExtraStepFailed, -1, "Corrupt patch\nbapatch failed:", ""},

        {"not a container", digits, "no zlib here", kPatchUnreadable, 0, -1, ""},
        {"fewer than 32 bytes", digits, Container("BSDIFN40"), kPatchCorrupt, 0, -1,
         "fread({patch})"},
        {"classic BSDIFF40 magic", digits, Container(Replace(basic, "BSDIFN40", "BSDIFF40")),
         kPatchCorrupt, 0, -1, "Corrupt patch\n"},
        {"negative X", digits, Container(header + Number(-24) + Number(0) + Number(0) + padding),
         kPatchCorrupt, 0, -1, "Corrupt patch\n"},
        {"N beyond 31 bits", digits,
         Container(header + Number(0) + Number(0) + RawNumber(0x80000000u) + padding),
         kPatchCorrupt, 0, -1, "Corrupt patch\n"},
        {"old file missing", digits, Container(basic), kOldFileUnreadable, 0, -1, "old file: {old}",
         std::nullopt, "", true},
        {"new file in a missing folder", digits, Container(basic), kNewFileUncreatable, 0, -1,
         "failed to write new file: {new}", std::nullopt, "missing/new"},
        {"control block past the end", digits,
         Container(header + Number(240) + Number(0) + Number(1) + padding), kControlBlockPastEnd, 0,
         -1, "fseeko(patchfile, 272)bapatch failed:", ""},
        {"diff block past the end", digits,
         Container(header + Number(0) + Number(200) + Number(1) + padding), kDiffBlockPastEnd, 0,
         -1, "fseeko(patchfile, 232)bapatch failed:", ""},

        {"triples run past the end of the patch", digits,
         Container(PatchBody({{2, 0, 0}}, Zeros(2), "", 5)), kApplyFailed, kControlTruncated, -1,
         "Corrupt patch\nbapatch failed:", "01"},
        {"control truncated with N in reach", digits,
         Container(header + Number(0) + Number(0) + Number(5) + "0123456789"), kApplyFailed,
         kControlTruncated, -1, "Corrupt patch\nbapatch failed:", ""},
        {"negative y", digits, Container(PatchBody({{0, -1, 0}}, "", "abc", 3)), kApplyFailed,
         kBadTriple, -1, "Corrupt patch\nbapatch failed:", ""},
        {"x past N", digits, Container(PatchBody({{4, 0, 0}}, Zeros(4), "", 3)), kApplyFailed,
         kBadTriple, -1, "Corrupt patch\nbapatch failed:", ""},
        {"z beyond 31 bits", digits,
         Container(header + Number(24) + Number(1) + Number(2) + Number(1) + Number(0) +
                   RawNumber(0x80000000u) + Zeros(1) + "a"),
         kApplyFailed, kBadTriple, -1, "Corrupt patch\nbapatch failed:", ""},
        {"diff data exhausted", digits, Container(PatchBody({{5, 0, 0}}, Zeros(2), Zeros(2), 5)),
         kApplyFailed, kDiffStepFailed, -1, "Corrupt patch\nbapatch failed:", ""},
        {"y past N", digits, Container(PatchBody({{1, 3, 0}}, Zeros(1), "abc", 3)), kApplyFailed,
         kExtraPastEnd, -1, "Corrupt patch\nbapatch failed:", "0"},
        {"extra data exhausted", digits, Container(PatchBody({{1, 4, 0}}, Zeros(1), "abc", 5)),
         kApplyFailed, kExtraStepFailed, -1, "Corrupt patch\nbapatch failed:", "0"},
        {"new file not writable", digits, Container(basic), kApplyFailed, kDiffStepFailed, -1,
         "failed to write to new file: {new}", std::nullopt, "/dev/full"},
    };
    return cases;
}

TEST(ApplyPatchTest, BothAppliersOnHandMadePatches) {
    for (const auto& c : Cases()) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        // The old path is either a freshly written file or a name never created, for the
        // missing-old case.
        const std::string oldPath = c.oldMissing ? dir / "absent" : dir.Write("old", c.old);
        const std::string patchPath = dir.Write("patch", c.patch);
        // An empty newPath gives dir/new, a leading '/' keeps it as is (as for /dev/full), and
        // anything else is joined to the folder.
        const std::string newPath = c.newPath.empty()     ? dir / "new"
                                    : c.newPath[0] == '/' ? c.newPath
                                                          : dir / c.newPath;

        // 12345 is not a detail any case expects. Failures at opening or header checks must leave
        // it untouched, and every other result must set it to c.detail.
        int32_t detail = 12345;
        EXPECT_EQ(ApplyPatchFile(oldPath, newPath, patchPath, detail), c.result);
        EXPECT_EQ(detail, c.result == kPatchCorrupt || c.result == kPatchUnreadable ||
                                  c.result == kOldFileUnreadable || c.result == kNewFileUncreatable
                              ? 12345
                              : c.detail);
        // expectedNew is unset where the new file is not read back, such as when it cannot be
        // created or the old file is missing.
        if (c.expectedNew) {
            EXPECT_EQ(dir.Read("new"), *c.expectedNew);
        }

        // Removing the streaming output lets the in-memory run start without a new file, so the
        // check below can tell whether it created one.
        platform::RemoveFile(dir / "new");
        // The diagnostics reach the sink; the library prints nothing.
        std::string diagnostics;
        // Stdout is captured around the call so that any printing by the library fails the test.
        testing::internal::CaptureStdout();
        int32_t inMemory = ApplyPatchInMemory(oldPath, newPath, patchPath,
                                              [&](std::string_view text) { diagnostics += text; });
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(inMemory, c.inMemoryResult);
        // The placeholders become this run's paths, which differ with each temporary folder.
        std::string expectedOutput =
            Replace(Replace(Replace(c.inMemoryOutput, "{old}", oldPath), "{new}", newPath),
                    "{patch}", patchPath);
        EXPECT_EQ(diagnostics, expectedOutput);
        // On success both appliers must produce the same bytes, the ones in expectedNew.
        if (c.inMemoryResult == 0 && c.expectedNew) {
            EXPECT_EQ(dir.Read("new"), *c.expectedNew);
        } else if (c.newPath.empty()) {
            EXPECT_FALSE(platform::PathExists(newPath)) << "in-memory failures write nothing";
        }
    }
}

// The streaming applier stops after the triple it is in; the in-memory one does not look.
TEST(ApplyPatchTest, ExitRequestStopsTheStreamingApplier) {
    test::TempDir dir;
    const std::string oldPath = dir.Write("old", "0123456789");
    const std::string patchPath = dir.Write(
        "patch",
        Container(PatchBody({{4, 3, 2}, {3, 0, 0}}, std::string(4, '\x01') + Zeros(3), "XYZ", 10)));
    // The flag is set before the call, so the streaming applier stops after the first triple. It
    // writes "1234" from the diff and "XYZ" from the extra data, but not the final "678".
    const std::atomic<bool> exitRequested{true};
    int32_t detail = 0;
    EXPECT_EQ(ApplyPatchFile(oldPath, dir / "new", patchPath, detail, &exitRequested),
              kApplyFailed);
    EXPECT_EQ(detail, kStoppedForExit);
    EXPECT_EQ(dir.Read("new"), "1234XYZ");
    // The in-memory run ignores the flag and overwrites the partial file with the full result.
    EXPECT_EQ(ApplyPatchInMemory(oldPath, dir / "new", patchPath), 0);
    EXPECT_EQ(dir.Read("new"), "1234XYZ678");
}

// Old and new naming one file (the same path, or two hard links) would have the new file
// truncate the old one before it is read: both appliers refuse and leave the file alone.
TEST(ApplyPatchTest, OldAndNewTheSameFileIsRefused) {
    const std::string digits = "0123456789";
    const std::string patch =
        Container(PatchBody({{4, 3, 2}, {3, 0, 0}}, std::string(4, '\x01') + Zeros(3), "XYZ", 10));
    for (const bool hardLink : {false, true}) {
        SCOPED_TRACE(hardLink ? "hard link" : "same path");
        test::TempDir dir;
        const std::string oldPath = dir.Write("old", digits);
        const std::string patchPath = dir.Write("patch", patch);
        std::string newPath = oldPath;
        if (hardLink) {
            newPath = dir / "link";
            // A hard link gives the file a second name, so the two paths differ as strings while
            // naming one file.
            ASSERT_EQ(::link(oldPath.c_str(), newPath.c_str()), 0);
        }
        int32_t detail = 12345;
        EXPECT_EQ(ApplyPatchFile(oldPath, newPath, patchPath, detail), kNewFileIsOldFile);
        EXPECT_EQ(dir.Read("old"), digits);
        std::string diagnostics;
        EXPECT_EQ(ApplyPatchInMemory(oldPath, newPath, patchPath,
                                     [&](std::string_view text) { diagnostics += text; }),
                  -1);
        EXPECT_EQ(dir.Read("old"), digits);
        // The in-memory applier names the new path it refused.
        EXPECT_EQ(diagnostics, "new file is the old file: " + newPath);
    }
}

TEST(ApplyPatchTest, MissingPatchReportsTheSystemError) {
    test::TempDir dir;
    const std::string old = dir.Write("old", "x");
    int32_t detail = 0;
    EXPECT_EQ(ApplyPatchFile(old, dir / "new", dir / "absent.patch", detail), kPatchUnreadable);
    // The detail carries the system error from opening the patch, ENOENT for a file that does not
    // exist.
    EXPECT_EQ(detail, ENOENT);
    std::string diagnostics;
    EXPECT_EQ(ApplyPatchInMemory(old, dir / "new", dir / "absent.patch",
                                 [&](std::string_view text) { diagnostics += text; }),
              -1);
    // A missing patch gives a -1 from the in-memory applier with no diagnostic text at all.
    EXPECT_EQ(diagnostics, "");
}

// One triple whose diff run is one byte longer than a work buffer: the streaming applier
// processes it as two chunks, and an exit request is honoured between them.
TEST(ApplyPatchTest, DiffRunLongerThanAWorkBuffer) {
    test::TempDir dir;
    // One byte over a work buffer. The marks at 0 and kWorkBufferSize - 1 sit at the two ends of
    // the first chunk, and kWorkBufferSize is the only byte of the second, so a slip at either
    // boundary changes the output.
    const int64_t size = kWorkBufferSize + 1;
    const std::string old = test::RandomBytes(static_cast<size_t>(size), 7);
    std::string diff(static_cast<size_t>(size), '\0');
    for (int64_t at : {int64_t{0}, kWorkBufferSize - 1, kWorkBufferSize}) {
        diff[at] = '\x01';
    }
    std::string expected = old;
    for (int64_t at : {int64_t{0}, kWorkBufferSize - 1, kWorkBufferSize}) {
        // Diff bytes are added to old bytes, so each marked position of the old data gains one.
        ++expected[at];
    }
    const std::string oldPath = dir.Write("old", old);
    const std::string patchPath =
        dir.Write("patch", Container(PatchBody({{size, 0, 0}}, diff, "", size)));

    int32_t detail = -99;
    EXPECT_EQ(ApplyPatchFile(oldPath, dir / "new", patchPath, detail), kPatchApplied);
    EXPECT_TRUE(dir.Read("new") == expected);
    std::string diagnostics;
    EXPECT_EQ(ApplyPatchInMemory(oldPath, dir / "new2", patchPath,
                                 [&](std::string_view text) { diagnostics += text; }),
              0);
    EXPECT_EQ(diagnostics, "");
    EXPECT_TRUE(dir.Read("new2") == expected);

    const std::atomic<bool> exitRequested{true};
    // With the flag set, the stop comes between the two chunks inside the diff step. The detail is
    // therefore kDiffStepFailed rather than kStoppedForExit, and the file holds exactly the first
    // kWorkBufferSize bytes.
    EXPECT_EQ(ApplyPatchFile(oldPath, dir / "new3", patchPath, detail, &exitRequested),
              kApplyFailed);
    EXPECT_EQ(detail, kDiffStepFailed);
    EXPECT_TRUE(dir.Read("new3") == expected.substr(0, static_cast<size_t>(kWorkBufferSize)));
}

// Old data is read through a cache of blocks: triples that jump back and forth across block
// boundaries and far beyond the cache's size must still see the right bytes.
TEST(ApplyPatchTest, StreamingReadsOldDataAnywhere) {
    test::TempDir dir;
    const int64_t size = 3 * kWorkBufferSize / 2;
    const std::string old = test::RandomBytes(static_cast<size_t>(size), 9);
    // Each pair is a (start, length) run of old data to copy. The runs are visited in an order
    // that jumps from near the end back to the start and then forward and back again.
    const std::vector<std::pair<int64_t, int64_t>> pieces = {
        {size - 5000, 5000},       {0, 70000},          {(1 << 20) - 3, 10},
        {kWorkBufferSize + 17, 9}, {17, (1 << 20) + 5}, {size - 1, 1},
    };
    // An empty first triple moves the old position to the first piece.
    std::vector<test::Triple> triples = {{0, 0, pieces[0].first}};
    std::string diff, expected;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const auto [start, length] = pieces[i];
        const int64_t next = i + 1 < pieces.size() ? pieces[i + 1].first : start + length;
        // Each triple copies one piece through an all-zero diff, then seeks from the piece's end
        // to the next piece's start; the last seeks by 0. The first piece ends at size and the
        // next starts at 0, so its seek is -size.
        triples.push_back({length, 0, next - (start + length)});
        diff += std::string(static_cast<size_t>(length), '\0');
        expected += old.substr(static_cast<size_t>(start), static_cast<size_t>(length));
    }
    const std::string oldPath = dir.Write("old", old);
    const std::string patchPath = dir.Write(
        "patch", Container(PatchBody(triples, diff, "", static_cast<int64_t>(expected.size()))));
    int32_t detail = -99;
    ASSERT_EQ(ApplyPatchFile(oldPath, dir / "new", patchPath, detail), kPatchApplied);
    EXPECT_TRUE(dir.Read("new") == expected);
}

}  // namespace
}  // namespace vh::patch
