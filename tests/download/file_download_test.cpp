// Ranged file downloads against nginx (the normal paths, HTTP/1.1 and HTTPS with HTTP/2) and
// the fault server (what can go wrong on the way).
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <functional>

#include "download/download_manager.h"
#include "download/messages.h"
#include "download/resume_file.h"
#include "platform/files.h"
#include "tests/download/engine_host.h"
#include "tests/support/fault_server.h"
#include "tests/support/file_events.h"
#include "tests/support/nginx_server.h"
#include "tests/support/silent_listener.h"
#include "tests/support/temp_dir.h"
#include "util/file_io.h"
#include "util/md5.h"

namespace vh::download {
namespace {

// While it lives, writes past `bytes` fail with EFBIG as on a full disk; SIGXFSZ is ignored so
// the process survives them. The limit and the signal's handler are restored at the end.
class ScopedFileSizeLimit {
  public:
    explicit ScopedFileSizeLimit(rlim_t bytes) {
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        if (getrlimit(RLIMIT_FSIZE, &saved_) != 0)
            return;
        rlimit small = saved_;
        small.rlim_cur = bytes;
        set_ = setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~ScopedFileSizeLimit() {
        if (set_)
            setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

    bool Set() const { return set_; }

  private:
    rlimit saved_{};
    void (*previous_)(int) = SIG_DFL;
    bool set_ = false;
};

using test::FaultReply;

bool SameFile(const std::string& path, const std::string& expected) {
    std::string actual;
    return util::ReadWholeFile(path, actual) && actual == expected;
}

std::vector<std::string> RangesOf(const std::vector<test::AccessLogEntry>& log,
                                  const std::string& uri) {
    std::vector<std::string> ranges;
    for (const auto& entry : log) {
        if (entry.uri == uri)
            ranges.push_back(entry.range);
    }
    return ranges;
}

class NginxDownloadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(nginx.ok()) << nginx.error();
        ASSERT_TRUE(engine.Initialize(host, {{}, nginx.CaPath()}));
    }

    test::TempDir tmp;
    std::string keep = tmp.Write("root/.keep", "");  // the served folder exists before nginx
    test::NginxServer nginx{tmp / "root"};
    EngineHost host{tmp / "save"};
    DownloadManager engine;
};

TEST_F(NginxDownloadTest, SplitsIntoRangesOverHttpAndHttps) {
    const std::string content = test::RandomBytes(33554433, 1);
    const std::string md5 = util::Md5HexOfBytes(content);
    tmp.Write("root/data/big.pak", content);
    struct Case {
        std::string base, protocol;
    } cases[] = {{nginx.HttpUrl(), "HTTP/1.1"}, {nginx.HttpsUrl(), "HTTP/2.0"}};
    size_t logged = 0;
    for (const auto& c : cases) {
        const std::string target = tmp / ("out/" + c.protocol + "/big.pak");
        engine.Reset(0);
        host.ClearRecords();
        engine.SetActiveUrls({c.base});
        engine.SetTotalBytes(static_cast<int64_t>(content.size()));
        FileOutcome outcome;
        engine.DownloadFile("data/big.pak", target, md5, static_cast<int64_t>(content.size()),
                            outcome.Callback(), nullptr, 5);
        EXPECT_TRUE(HasResumeFile(target, md5));
        ASSERT_TRUE(PumpUntil(engine, host, [&] { return outcome.Reported(); })) << c.protocol;
        EXPECT_EQ(outcome.calls, 1) << c.protocol;
        EXPECT_EQ(outcome.code, 0) << outcome.message;
        EXPECT_TRUE(SameFile(target, content)) << c.protocol;
        EXPECT_FALSE(platform::PathExists(target + ".cfg")) << c.protocol;
        EXPECT_EQ(engine.DoneBytes(), static_cast<int64_t>(content.size()));
        auto progress = host.Messages(MSG_DOWNLOAD_PROGRESS);
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.back().second, static_cast<int64_t>(content.size()));

        auto log = nginx.AccessLog();
        ASSERT_EQ(log.size(), logged + 2) << c.protocol;
        std::vector<std::string> ranges;
        for (size_t i = logged; i < log.size(); ++i) {
            EXPECT_EQ(log[i].protocol, c.protocol);
            EXPECT_EQ(log[i].status, 206);
            ranges.push_back(log[i].range);
        }
        std::sort(ranges.begin(), ranges.end());
        EXPECT_EQ(ranges,
                  (std::vector<std::string>{"bytes=0-33554431", "bytes=33554432-33554432"}));
        logged = log.size();
    }
}

// Real game content has names that are not valid in an address as they are: each one is
// encoded on the way out, and nginx serves the file of exactly that name.
TEST_F(NginxDownloadTest, NamesThatNeedEncoding) {
    const std::string names[] = {
        "TALO_Data/Resources/unity default resources",
        "save #1/slot.dat",
        "literally 100%20.txt",
        "c++ runtime/a+b.dll",
        "what?/a&b=c;d,e.txt",
        "Donn\xc3\xa9"
        "es/\xc3\xbc"
        "ber.txt",
    };
    engine.SetActiveUrls({nginx.HttpUrl()});
    for (const auto& name : names) {
        const std::string content = "{\"name\": \"" + std::to_string(name.size()) + "\"}";
        tmp.Write("root/" + name, content);
        const std::string target = tmp / ("out/" + name);
        FileOutcome outcome;
        engine.DownloadFile(name, target, util::Md5HexOfBytes(content),
                            static_cast<int64_t>(content.size()), outcome.Callback(), nullptr, 1);
        ASSERT_TRUE(PumpUntil(engine, host, [&] { return outcome.Reported(); })) << name;
        EXPECT_EQ(outcome.code, 0) << name << ": " << outcome.message;
        EXPECT_TRUE(SameFile(target, content)) << name;

        // Manifests and patch lists are fetched into memory under such names as well; there
        // a "?" starts the query of the gate request.
        if (name.find('?') != std::string::npos)
            continue;
        int32_t code = 1;
        std::string body;
        engine.DownloadMemory(
            name, "",
            [&](int32_t, int32_t c, const std::string&, const char* data, int64_t length,
                const std::string&) {
                code = c;
                body.assign(data, static_cast<size_t>(length));
            },
            1);
        EXPECT_EQ(code, 0) << name;
        EXPECT_EQ(body, content) << name;
    }
}

TEST_F(NginxDownloadTest, TlsWithoutTheCaIsRefused) {
    tmp.Write("root/small.bin", "0123456789");
    DownloadManager untrusting;
    ASSERT_TRUE(untrusting.Initialize(host, {}));
    untrusting.SetActiveUrls({nginx.HttpsUrl()});
    FileOutcome outcome;
    untrusting.DownloadFile("small.bin", tmp / "small.bin", "", 10, outcome.Callback(), nullptr, 1);
    ASSERT_TRUE(PumpUntil(untrusting, host, [&] { return outcome.Reported(); }));
    EXPECT_EQ(outcome.code, -3);
    EXPECT_EQ(outcome.message.rfind(std::to_string(CURLE_PEER_FAILED_VERIFICATION) + ",0,", 0), 0u)
        << outcome.message;
    EXPECT_TRUE(nginx.AccessLog().empty());
}

TEST_F(NginxDownloadTest, RecordForAnotherDigestStartsOver) {
    const std::string content = test::RandomBytes(300000, 2);
    tmp.Write("root/f.bin", content);
    const std::string target = tmp.Write("out/f.bin", std::string(500000, 'x'));
    ASSERT_TRUE(SaveResume(target, "ffffffffffffffffffffffffffffffff", {{0, 1000, 299999}}));
    engine.SetActiveUrls({nginx.HttpUrl()});
    FileOutcome outcome;
    engine.DownloadFile("f.bin", target, util::Md5HexOfBytes(content), 300000, outcome.Callback(),
                        nullptr, 1);
    ASSERT_TRUE(PumpUntil(engine, host, [&] { return outcome.Reported(); }));
    EXPECT_EQ(outcome.code, 0) << outcome.message;
    EXPECT_TRUE(SameFile(target, content));  // nothing of the old, longer file is left
    EXPECT_EQ(RangesOf(nginx.AccessLog(), "/f.bin"), std::vector<std::string>{"bytes=0-299999"});
}

TEST_F(NginxDownloadTest, FileWithoutDigestReplacesAnOldOne) {
    tmp.Write("root/plain.txt", "new");
    const std::string target = tmp.Write("out/plain.txt", "old and longer");
    engine.SetActiveUrls({nginx.HttpUrl()});
    FileOutcome outcome;
    engine.DownloadFile("plain.txt", target, "", 3, outcome.Callback(), nullptr, 1);
    ASSERT_TRUE(PumpUntil(engine, host, [&] { return outcome.Reported(); }));
    EXPECT_EQ(outcome.code, 0);
    EXPECT_TRUE(SameFile(target, "new"));
    EXPECT_FALSE(platform::PathExists(target + ".cfg"));
}

class FaultDownloadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server.ok());
        ASSERT_TRUE(engine.Initialize(host, {}));
        engine.SetActiveUrls({server.Url() + "a/", server.Url() + "b/"});
    }

    test::TempDir tmp;
    test::FaultServer server;
    EngineHost host{tmp / "save"};
    DownloadManager engine;
};

