/*
 * Tests the desktop-facing helpers of the platform layer against real files, environment
 * variables, sockets and processes: the write probe, terminal detection, autostart entries, user
 * fonts, the single-instance lock with its request channel, and the per-user runtime secret.
 * ScopedEnv points the XDG variables at temporary folders, so the functions under test read and
 * write there. RequestLog gathers the requests that reach the listener's callback and lets a test
 * wait until enough of them have arrived.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <vector>

#include "platform/autostart.h"
#include "platform/files.h"
#include "platform/font_store.h"
#include "platform/process_env.h"
#include "platform/single_instance.h"
#include "tests/support/other_user.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace vh::platform {
namespace {

using test::ScopedEnv;

// Gives 0 when stat fails. An unchanged inode shows that the entry file was left in place and not
// replaced by a new one.
ino_t InodeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The install folder is judged by a real probe: a folder still to be made counts by its nearest
// existing parent, a file or a file system that takes no files (as /proc, even for root) fails,
// and the probe leaves nothing behind.
TEST(WriteProbeTest, TellsWhereFilesCanBeCreated) {
    test::TempDir dir;
    dir.Write("plain file", "x");
    EXPECT_TRUE(CanCreateFilesIn(dir.path()));
    // This folder does not exist yet, so the probe is judged by dir, its nearest existing parent.
    EXPECT_TRUE(CanCreateFilesIn(dir / "Spiele 100% #1/Värnholt Game"));
    EXPECT_FALSE(CanCreateFilesIn(dir / "plain file"));
    // The nearest existing parent is a plain file, so nothing can be created below it.
    EXPECT_FALSE(CanCreateFilesIn(dir / "plain file/Varnholt Game"));
    EXPECT_FALSE(CanCreateFilesIn("/proc/self/Varnholt Game"));
    // Only the plain file is left, so neither the probe nor the checks on folders still to be made
    // left anything behind.
    EXPECT_EQ(ListDirectory(dir.path())->size(), 1u);
}

// Progress output redraws one line only on a terminal: a pseudo-terminal counts as one, a file
// and a pipe do not.
TEST(TerminalTest, OnlyATerminalIsOne) {
    // grantpt and unlockpt must succeed before the terminal end named by ptsname can be opened.
    int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    std::FILE* terminal = std::fopen(::ptsname(master), "w");
    ASSERT_NE(terminal, nullptr);
    EXPECT_TRUE(platform::IsTerminal(terminal));
    std::fclose(terminal);
    ::close(master);

    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(platform::IsTerminal(file));
    std::fclose(file);

    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::FILE* pipe = ::fdopen(ends[1], "w");
    ASSERT_NE(pipe, nullptr);
    EXPECT_FALSE(platform::IsTerminal(pipe));
    std::fclose(pipe);
    ::close(ends[0]);

    // A null stream counts as no terminal.
    EXPECT_FALSE(platform::IsTerminal(nullptr));
}

TEST(AutostartTest, WritesOnceRewritesOnChangeAndRemoves) {
    test::TempDir home;
    ScopedEnv config("XDG_CONFIG_HOME", home / "config");
    const std::string path = AutostartEntryPath("KWXLauncher");
    EXPECT_EQ(path, home / "config/autostart/KWXLauncher.desktop");

    // Judging by these checks, 1 means the entry was written, 0 means an equal entry was left
    // alone, and -1 means failure.
    EXPECT_EQ(WriteAutostartEntry("KWXLauncher", "/opt/varnholt/launcher"), 1);
    EXPECT_NE(home.Read("config/autostart/KWXLauncher.desktop")
                  .find("\nExec=\"/opt/varnholt/launcher\"\n"),
              std::string::npos);
    const ino_t first = InodeOf(path);
    // Switching on again finds the entry equal and leaves the file alone.
    EXPECT_EQ(WriteAutostartEntry("KWXLauncher", "/opt/varnholt/launcher"), 0);
    EXPECT_EQ(InodeOf(path), first);
    // A different program path counts as a change and rewrites the entry.
    EXPECT_EQ(WriteAutostartEntry("KWXLauncher", "/opt/other/launcher"), 1);

    EXPECT_TRUE(RemoveAutostartEntry("KWXLauncher"));
    // Removing an entry that is already gone still reports true.
    EXPECT_TRUE(RemoveAutostartEntry("KWXLauncher"));
    struct stat st {};
    EXPECT_NE(::stat(path.c_str(), &st), 0);
}

TEST(AutostartTest, QuotesThePathAndRefusesWhatAnEntryCannotCarry) {
    test::TempDir home;
    ScopedEnv config("XDG_CONFIG_HOME", home.path());
    // Inside the quoted Exec value a quote, dollar sign or backslash gets a backslash, the entry's
    // string escaping then doubles every backslash, and % becomes %%. So a single backslash in the
    // path ends up as four, and a quote as two backslashes and the quote.
    EXPECT_EQ(WriteAutostartEntry("Quoted", "/opt/my \"odd\" $dir/100%/back\\slash"), 1);
    EXPECT_NE(home.Read("autostart/Quoted.desktop")
                  .find("\nExec=\"/opt/my \\\\\"odd\\\\\" \\\\$dir/100%%/back\\\\\\\\slash\"\n"),
              std::string::npos)
        << home.Read("autostart/Quoted.desktop");
    // A line break cannot be carried in an entry, and a relative path is refused. Both give -1.
    EXPECT_EQ(WriteAutostartEntry("Broken", "/opt/line\nbreak"), -1);
    EXPECT_EQ(WriteAutostartEntry("Relative", "launcher"), -1);

    // The autostart folder cannot be created: a plain file sits where it should be.
    test::TempDir blocked;
    // A plain file named autostart sits where the folder would be created.
    blocked.Write("autostart", "not a folder");
    ScopedEnv blockedConfig("XDG_CONFIG_HOME", blocked.path());
    EXPECT_EQ(WriteAutostartEntry("KWXLauncher", "/opt/varnholt/launcher"), -1);
}

TEST(FontStoreTest, InstallsBareNamesOnly) {
    test::TempDir data;
    ScopedEnv env("XDG_DATA_HOME", data / "share");
    // The font folder is the fonts folder under XDG_DATA_HOME.
    EXPECT_EQ(UserFontFolder(), data / "share/fonts");
    EXPECT_TRUE(InstallUserFont("LomaN.ttf", "font bytes"));
    EXPECT_TRUE(IsUserFontInstalled("LomaN.ttf"));
    EXPECT_EQ(data.Read("share/fonts/LomaN.ttf"), "font bytes");
    // Installing an existing name again replaces its content.
    EXPECT_TRUE(InstallUserFont("LomaN.ttf", "newer bytes"));
    EXPECT_EQ(data.Read("share/fonts/LomaN.ttf"), "newer bytes");
    // Empty names, the dot entries and names with a slash are refused, so a font can only land
    // directly in the font folder.
    for (const char* bad : {"", ".", "..", "../escape.ttf", "sub/dir.ttf"}) {
        EXPECT_FALSE(InstallUserFont(bad, "x")) << bad;
    }
    EXPECT_TRUE(RemoveUserFont("LomaN.ttf"));
    EXPECT_FALSE(IsUserFontInstalled("LomaN.ttf"));
    // Removing a font that is already gone still reports true.
    EXPECT_TRUE(RemoveUserFont("LomaN.ttf"));
}

// Add appends under the mutex and wakes waiters. WaitFor waits at most 60 seconds for count
// requests and returns a copy of all of them, which may be fewer if time ran out, so callers check
// the size.
class RequestLog {
  public:
    void Add(const InstanceRequest& request) {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        changed_.notify_all();
    }
    std::vector<InstanceRequest> WaitFor(size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(60),
                          [&] { return requests_.size() >= count; });
        return requests_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<InstanceRequest> requests_;
};

TEST(SingleInstanceTest, SecondHolderIsToldAndRequestsReachTheFirst) {
    // The process id keeps names from parallel test runs apart.
    const std::string name = "vh-test-instance-" + std::to_string(::getpid());
    const std::string fallback = name + ".fallback";
    RequestLog log;
    {
        SingleInstance first;
        ASSERT_EQ(first.Acquire(name, fallback), SingleInstance::Role::First);
        first.Listen([&](const InstanceRequest& r) { log.Add(r); });
        SingleInstance second;
        // A second holder of the same name is told that it is not the first.
        EXPECT_EQ(second.Acquire(name, fallback), SingleInstance::Role::Second);

        // Only root can switch to another uid and so play a foreign user's connection.
        if (::geteuid() == 0) {
            // A process of another user connects first and sends a request; it must be
            // refused unread.
            pid_t child = ::fork();
            if (child == 0) {
                // Exit code 3 marks a failed setuid, which the parent's check for 0 turns into a
                // test failure.
                if (::setuid(65534) != 0)
                    _exit(3);
                // The send may fail: the connection can be closed before it is made.
                if (auto socket = ConnectLocal(name)) {
                    const uint8_t frame[20] = {0xec, 0x07};  // 2028, 0, 0
                    socket->SendAll(frame, sizeof frame);
                }
                // _exit ends the forked copy without running exit handlers inherited from the test
                // process.
                _exit(0);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        ASSERT_TRUE(SendToRunningInstance(name, fallback, {2026, 0, 0}));
        // 1 << 40 does not fit in 32 bits, so the check on l shows the value travels as 64 bits.
        ASSERT_TRUE(SendToRunningInstance(name, fallback, {2026, -1, int64_t{1} << 40}));
        auto requests = log.WaitFor(2);
        // Exactly two requests: the foreign user's frame must not appear among them.
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[0].message, 2026);
        EXPECT_EQ(requests[0].w, 0);
        EXPECT_EQ(requests[1].w, -1);
        EXPECT_EQ(requests[1].l, int64_t{1} << 40);
    }
    // The first holder is gone, and the name with it.
    EXPECT_FALSE(SendToRunningInstance(name, fallback, {2026, 0, 0}));
    // Destroying the first holder freed the name, so a new holder is first again.
    SingleInstance again;
    EXPECT_EQ(again.Acquire(name, fallback), SingleInstance::Role::First);
}

TEST(SingleInstanceTest, AnotherUsersHolderOfTheNameDoesNotStopTheLauncher) {
    const std::string name = "vh-test-squatted-" + std::to_string(::getpid());
    vh::test::OtherUserHolder holder;
    // Binding as another user needs root; without it the test is skipped.
    if (!holder.Bind(name))
        GTEST_SKIP() << "acting as another user needs root";
    ASSERT_EQ(HolderUid(name), std::optional<uint32_t>(vh::test::kNobodyUid));
    const std::string fallback = name + "." + RandomToken();
    RequestLog log;
    SingleInstance first;
    // The name is held by another user, yet this launcher still becomes first, and a second one of
    // the same user finds it through the fallback name.
    ASSERT_EQ(first.Acquire(name, fallback), SingleInstance::Role::First);
    first.Listen([&](const InstanceRequest& r) { log.Add(r); });
    // A later launcher of the same user finds the first one under the fallback name.
    SingleInstance second;
    EXPECT_EQ(second.Acquire(name, fallback), SingleInstance::Role::Second);
    ASSERT_TRUE(SendToRunningInstance(name, fallback, {2026, 0, 0}));
    EXPECT_EQ(log.WaitFor(1).size(), 1u);
}

TEST(UserRuntimeSecretTest, KeptPrivatelyAndTheSameForEveryCall) {
    vh::test::TempDir runtime;
    // The runtime folder must be private (0700) for a secret to be kept there.
    ASSERT_EQ(::chmod(runtime.path().c_str(), 0700), 0);
    vh::test::ScopedEnv variable("XDG_RUNTIME_DIR", runtime.path());
    const std::string secret = UserRuntimeSecret();
    ASSERT_EQ(secret.size(), 32u);
    // A second call returns the same 32 bytes, so the secret comes from the stored file and is not
    // made anew.
    EXPECT_EQ(UserRuntimeSecret(), secret);
    struct stat file {};
    ASSERT_EQ(::stat((runtime / "varnholt-launcher.secret").c_str(), &file), 0);
    // The secret file is readable and writable by its owner only.
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    // A folder others may enter keeps no secret.
    ASSERT_EQ(::chmod(runtime.path().c_str(), 0755), 0);
    EXPECT_EQ(UserRuntimeSecret(), "");
}

}  // namespace
}  // namespace vh::platform
