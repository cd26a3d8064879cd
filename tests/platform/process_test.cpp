/*
 * Tests platform::StartChild and StartDetached: arguments arrive unchanged, the child runs in the
 * given folder with the extra variables, open descriptors are not passed on, programs that cannot
 * start are reported, a detached program leaves no child to reap, and a child can be waited for
 * and killed. WaitForFile polls every 5 ms, for up to 60 seconds, for a file written by a process
 * the test cannot wait on.
 */
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/process.h"
#include "tests/support/temp_dir.h"

namespace vh::platform {
namespace {

// Waits for a file another process writes; false when it never appears.
bool WaitForFile(const std::string& path) {
    const int64_t deadline = MonotonicMs() + 60000;
    while (!PathExists(path)) {
        if (MonotonicMs() > deadline)
            return false;
        SleepMs(5);
    }
    return true;
}

TEST(ProcessTest, ArgumentsArriveVerbatimInTheGivenFolderAndEnvironment) {
    test::TempDir dir;
    // A ; or $ in the folder name would split or expand if the path went through a shell.
    std::string folder = dir / "a folder; with $blanks";
    ASSERT_TRUE(CreateDirectory(folder));
    // The script writes each argument on a line, then its folder and one variable.
    const char* script =
        "printf '%s\\n' \"$@\" > out; pwd >> out; echo \"$VH_PROBE\" >> out; exit 7";
    // "sh" becomes $0. The empty argument must survive as an empty line, and the quotes, $HOME and
    // * must arrive unexpanded.
    auto child = StartChild({{"/bin/sh", "-c", script, "sh", "two words", "", "\"q\" $HOME;ls *"},
                             folder,
                             {{"VH_PROBE", "set here"}}});
    ASSERT_TRUE(child.has_value());
    // Wait returns the child's exit code, here the script's 7.
    EXPECT_EQ(child->Wait(60000), 7);
    EXPECT_EQ(dir.Read("a folder; with $blanks/out"),
              "two words\n\n\"q\" $HOME;ls *\n" + folder + "\nset here\n");
}

TEST(ProcessTest, OpenDescriptorsAreNotInherited) {
    int fd = ::open("/dev/null", O_RDONLY);  // deliberately without close-on-exec
    ASSERT_GE(fd, 0);
    // Descriptor 200 stays open in this process; the child exits 1 if it finds it in
    // /proc/self/fd.
    ASSERT_EQ(::dup2(fd, 200), 200);
    ::close(fd);
    auto child =
        StartChild({.argv = {"/bin/sh", "-c", "test -e /proc/self/fd/200 && exit 1; exit 0"}});
    ASSERT_TRUE(child.has_value());
    EXPECT_EQ(child->Wait(60000), 0);
    ::close(200);
}

TEST(ProcessTest, ProgramsThatCannotRunAreReported) {
    test::TempDir dir;
    std::string plain = dir.Write("plain.sh", "#!/bin/sh\nexit 0\n");  // not executable
    struct Case {
        ProcessSpec spec;
        const char* why;
    } cases[] = {
        {{.argv = {dir / "missing"}}, "missing program"},
        {{.argv = {plain}}, "not executable"},
        {{.argv = {"sh", "-c", "exit 0"}}, "a bare name is not looked up along PATH"},
        {{.argv = {"/bin/sh", "-c", "exit 0"}, .workingFolder = dir / "no such folder"},
         "missing working folder"},
        {{}, "no program"},
    };
    for (const auto& c : cases) {
        // Every case must fail through both entry points.
        EXPECT_FALSE(StartChild(c.spec).has_value()) << c.why;
        EXPECT_FALSE(StartDetached(c.spec)) << c.why;
    }
}

TEST(ProcessTest, ADetachedProgramRunsAndLeavesNoChildBehind) {
    test::TempDir dir;
    // The mv makes "done" appear only once its content is complete, so WaitForFile never reads
    // half a file.
    ASSERT_TRUE(StartDetached({.argv = {"/bin/sh", "-c", "echo ran > done.tmp && mv done.tmp done"},
                               .workingFolder = dir.path()}));
    // The short-lived intermediate is reaped, the program itself belongs to init.
    errno = 0;
    // waitpid on any child failing with ECHILD shows this process has no child left, reaped or
    // running.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    ASSERT_TRUE(WaitForFile(dir / "done"));
    EXPECT_EQ(dir.Read("done"), "ran\n");
}

TEST(ProcessTest, AChildCanBeWaitedForAndKilled) {
    auto child = StartChild({.argv = {"/bin/sleep", "600"}});
    ASSERT_TRUE(child.has_value());
    // While the child runs, Wait(0) gives an empty optional; after Kill it gives -1.
    EXPECT_FALSE(child->Wait(0).has_value());
    child->Kill();
    EXPECT_EQ(child->Wait(0), -1);
}

}  // namespace
}  // namespace vh::platform