TEST_F(FaultDownloadTest, RetriesFailOverAndFinalCodes) {
    const std::string content = test::RandomBytes(1000, 3);
    const std::string md5 = util::Md5HexOfBytes(content);
    auto times = [](size_t n, FaultReply reply) { return std::vector<FaultReply>(n, reply); };
    struct Case {
        const char* name;
        std::vector<FaultReply> a, b;
        size_t requestsA, requestsB;
        int32_t code;
        std::string message;
    } cases[] = {
        {"404 everywhere", times(3, FaultReply::Status(404, "<html>")),
         times(3, FaultReply::Status(404)), 3, 3, -3, "0,404"},
        {"two 500s, then data",
         {FaultReply::Status(500), FaultReply::Status(500)},
         {},
         3,
         0,
         0,
         ""},
        {"a reply longer than the range", {FaultReply::Overlong(5000)}, {}, 1, 0, 0, ""},
        {"empty 206 replies", times(3, FaultReply::Status(206)), times(3, FaultReply::Status(206)),
         3, 3, -1, "incomplete:0-999"},
        {"wrong bytes on every fetch", times(3, FaultReply::WrongBytes()),
         times(3, FaultReply::WrongBytes()), 3, 3, -4, "check md5 error"},
        // Each attempt delivers a little more; progress is not failure, so seven cut-off
        // replies do not exhaust the six attempts.
        {"cut-off replies that make progress",
         {FaultReply::ShortBody(100), FaultReply::ShortBody(100), FaultReply::ShortBody(100),
          FaultReply::ShortBody(100), FaultReply::ShortBody(100), FaultReply::ShortBody(100),
          FaultReply::ShortBody(100)},
         {},
         8,
         0,
         0,
         ""},
    };
    for (const auto& c : cases) {
        test::FaultServer fresh;
        fresh.SetFile("/a/f.bin", content);
        fresh.SetFile("/b/f.bin", content);
        fresh.Script("/a/f.bin", c.a);
        fresh.Script("/b/f.bin", c.b);
        engine.Reset(0);
        engine.SetActiveUrls({fresh.Url() + "a/", fresh.Url() + "b/"});
        const std::string target = tmp / (std::string("out/") + c.name);
        FileOutcome outcome;
        engine.DownloadFile("f.bin", target, md5, 1000, outcome.Callback(), nullptr, 1);
        ASSERT_TRUE(PumpUntil(engine, host, [&] { return outcome.Reported(); })) << c.name;
        EXPECT_EQ(outcome.calls, 1) << c.name;
        EXPECT_EQ(outcome.code, c.code) << c.name;
        EXPECT_EQ(outcome.message, c.message) << c.name;
        EXPECT_EQ(fresh.RequestsFor("/a/f.bin").size(), c.requestsA) << c.name;
        EXPECT_EQ(fresh.RequestsFor("/b/f.bin").size(), c.requestsB) << c.name;
        if (c.code == 0) {
            EXPECT_TRUE(SameFile(target, content)) << c.name;
        }
    }
}

