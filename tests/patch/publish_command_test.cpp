/*
 * Drives the built launcher-publish binary as a separate process and checks its exit codes and
 * output: diff writes a patch from two files, and apply rebuilds the new file with the streaming
 * applier or, with --in-memory, the in-memory one. Each test works in its own temporary folder,
 * and RunProcess hands back the exit code with the captured output that the checks search. The
 * cases show the exit codes: 0 for success, 1 for a failed operation and 2 for a usage error.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "platform/files.h"
#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"

namespace vh::publish {
namespace {

// Path of the binary under test, taken from the VH_PUBLISH_BINARY macro.
const std::string kPublish = VH_PUBLISH_BINARY;

TEST(PublishCommandTest, DiffThenApplyWithEitherApplier) {
    test::TempDir dir;
    const std::string old = test::RandomBytes(100000, 1);
    std::string next = old;
    // The 14 inserted bytes shift everything after offset 5000, so the patch must carry the new
    // text as well as the moved old data.
    next.insert(5000, "inserted bytes");
    const std::string oldPath = dir.Write("old", old);
    const std::string newPath = dir.Write("new", next);

    auto run = test::RunProcess({kPublish, "diff", oldPath, newPath, dir / "p"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // Without --in-memory the streaming applier runs and prints its result and detail codes; 0 and
    // 0 mark success.
    run = test::RunProcess({kPublish, "apply", oldPath, dir / "a", dir / "p"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("streaming result 0 detail 0"), std::string::npos) << run.output;
    // Writing to a separate output b lets each applier's result be compared with next on its own.
    run = test::RunProcess({kPublish, "apply", "--in-memory", oldPath, dir / "b", dir / "p"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // Comparing with == inside EXPECT_TRUE keeps a failure from printing two strings of about
    // 100000 bytes.
    EXPECT_TRUE(dir.Read("a") == next);
    EXPECT_TRUE(dir.Read("b") == next);

    // A failing apply reports the applier's codes and exits 1.
    run = test::RunProcess({kPublish, "apply", oldPath, dir / "c", dir / "missing"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.output.find("streaming result -1 detail 2"), std::string::npos) << run.output;
}

TEST(PublishCommandTest, UsageAndFailures) {
    test::TempDir dir;
    const std::string a = dir.Write("a", "aaaa");
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        const char* output;
    } cases[] = {
        {{}, 2, "usage: launcher-publish COMMAND"},
        {{"--help"}, 0, "  apply OLD NEW PATCH [--in-memory]"},
        {{"diff", "--help"}, 0, "usage: launcher-publish diff OLD NEW PATCH"},
        {{"diff", a, a}, 2, "usage: launcher-publish diff OLD NEW PATCH"},
        {{"apply", a, a}, 2, "usage: launcher-publish apply"},
        {{"frobnicate"}, 2, "unknown command 'frobnicate'"},
        {{"diff", dir / "absent", a, dir / "p"}, 1, "diff: cannot read"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = {kPublish};
        // The binary itself is argv[0], and the case's arguments follow it.
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        auto run = test::RunProcess(argv);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        EXPECT_NE(run.output.find(c.output), std::string::npos) << run.output;
    }
}

// Patch numbers keep 31 bits: a 2 GiB file is refused before it is read (the file is sparse,
// so nothing large touches the disk).
TEST(PublishCommandTest, DiffRefusesFilesOf2GiB) {
    test::TempDir dir;
    const std::string small = dir.Write("small", "abc");
    const std::string large = dir.Write("large", "");
    // 1 << 31 is 2147483648 bytes, the first size that no longer fits in 31 bits.
    ASSERT_EQ(::truncate(large.c_str(), int64_t{1} << 31), 0);
    // Both orders are run, so the size check must cover either argument.
    for (const auto& [old, next] : {std::pair{large, small}, std::pair{small, large}}) {
        auto run = test::RunProcess({kPublish, "diff", old, next, dir / "p"});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.output.find(large + " is 2 GiB or larger"), std::string::npos) << run.output;
        // The refusal comes before any patch file is created.
        EXPECT_FALSE(platform::PathExists(dir / "p"));
    }
}

// A write that stops part-way reports how far it got: the file size limit cuts it at 1000
// bytes (with SIGXFSZ ignored, the write returns short instead of killing the process).
TEST(PublishCommandTest, InMemoryApplierReportsAShortWrite) {
    test::TempDir dir;
    // The old and new files share no bytes, and 5000 of them have to be written, well over the
    // 1000-byte limit.
    const std::string old = dir.Write("old", std::string(5000, 'o'));
    const std::string next = dir.Write("next", std::string(5000, 'n'));
    ASSERT_EQ(test::RunProcess({kPublish, "diff", old, next, dir / "p"}).exitCode, 0);
    // The diagnostic goes to standard error; standard output stays empty.
    const std::string diagnostic =
        "failed to write to new file: " + (dir / "new") + ", diff size(1000:5000)";
    // With errorStream, standard error is captured and standard output discarded; otherwise the
    // reverse, which shows that the diagnostic never reaches standard output.
    for (const bool errorStream : {true, false}) {
        // An ignored signal stays ignored across exec, so the trap also covers the publish binary
        // that prlimit starts with its file size limit.
        const std::string script = std::string("trap '' XFSZ; exec prlimit --fsize=1000 \"$@\" ") +
                                   (errorStream ? "2>&1 >/dev/null" : "2>/dev/null");
        // "sh" fills $0, so "$@" starts at kPublish.
        auto run = test::RunProcess({"/bin/sh", "-c", script, "sh", kPublish, "apply",
                                     "--in-memory", old, dir / "new", dir / "p"});
        EXPECT_EQ(run.exitCode, 1);
        if (errorStream) {
            EXPECT_NE(run.output.find(diagnostic), std::string::npos) << run.output;
        } else {
            EXPECT_EQ(run.output, "") << "standard output";
        }
    }
}

}  // namespace
}  // namespace vh::publish
