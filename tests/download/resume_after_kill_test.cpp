// A download killed with SIGKILL continues in a new process from its resume record.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

#include "download/resume_file.h"
#include "platform/files.h"
#include "tests/support/nginx_server.h"
#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"
#include "util/file_io.h"
#include "util/md5.h"

#ifndef VH_DOWNLOAD_CHILD
#error "VH_DOWNLOAD_CHILD must name the helper program"
#endif

namespace vh::download {
namespace {

pid_t Spawn(const std::vector<std::string>& argv, const std::string& outputFile) {
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        int fd = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        ::execv(args[0], args.data());
        _exit(127);
    }
    return pid;
}

// Polls for a state another process produces; the limit only stops a broken build.
bool WaitFor(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

TEST(ResumeAfterKillTest, RestartFetchesOnlyTheRemainder) {
    test::TempDir tmp;
    const int64_t size = 33554432 + 300000;
    const std::string content = test::RandomBytes(static_cast<size_t>(size), 11);
    const std::string md5 = util::Md5HexOfBytes(content);
    tmp.Write("root/big.pak", content);
    test::NginxServer nginx(tmp / "root");
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    const std::string target = tmp / "game/big.pak";
    std::vector<std::string> argv = {VH_DOWNLOAD_CHILD,    nginx.HttpUrl(), "big.pak", target, md5,
                                     std::to_string(size), tmp / "save"};

    // 100 KiB/s keeps both ranges in flight long enough to be interrupted.
    auto limited = argv;
    limited.push_back("100");
    pid_t child = Spawn(limited, tmp / "first.txt");
    ASSERT_GT(child, 0);
    std::vector<RangeRecord> beforeKill;
    const bool progressed = WaitFor([&] {
        std::vector<RangeRecord> ranges;
        std::string copy = tmp / "copy.cfg";
        std::string text;
        // LoadResume deletes what it does not like; look at a copy.
        if (!util::ReadWholeFile(target + ".cfg", text))
            return false;
        tmp.Write("copy/big.pak.cfg", text);
        tmp.Write("copy/big.pak", "");
        if (!LoadResume(tmp / "copy/big.pak", md5, size, ranges) || ranges.size() != 2) {
            return false;
        }
        return ranges[0].begin > 0 && ranges[1].begin > 33554432;
    });
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(progressed) << tmp.Read("first.txt");
    ASSERT_TRUE(WIFSIGNALED(status));

    std::vector<RangeRecord> record;
    ASSERT_TRUE(LoadResume(target, md5, size, record));
    ASSERT_EQ(record.size(), 2u);
    int64_t outstanding = 0;
    for (const auto& range : record)
        outstanding += range.end - range.begin + 1;

    auto second = test::RunProcess(argv);
    ASSERT_EQ(second.exitCode, 0) << second.output;
    EXPECT_NE(second.output.find("queued done=" + std::to_string(size - outstanding) + "\n"),
              std::string::npos)
        << second.output;
    std::string downloaded;
    ASSERT_TRUE(util::ReadWholeFile(target, downloaded));
    EXPECT_TRUE(downloaded == content);
    EXPECT_FALSE(platform::PathExists(target + ".cfg"));

    // Both runs together asked for the two ranges once from their start and once from where
    // the record said they stopped.
    const std::multiset<std::string> expected = {
        "bytes=0-33554431", "bytes=33554432-33854431",
        "bytes=" + std::to_string(record[0].begin) + "-" + std::to_string(record[0].end),
        "bytes=" + std::to_string(record[1].begin) + "-" + std::to_string(record[1].end)};
    std::multiset<std::string> requested;
    ASSERT_TRUE(WaitFor([&] {  // the killed run's requests are logged when nginx notices
        requested.clear();
        for (const auto& entry : nginx.AccessLog())
            requested.insert(entry.range);
        return requested.size() >= expected.size();
    }));
    EXPECT_EQ(requested, expected);
}

}  // namespace
}  // namespace vh::download