// Servers that stall, reset, send no HTTP, redirect or answer another range than asked: each
// ends in a retry, a fail-over or a clear error, and nothing but the file's own bytes is ever
// left where it was to be written.
TEST(HostileServerTest, EveryFaultEndsInARetryAFailOverOrAClearError) {
    test::TempDir tmp;
    EngineHost host(tmp / "save");
    DownloadSettings settings;
    settings.stallSeconds = 3;  // a stall is detected without the minute a player waits
    DownloadManager engine;
    ASSERT_TRUE(engine.Initialize(host, settings));
    test::SilentListener localService;
    ASSERT_TRUE(localService.ok());
    const std::string content = test::RandomBytes(1000, 31);
    const std::string md5 = util::Md5HexOfBytes(content);
    const std::string gopher =
        "gopher://127.0.0.1:" + std::to_string(localService.Port()) + "/_SET%20x";
    auto times = [](size_t n, FaultReply reply) { return std::vector<FaultReply>(n, reply); };
    struct Case {
        const char* name;
        std::function<std::vector<FaultReply>(const test::FaultServer& other)> a;
        std::vector<FaultReply> b;
        std::string md5;
        size_t requestsA, requestsB, requestsOther;
        int32_t code;
        std::string messageStart;  // the message begins with it
    };
    const std::vector<Case> cases = {
        {"stall in the middle of the range, then data",
         [](auto&) { return std::vector{FaultReply::Stall(400)}; },
         {},
         md5,
         2,
         0,
         0,
         0,
         ""},
        {"connection reset before a reply, twice",
         [&](auto&) { return times(2, FaultReply::Reset()); },
         {},
         md5,
         3,
         0,
         0,
         0,
         ""},
        {"connection reset in the middle of the body",
         [](auto&) { return std::vector{FaultReply::ResetAfter(300)}; },
         {},
         md5,
         2,
         0,
         0,
         0,
         ""},
        {"connection reset on every address", [&](auto&) { return times(3, FaultReply::Reset()); },
         times(3, FaultReply::Reset()), md5, 3, 3, 0, -3, std::to_string(CURLE_RECV_ERROR) + ",0,"},
        {"no HTTP from the first address",
         [&](auto&) { return times(3, FaultReply::Garbage("SSH-2.0-OpenSSH_9.2\r\n\r\n")); },
         {},
         md5,
         3,
         1,
         0,
         0,
         ""},
        {"no HTTP anywhere",
         [&](auto&) { return times(3, FaultReply::Garbage(std::string(200, '\x17'))); },
         times(3, FaultReply::Garbage("<html>\n")), md5, 3, 3, 0, -3,
         std::to_string(CURLE_UNSUPPORTED_PROTOCOL) + ",0,Received HTTP/0.9 when not allowed"},
        {"redirect to another host",
         [](const test::FaultServer& other) {
             return std::vector{FaultReply::Redirect(other.Url() + "c/f.bin")};
         },
         {},
         md5,
         1,
         0,
         1,
         0,
         ""},
        {"redirects to schemes other than http",
         [&](auto&) { return times(3, FaultReply::Redirect("file:///etc/passwd")); },
         times(3, FaultReply::Redirect(gopher, 301)), md5, 3, 3, 0, -3,
         std::to_string(CURLE_UNSUPPORTED_PROTOCOL) + ",301,"},
        // Ten redirects are followed; the eleventh ends the attempt.
        {"redirect loop on the first address",
         [&](auto&) { return times(40, FaultReply::Redirect("/a/f.bin")); },
         {},
         md5,
         33,
         1,
         0,
         0,
         ""},
        {"another range than asked, then the right one",
         [](auto&) { return std::vector{FaultReply::OtherRange(100)}; },
         {},
         md5,
         2,
         0,
         0,
         0,
         ""},
        {"another range than asked, for a file without a digest",
         [](auto&) { return std::vector{FaultReply::OtherRange(100)}; },
         {},
         "",
         2,
         0,
         0,
         0,
         ""},
        {"the range of another version of the file everywhere",
         [&](auto&) { return times(3, FaultReply::OtherTotal(5000)); },
         times(3, FaultReply::OtherTotal(5000)), md5, 3, 3, 0, -3,
         std::to_string(CURLE_WRITE_ERROR) +
             ",206,the server answered \"bytes 0-999/5000\" for bytes 0-999 of 1000"},
        {"an endless body everywhere", [&](auto&) { return times(3, FaultReply::Endless()); },
         times(3, FaultReply::Endless()), md5, 3, 3, 0, -4, "check md5 error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::FaultServer server, other;
        for (auto* s : {&server, &other}) {
            for (const char* path : {"/a/f.bin", "/b/f.bin", "/c/f.bin"})
                s->SetFile(path, content);
        }
        server.Script("/a/f.bin", c.a(other));
        server.Script("/b/f.bin", c.b);
        engine.Reset(0);
        engine.SetActiveUrls({server.Url() + "a/", server.Url() + "b/"});
        const std::string target = tmp / (std::string("out/") + c.name);
        FileOutcome outcome;
        engine.DownloadFile("f.bin", target, c.md5, 1000, outcome.Callback(), nullptr, 1);
        ASSERT_TRUE(PumpUntil(engine, host, [&] { return outcome.Reported(); }));
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_EQ(outcome.code, c.code) << outcome.message;
        EXPECT_EQ(outcome.message.substr(0, c.messageStart.size()), c.messageStart)
            << outcome.message;
        EXPECT_EQ(server.RequestsFor("/a/f.bin").size(), c.requestsA);
        EXPECT_EQ(server.RequestsFor("/b/f.bin").size(), c.requestsB);
        EXPECT_EQ(other.RequestsFor("/c/f.bin").size(), c.requestsOther);
        std::string onDisk;
        if (c.code == 0) {
            EXPECT_TRUE(SameFile(target, content));
        } else if (util::ReadWholeFile(target, onDisk)) {
            // What a failed download leaves for its next run is the start of the real file.
            EXPECT_EQ(onDisk, content.substr(0, onDisk.size()));
        }
    }
    EXPECT_FALSE(localService.Reached());
}

// A 206 that ends cleanly but short leaves the range unfinished; without a digest nothing else
// would notice, so the range is retried and finally fails as incomplete either way.
TEST_F(FaultDownloadTest, ShortRangeFailsAsIncompleteWithOrWithoutDigest) {
    const std::string content = test::RandomBytes(1000, 9);
    for (const std::string& md5 : {util::Md5HexOfBytes(content), std::string()}) {
        test::FaultServer fresh;
        fresh.SetFile("/a/f.bin", content);
        fresh.SetFile("/b/f.bin", content);
        std::vector<FaultReply> a(4, FaultReply::Status(206));
        a[0] = FaultReply::Status(206, content.substr(0, 9));
        fresh.Script("/a/f.bin", a);
        fresh.Script("/b/f.bin", std::vector<FaultReply>(3, FaultReply::Status(206)));
        engine.Reset(0);
        engine.SetActiveUrls({fresh.Url() + "a/", fresh.Url() + "b/"});
        FileOutcome outcome;
        engine.DownloadFile("f.bin", tmp / ("short" + md5), md5, 1000, outcome.Callback(), nullptr,
                            1);
        ASSERT_TRUE(PumpUntil(engine, host, [&] { return outcome.Reported(); })) << md5;
        EXPECT_EQ(outcome.calls, 1) << md5;
        EXPECT_EQ(outcome.code, -1) << md5;
        EXPECT_EQ(outcome.message, "incomplete:9-999") << md5;
        EXPECT_EQ(fresh.RequestsFor("/a/f.bin").size(), 4u) << md5;
        EXPECT_EQ(fresh.RequestsFor("/b/f.bin").size(), 3u) << md5;
    }
}

TEST_F(FaultDownloadTest, CutOffRepliesResumeWhereTheDataStopped) {
    const std::string content = test::RandomBytes(1000, 4);
    server.SetFile("/a/f.bin", content);
    server.Script("/a/f.bin", {FaultReply::ShortBody(300), FaultReply::ShortBody(300)});
    FileOutcome outcome;
    engine.DownloadFile("f.bin", tmp / "f.bin", util::Md5HexOfBytes(content), 1000,
                        outcome.Callback(), nullptr, 1);
    ASSERT_TRUE(PumpUntil(engine, host, [&] { return outcome.Reported(); }));
    EXPECT_EQ(outcome.code, 0);
    std::vector<std::string> ranges;
    for (const auto& request : server.RequestsFor("/a/f.bin"))
        ranges.push_back(request.range);
    EXPECT_EQ(ranges, (std::vector<std::string>{"bytes=0-999", "bytes=300-999", "bytes=600-999"}));
}

TEST_F(FaultDownloadTest, FailuresAreTraced) {
    server.SetFile("/a/f.bin", "0123456789");
    server.SetFile("/b/f.bin", "0123456789");
    FileOutcome outcome;
    engine.DownloadFile("f.bin", tmp / "f.bin", "00000000000000000000000000000000", 10,
                        outcome.Callback(), nullptr, 1);
    ASSERT_TRUE(PumpUntil(engine, host, [&] { return outcome.Reported(); }));
    EXPECT_EQ(outcome.code, -4);
    std::string trace;
    ASSERT_TRUE(util::ReadWholeFile(engine.TraceLogPath(), trace));
    const std::string mismatch =
        "f.bin:00000000000000000000000000000000!=" + util::Md5HexOfBytes("0123456789") + "\n";
    std::string expected;
    for (int i = 0; i < 6; ++i)
        expected += mismatch;
    EXPECT_EQ(trace, expected);
}

// The file's digest grows while its ranges arrive; ranges that come in before the ones ahead
// of them are read back once those are in. The file's first range is held back here, so the
// later ones finish first; damaged bytes in a later range are still caught and the whole file
// is fetched again.
TEST_F(FaultDownloadTest, RangesThatArriveEarlyCountInTheDigest) {
    constexpr int64_t size = 2 * kRangeSize + 100;
    const std::string content = test::RandomBytes(size, 15);
    const std::string md5 = util::Md5HexOfBytes(content);
    const std::string lastRange = "bytes=" + std::to_string(2 * kRangeSize) + "-";
    struct Case {
        const char* name;
        std::vector<FaultReply> lastRangeReplies;
        size_t requests;  // three ranges, the rest of the first one, and a refetch
    } cases[] = {
        {"first range last", {}, 4},
        {"damaged last range", {FaultReply::WrongBytes()}, 7},
    };
    for (const auto& c : cases) {
        test::FaultServer fresh;
        fresh.SetFile("/a/big.bin", content);
        fresh.SetFile("/b/big.bin", content);
        // The ranges start side by side: replies are tied to ranges, not to arrival order.
        fresh.ScriptRange("/a/big.bin", "bytes=0-", {FaultReply::Stall(1000)});
        fresh.ScriptRange("/a/big.bin", lastRange, c.lastRangeReplies);
        engine.Reset(0);
        engine.SetActiveUrls({fresh.Url() + "a/", fresh.Url() + "b/"});
        const std::string target = tmp / (std::string("out/") + c.name);
        FileOutcome outcome;
        engine.DownloadFile("big.bin", target, md5, size, outcome.Callback(), nullptr, 1);
        // The later ranges are complete while the first one waits.
        ASSERT_TRUE(PumpUntil(engine, host, [&] {
            return engine.DoneBytes() == size - kRangeSize + 1000;
        })) << c.name;
        EXPECT_FALSE(outcome.Reported()) << c.name;
        fresh.ReleaseStalls();
        ASSERT_TRUE(PumpUntil(engine, host, [&] { return outcome.Reported(); })) << c.name;
        EXPECT_EQ(outcome.code, 0) << c.name << ": " << outcome.message;
        EXPECT_TRUE(SameFile(target, content)) << c.name;
        EXPECT_EQ(fresh.RequestsFor("/a/big.bin").size(), c.requests) << c.name;
        EXPECT_FALSE(platform::PathExists(target + ".cfg")) << c.name;
    }
}

TEST_F(FaultDownloadTest, WholeFileReplyIsNoDataForALaterRange) {
    const std::string content = test::RandomBytes(33554433, 5);
    server.SetFile("/a/big.bin", content);
    server.SetFile("/b/big.bin", content);
    server.Script("/a/big.bin", std::vector<FaultReply>(20, FaultReply::WholeFile()));
    server.Script("/b/big.bin", std::vector<FaultReply>(20, FaultReply::WholeFile()));
    const std::string target = tmp / "big.bin";
    FileOutcome outcome;
    engine.DownloadFile("big.bin", target, util::Md5HexOfBytes(content), 33554433,
                        outcome.Callback(), nullptr, 1);
    ASSERT_TRUE(PumpUntil(engine, host, [&] { return outcome.Reported(); }));
    // The first range takes its bytes from the start of the whole file; the last one never
    // takes the file's first byte as its own.
    EXPECT_EQ(outcome.code, -3);
    EXPECT_EQ(outcome.message.rfind(std::to_string(CURLE_WRITE_ERROR) + ",200", 0), 0u)
        << outcome.message;
    EXPECT_EQ(platform::FileSize(target), 33554432);
    std::vector<RangeRecord> left;
    ASSERT_TRUE(LoadResume(target, util::Md5HexOfBytes(content), 33554433, left));
    EXPECT_EQ(left, (std::vector<RangeRecord>{{1, 33554432, 33554432}}));
}

TEST_F(FaultDownloadTest, TaskKeepsTheAddressesItWasQueuedWith) {
    server.SetFile("/a/f.bin", "0123456789");
    server.SetFile("/c/f.bin", "0123456789");
    server.Script("/a/f.bin", {FaultReply::Status(500), FaultReply::Status(500)});
    FileOutcome outcome;
    engine.DownloadFile("f.bin", tmp / "f.bin", util::Md5HexOfBytes("0123456789"), 10,
                        outcome.Callback(), nullptr, 1);
    engine.SetActiveUrls({server.Url() + "c/"});  // another user of the engine moves on
    ASSERT_TRUE(PumpUntil(engine, host, [&] { return outcome.Reported(); }));
    EXPECT_EQ(outcome.code, 0);
    EXPECT_EQ(server.RequestsFor("/a/f.bin").size(), 3u);
    EXPECT_TRUE(server.RequestsFor("/c/f.bin").empty());
}

// Who reads the launcher's log learns which server each file left and which one it failed on.
TEST_F(FaultDownloadTest, FailOverAndFinalFailureNameTheServers) {
    server.SetFile("/a/f.bin", "0123456789");
    server.SetFile("/b/f.bin", "0123456789");
    server.Script("/a/f.bin", std::vector<FaultReply>(3, FaultReply::Status(503)));
    server.Script("/b/f.bin", std::vector<FaultReply>(3, FaultReply::Status(404)));
    engine.SetActiveUrls({server.Url() + "a/", server.Url() + "b/"});
    FileOutcome outcome;
    engine.DownloadFile("f.bin", tmp / "f.bin", util::Md5HexOfBytes("0123456789"), 10,
                        outcome.Callback(), nullptr, 1);
    ASSERT_TRUE(PumpUntil(engine, host, [&] { return outcome.Reported(); }));
    EXPECT_EQ(outcome.code, -3);
    EXPECT_EQ(host.AddressReports(),
              (std::vector<std::string>{
                  "fail-over f.bin from " + server.Url() + "a/f.bin to " + server.Url() + "b/",
                  "failed f.bin at " + server.Url() + "b/f.bin: 0,404"}));
}

TEST_F(FaultDownloadTest, TargetThatCannotBeOpened) {
    server.SetFile("/a/f.bin", "0123456789");
    const std::string target = tmp / "is-a-folder";
    ASSERT_TRUE(platform::CreateDirectory(target));
    FileOutcome outcome;
    engine.DownloadFile("f.bin", target, "", 10, outcome.Callback(), nullptr, 1);
    ASSERT_TRUE(PumpUntil(engine, host, [&] { return outcome.Reported(); }));
    EXPECT_EQ(outcome.code, -2);
    EXPECT_EQ(outcome.message, "open:(" + target + ") failed,errno:" + std::to_string(EISDIR));
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(FaultDownloadTest, SizeBeyondTheDiskIsRefusedWithoutARequest) {
    FileOutcome outcome;
    engine.DownloadFile("f.bin", tmp / "f.bin", std::string(32, 'a'), int64_t{1} << 50,
                        outcome.Callback(), nullptr, 1);
    ASSERT_TRUE(PumpUntil(engine, host, [&] { return outcome.Reported(); }));
    EXPECT_EQ(outcome.code, CodeOf(FileResult::InvalidSize));
    EXPECT_NE(outcome.message.find("more than the disk holds"), std::string::npos);
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_FALSE(HasResumeFile(tmp / "f.bin", std::string(32, 'a')));
}

TEST_F(FaultDownloadTest, ResetKeepsThePartialFileForTheNextDownload) {
    const std::string content = test::RandomBytes(5000, 6);
    const std::string md5 = util::Md5HexOfBytes(content);
    server.SetFile("/a/f.bin", content);
    server.Script("/a/f.bin", {FaultReply::Stall(2000)});
    const std::string target = tmp / "f.bin";
    FileOutcome first;
    engine.DownloadFile("f.bin", target, md5, 5000, first.Callback(), nullptr, 1);
    ASSERT_TRUE(PumpUntil(engine, host, [&] { return engine.DoneBytes() == 2000; }));
    engine.Reset(0);  // records what arrived, so the next download asks for the rest only
    server.ReleaseStalls();
    EXPECT_FALSE(engine.HasWork());
    EXPECT_EQ(first.calls, 0);
    EXPECT_TRUE(HasResumeFile(target, md5));

    FileOutcome second;
    engine.DownloadFile("f.bin", target, md5, 5000, second.Callback(), nullptr, 1);
    EXPECT_EQ(engine.DoneBytes(), 2000);  // what is on disk counts as done
    ASSERT_TRUE(PumpUntil(engine, host, [&] { return second.Reported(); }));
    EXPECT_EQ(second.code, 0);
    EXPECT_TRUE(SameFile(target, content));
    auto requests = server.RequestsFor("/a/f.bin");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].range, "bytes=2000-4999");
}

// The last byte arrived but the transfer had not ended when the engine was reset: the file is
// complete, and the next download must find it so instead of deleting and fetching it again.
TEST_F(FaultDownloadTest, ResetAfterTheLastByteKeepsTheCompleteFile) {
    const std::string content = test::RandomBytes(5000, 10);
    const std::string md5 = util::Md5HexOfBytes(content);
    server.SetFile("/a/f.bin", content);
    server.Script("/a/f.bin", {FaultReply::HoldOpen()});
    const std::string target = tmp / "f.bin";
    FileOutcome first;
    engine.DownloadFile("f.bin", target, md5, 5000, first.Callback(), nullptr, 1);
    ASSERT_TRUE(PumpUntil(engine, host, [&] { return engine.DoneBytes() == 5000; }));
    engine.Reset(0);
    server.ReleaseStalls();
    EXPECT_EQ(first.calls, 0);

    FileOutcome second;
    engine.DownloadFile("f.bin", target, md5, 5000, second.Callback(), nullptr, 1);
    ASSERT_TRUE(PumpUntil(engine, host, [&] { return second.Reported(); }));
    EXPECT_EQ(second.code, 0) << second.message;
    EXPECT_TRUE(SameFile(target, content));
    EXPECT_EQ(server.RequestsFor("/a/f.bin").size(), 1u);
    EXPECT_FALSE(platform::PathExists(target + ".cfg"));
    EXPECT_EQ(engine.DoneBytes(), 5000);
}

// A record whose ranges all finished (two ranges done in one turn, then the launcher was killed
// during the final check) means "check the digest": a good file is kept, a bad one fetched anew.
TEST_F(FaultDownloadTest, RecordWithNothingOutstandingChecksTheDigest) {
    const std::string content = test::RandomBytes(10, 11);
    const std::string md5 = util::Md5HexOfBytes(content);
    server.SetFile("/a/f.bin", content);
    struct Case {
        const char* name;
        std::string onDisk;
        size_t requests;
    } cases[] = {{"complete file", content, 0}, {"damaged file", "0123456789", 1}};
    for (const auto& c : cases) {
        const std::string target = tmp.Write(std::string("kept/") + c.name, c.onDisk);
        ASSERT_TRUE(SaveResume(target, md5, {{0, 5, 4}, {1, 10, 9}}));
        const size_t before = server.RequestsFor("/a/f.bin").size();
        FileOutcome outcome;
        engine.DownloadFile("f.bin", target, md5, 10, outcome.Callback(), nullptr, 1);
        ASSERT_TRUE(PumpUntil(engine, host, [&] { return outcome.Reported(); })) << c.name;
        EXPECT_EQ(outcome.code, 0) << c.name;
        EXPECT_TRUE(SameFile(target, content)) << c.name;
        EXPECT_EQ(server.RequestsFor("/a/f.bin").size() - before, c.requests) << c.name;
        EXPECT_FALSE(platform::PathExists(target + ".cfg")) << c.name;
    }
}

TEST_F(FaultDownloadTest, NothingIsReportedAfterShutdownBegan) {
    server.SetFile("/a/f.bin", std::string(1000, 'z'));
    server.Script("/a/f.bin", {FaultReply::Stall(10)});
    FileOutcome outcome;
    engine.DownloadFile("f.bin", tmp / "f.bin", "", 1000, outcome.Callback(), nullptr, 1);
    ASSERT_TRUE(PumpUntil(engine, host, [&] { return !server.Requests().empty(); }));
    engine.BeginShutdown();
    server.ReleaseStalls();  // the transfer ends now, with an error
    for (int i = 0; i < 20; ++i)
        engine.Pump();
    engine.Stop();
    EXPECT_EQ(outcome.calls, 0);
    EXPECT_FALSE(engine.HasWork());
}

// Runs `onStart` (once) while the engine starts a transfer, between reading its settings and
// putting it to work: the moment a UI thread may change the speed limit.
class StartWatchingHost : public EngineHost {
  public:
    using EngineHost::EngineHost;
    std::function<void()> onStart;
    bool UseWebExtraParam() override {
        if (auto run = std::exchange(onStart, nullptr))
            run();
        return false;
    }
};

TEST(SpeedCapTest, LimitChangedWhileATransferStartsReachesIt) {
    test::TempDir tmp;
    test::FaultServer server;
    ASSERT_TRUE(server.ok());
    server.SetFile("/f.bin", test::RandomBytes(1000, 12));
    server.Script("/f.bin", {FaultReply::Stall(10)});
    StartWatchingHost host(tmp / "save");
    DownloadManager engine;
    ASSERT_TRUE(engine.Initialize(host, {}));
    engine.SetActiveUrls({server.Url()});
    host.onStart = [&] {
        host.SetSpeedLimit(0, true, 100);
        engine.ApplySpeedLimit(0);
    };
    FileOutcome outcome;
    engine.DownloadFile("f.bin", tmp / "f.bin", "", 1000, outcome.Callback(), nullptr, 1);
    ASSERT_TRUE(PumpUntil(engine, host, [&] { return engine.ActiveTransferCount() == 1; }));
    engine.Pump();  // caps change between turns
    EXPECT_EQ(engine.SpeedLimitInForce(), 100 * DownloadManager::kLimitBytesPerKib);
    engine.Reset(0);
}

// Under one shared limit the transfers take turns, and a transfer's sample is its own rate since
// it started, high for one that just got its first block; with many small files most samples
// are such. The speed shown must be the total, not the mean sample times the number of
// transfers (which showed three to sixty times the limit here). The bound is only an upper
// one, which a slow machine cannot break; the first second may carry the limit's burst.
TEST(SpeedCapTest, SpeedShownUnderALimitIsTheTotal) {
    constexpr int kFiles = 128;
    constexpr int64_t kFileSize = 32 * 1024;
    constexpr int32_t kLimitKib = 1024;
    test::TempDir tmp;
    std::vector<std::string> contents;
    for (int i = 0; i < kFiles; ++i) {
        contents.push_back(test::RandomBytes(kFileSize, 200 + i));
        tmp.Write("root/s" + std::to_string(i) + ".bin", contents.back());
    }
    test::NginxServer nginx(tmp / "root");
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    EngineHost host(tmp / "save");
    host.SetSpeedLimit(0, true, kLimitKib);
    DownloadManager engine;
    ASSERT_TRUE(engine.Initialize(host, {}));
    engine.SetActiveUrls({nginx.HttpUrl()});
    engine.SetTotalBytes(kFiles * kFileSize);
    std::vector<FileOutcome> outcomes(kFiles);
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = "s" + std::to_string(i) + ".bin";
        engine.DownloadFile(
            name, tmp / ("out/" + name), util::Md5HexOfBytes(contents[i]), kFileSize,
            outcomes[i].Callback(), [&](int32_t, double speed) { engine.AddSpeedSample(speed); },
            9);
    }
    size_t mostTransfers = 0;
    ASSERT_TRUE(PumpUntil(engine, host, [&] {
        mostTransfers = std::max(mostTransfers, engine.ActiveTransferCount());
        return std::all_of(outcomes.begin(), outcomes.end(),
                           [](const FileOutcome& o) { return o.Reported(); });
    }));
    EXPECT_EQ(mostTransfers, DownloadManager::kMaxTransfers);
    for (int i = 0; i < kFiles; ++i)
        EXPECT_EQ(outcomes[i].code, 0) << i << outcomes[i].message;

    const auto figures = host.Messages(MSG_DOWNLOAD_SPEED);
    ASSERT_FALSE(figures.empty());
    const int64_t limit = int64_t{kLimitKib} * DownloadManager::kLimitBytesPerKib;
    for (const auto& figure : figures)
        EXPECT_LE(figure.second, limit * 3 / 2);
}

// Handles go back to the pool when transfers end; one that was paused (by the player or by the
// pacer) must not carry its pause into the next transfer, which would then never get data.
TEST(HandlePoolTest, TransfersAfterAPausedResetGetData) {
    test::TempDir tmp;
    test::FaultServer server;
    ASSERT_TRUE(server.ok());
    const std::string content = test::RandomBytes(100000, 13);
    EngineHost host(tmp / "save");
    DownloadManager engine;
    ASSERT_TRUE(engine.Initialize(host, {}));
    engine.SetActiveUrls({server.Url()});
    for (const bool byPlayer : {true, false}) {
        const std::string round = byPlayer ? "player" : "pacer";
        for (size_t i = 0; i < DownloadManager::kMaxTransfers; ++i) {
            const std::string name = "/" + round + std::to_string(i);
            server.SetFile(name, content);
            server.Script(name, {FaultReply::Stall(50000)});
        }
        host.SetSpeedLimit(0, !byPlayer, 1);  // 204 bytes a second: the pacer holds at once
        engine.ApplySpeedLimit(0);
        std::vector<FileOutcome> stalled(DownloadManager::kMaxTransfers);
        for (size_t i = 0; i < stalled.size(); ++i) {
            const std::string name = round + std::to_string(i);
            engine.DownloadFile(name, tmp / ("stalled/" + name), "", 100000, stalled[i].Callback(),
                                nullptr, 1);
        }
        ASSERT_TRUE(PumpUntil(engine, host, [&] {
            return engine.ActiveTransferCount() == DownloadManager::kMaxTransfers &&
                   engine.DoneBytes() > 0;
        })) << round;
        if (byPlayer)
            engine.TogglePause();
        for (int i = 0; i < 20; ++i)
            engine.Pump();
        engine.Reset(0);
        server.ReleaseStalls();

        host.SetSpeedLimit(0, false, 0);
        engine.ApplySpeedLimit(0);
        std::vector<FileOutcome> fresh(DownloadManager::kMaxTransfers);
        for (size_t i = 0; i < fresh.size(); ++i) {
            const std::string name = "fresh-" + round + std::to_string(i);
            server.SetFile("/" + name, content);
            engine.DownloadFile(name, tmp / ("fresh/" + name), util::Md5HexOfBytes(content), 100000,
                                fresh[i].Callback(), nullptr, 1);
        }
        // The limit only ends a hanging build; paused handles would hold these forever.
        ASSERT_TRUE(PumpUntil(
            engine, host,
            [&] {
                return std::all_of(fresh.begin(), fresh.end(),
                                   [](const FileOutcome& o) { return o.Reported(); });
            },
            std::chrono::seconds(30)))
            << round;
        for (size_t i = 0; i < fresh.size(); ++i) {
            EXPECT_EQ(fresh[i].code, 0) << round << i << fresh[i].message;
            EXPECT_TRUE(SameFile(tmp / ("fresh/fresh-" + round + std::to_string(i)), content));
        }
        EXPECT_TRUE(std::none_of(stalled.begin(), stalled.end(),
                                 [](const FileOutcome& o) { return o.Reported(); }));
    }
}

// Bytes lost in a failed write are fetched again: they count once, when they reach the disk,
// so done bytes end at the total and no progress report passes it.
TEST_F(FaultDownloadTest, LostWritesAreNotCountedTwice) {
    constexpr int64_t size = 3 << 20;
    const std::string content = test::RandomBytes(size, 14);
    server.SetFile("/a/f.bin", content);
    host.SetSpeedLimit(0, true, 1000000);  // capped transfers hand data over in small blocks
    engine.ApplySpeedLimit(0);
    engine.SetTotalBytes(size);
    const std::string target = tmp / "f.bin";
    FileOutcome outcome;
    engine.DownloadFile("f.bin", target, util::Md5HexOfBytes(content), size, outcome.Callback(),
                        nullptr, 1);
    {
        // Writes past 1 MiB fail (EFBIG) until the limit is lifted again.
        const ScopedFileSizeLimit limit(1 << 20);
        ASSERT_TRUE(limit.Set());
        ASSERT_TRUE(PumpUntil(engine, host, [&] {
            std::string trace;
            return util::ReadWholeFile(engine.TraceLogPath(), trace) &&
                   trace.find("recv write failed") != std::string::npos;
        }));
    }
    ASSERT_TRUE(PumpUntil(engine, host, [&] { return outcome.Reported(); }));
    EXPECT_EQ(outcome.code, 0) << outcome.message;
    EXPECT_TRUE(SameFile(target, content));
    EXPECT_EQ(engine.DoneBytes(), size);
    int64_t mostReported = 0;
    for (const auto& progress : host.Messages(MSG_DOWNLOAD_PROGRESS))
        mostReported = std::max(mostReported, progress.second);
    EXPECT_EQ(mostReported, size);
}

// A resume record may only claim bytes that survive a power cut: every record written while a
// file arrives (here the one written when the engine is reset mid-file) comes after a flush of
// the data written to that file so far. The file layer reports its writes, flushes and renames
// in order.
TEST_F(FaultDownloadTest, ResumeRecordsFollowAFlushOfTheBytesTheyClaim) {
    constexpr int64_t size = 3 << 20;
    const std::string content = test::RandomBytes(size, 15);
    const std::string md5 = util::Md5HexOfBytes(content);
    server.SetFile("/a/f.bin", content);
    server.Script("/a/f.bin", {FaultReply::Stall(1 << 20)});
    const std::string target = tmp / "f.bin";
    test::FileEventRecorder recorder;
    FileOutcome first;
    engine.DownloadFile("f.bin", target, md5, size, first.Callback(), nullptr, 1);
    const bool stalled = PumpUntil(engine, host, [&] { return engine.DoneBytes() == 1 << 20; });
    engine.Reset(0);  // records what arrived
    recorder.Stop();
    server.ReleaseStalls();
    ASSERT_TRUE(stalled);

    const auto isData = [](const std::string& path) {
        return path.size() >= 6 && path.compare(path.size() - 6, 6, "/f.bin") == 0;
    };
    bool unflushed = false, anyData = false;
    size_t claims = 0;
    for (const auto& event : recorder.Events()) {
        if (event.kind == platform::FileEvent::Write && isData(event.path)) {
            unflushed = anyData = true;
        } else if (event.kind == platform::FileEvent::SyncFile && isData(event.path)) {
            unflushed = false;
        } else if (event.kind == platform::FileEvent::Rename && event.to == target + ".cfg" &&
                   anyData) {
            ++claims;
            EXPECT_FALSE(unflushed) << "record " << claims << " claims bytes not yet flushed";
        }
    }
    EXPECT_GE(claims, 1u) << "the reset records what arrived";

    // And what the records claim is what the next download takes.
    FileOutcome second;
    engine.SetActiveUrls({server.Url() + "a/"});
    engine.DownloadFile("f.bin", target, md5, size, second.Callback(), nullptr, 1);
    EXPECT_EQ(engine.DoneBytes(), 1 << 20);
    ASSERT_TRUE(PumpUntil(engine, host, [&] { return second.Reported(); }));
    EXPECT_EQ(second.code, 0) << second.message;
    EXPECT_TRUE(SameFile(target, content));
}

// A disk that stays full (here the process's file-size limit, which fails writes the same way)
// ends the file after its attempts as NoSpace, told apart from a file that cannot be opened by its
// message, so the flow can name the folder and the space.
TEST_F(FaultDownloadTest, WritesTheDiskKeepsRefusingEndAsNoSpace) {
    constexpr int64_t size = 3 << 20;
    const std::string content = test::RandomBytes(size, 16);
    server.SetFile("/a/f.bin", content);
    server.SetFile("/b/f.bin", content);
    FileOutcome outcome;
    engine.DownloadFile("f.bin", tmp / "f.bin", util::Md5HexOfBytes(content), size,
                        outcome.Callback(), nullptr, 1);
    {
        const ScopedFileSizeLimit limit(1 << 20);
        ASSERT_TRUE(limit.Set());
        ASSERT_TRUE(PumpUntil(engine, host, [&] { return outcome.Reported(); }));
    }
    EXPECT_EQ(outcome.code, CodeOf(FileResult::NoSpace));
    EXPECT_EQ(outcome.message, kNoSpaceMessage);
    EXPECT_GE(server.RequestsFor("/b/f.bin").size(), 1u) << "every address was tried";
}

}  // namespace
}  // namespace vh::download
