// Blocking requests and telemetry sends against the fault server.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>

#include "download/download_manager.h"
#include "platform/unique_fd.h"
#include "tests/download/engine_host.h"
#include "tests/support/child_process.h"
#include "tests/support/fault_server.h"
#include "tests/support/nginx_server.h"
#include "tests/support/run_process.h"
#include "tests/support/silent_listener.h"
#include "tests/support/temp_dir.h"

namespace vh::download {
namespace {

using test::FaultReply;

// Holds what the last callback reported. The code starts at 1, which matches none of the results
// the tests expect (0, -1, -2), so a callback that never ran cannot pass for success.
struct MemoryOutcome {
    int calls = 0;
    int32_t code = 1;
    std::string key, body, message;
    bool zeroTerminated = false;

    // The lambda captures this, so the MemoryOutcome must outlive every call the engine makes to
    // it. The first int32_t argument is ignored.
    MemoryDoneCallback Callback() {
        return [this](int32_t, int32_t c, const std::string& k, const char* data, int64_t length,
                      const std::string& m) {
            ++calls;
            code = c;
            key = k;
            body.assign(data, static_cast<size_t>(length));
            // Reads the byte just past the reported length and requires it to be a terminator, so
            // a receiver may also treat the body as a C string.
            zeroTerminated = data[length] == '\0';
            message = m;
        };
    }
};

// Each test gets a temporary directory, a fault server and an engine started with default
// settings. The engine gets two addresses on that one server, "a/" and "b/", so a fail-over shows
// up as requests to a different path.
class MemoryRequestTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Stops the test before the engine is touched if the server could not start.
        ASSERT_TRUE(server.ok());
        ASSERT_TRUE(engine.Initialize(host, settings));
        engine.SetActiveUrls({server.Url() + "a/", server.Url() + "b/"});
    }

    // Members are built in declaration order, and host reads tmp.path(), so tmp must stay declared
    // before host.
    test::TempDir tmp;
    test::FaultServer server;
    EngineHost host{tmp.path()};
    DownloadSettings settings;
    DownloadManager engine;
};

TEST_F(MemoryRequestTest, RetriesEachAddressThenFailsOver) {
    const std::string json = R"({"DlcAddr": ["x"]})";
    // Three replies per address, because each case shows an address tried three times before the
    // engine moves to the next one.
    const std::vector<FaultReply> fail404(3, FaultReply::Status(404, "not here"));
    // A 200 whose body is not JSON counts as a failed attempt, just like a 404. On final failure
    // the message is the status as text and the body is the last reply.
    const std::vector<FaultReply> notJson(3, FaultReply::Status(200, "<html>"));
    struct Case {
        const char* name;
        std::vector<FaultReply> a, b;
        size_t requestsA, requestsB;
        int32_t code;
        std::string message, body;
    } cases[] = {
        {"first address down", fail404, {FaultReply::Status(200, json)}, 3, 1, 0, "", json},
        {"every attempt 404", fail404, fail404, 3, 3, -2, "404", "not here"},
        {"200 that is not JSON", notJson, notJson, 3, 3, -2, "200", "<html>"},
        {"not JSON, then JSON",
         {FaultReply::Status(200, ""), FaultReply::Status(200, json)},
         {},
         2,
         0,
         0,
         "",
         json},
    };
    // In the last case the empty 200 fails one attempt and the retry on the same address succeeds,
    // so b is never asked.
    for (const auto& c : cases) {
        // A fresh server per case keeps request counts at zero and stops one case's scripts from
        // reaching the next case.
        test::FaultServer fresh;
        engine.SetActiveUrls({fresh.Url() + "a/", fresh.Url() + "b/"});
        fresh.Script("/a/get/urls", c.a);
        fresh.Script("/b/get/urls", c.b);
        MemoryOutcome outcome;
        // DownloadMemory returns true even when every attempt fails; the result arrives only
        // through the callback.
        EXPECT_TRUE(engine.DownloadMemory("get/urls", "", outcome.Callback(), 7)) << c.name;
        EXPECT_EQ(outcome.calls, 1) << c.name;
        EXPECT_EQ(outcome.code, c.code) << c.name;
        EXPECT_EQ(outcome.message, c.message) << c.name;
        EXPECT_EQ(outcome.body, c.body) << c.name;
        EXPECT_TRUE(outcome.zeroTerminated) << c.name;
        // The key is the path, a slash, then the request body, which is empty here; compare the
        // POST test below.
        EXPECT_EQ(outcome.key, "get/urls/") << c.name;
        EXPECT_EQ(fresh.RequestsFor("/a/get/urls").size(), c.requestsA) << c.name;
        EXPECT_EQ(fresh.RequestsFor("/b/get/urls").size(), c.requestsB) << c.name;
    }
}

// A reply past the cap fails its attempt: a huge valid document as well as a body that never
// ends, which would otherwise be buffered until the request times out.
TEST_F(MemoryRequestTest, RepliesPastTheCapFailTheAttempt) {
    constexpr int64_t cap = DownloadManager::kMaxMemoryReply;
    // The JSON wrapper adds 8 bytes, so this well-formed document is cap + 8 bytes, just over the
    // limit.
    const std::string huge = "{\"a\":\"" + std::string(static_cast<size_t>(cap), 'x') + "\"}";
    // Both kinds of reply must use up three attempts on each address and end in CURLE_WRITE_ERROR,
    // the write step refusing data past the cap.
    for (const bool endless : {false, true}) {
        test::FaultServer fresh;
        engine.SetActiveUrls({fresh.Url() + "a/", fresh.Url() + "b/"});
        if (endless) {
            fresh.Script("/a/get/urls", std::vector<FaultReply>(3, FaultReply::Endless()));
            fresh.Script("/b/get/urls", std::vector<FaultReply>(3, FaultReply::Endless()));
        } else {
            fresh.SetFile("/a/get/urls", huge);
            fresh.SetFile("/b/get/urls", huge);
        }
        MemoryOutcome outcome;
        EXPECT_TRUE(engine.DownloadMemory("get/urls", "", outcome.Callback(), 7));
        EXPECT_EQ(outcome.calls, 1) << endless;
        EXPECT_EQ(outcome.code, -2) << endless;
        EXPECT_EQ(outcome.message, curl_easy_strerror(CURLE_WRITE_ERROR)) << endless;
        // Whatever was kept of the body never grows beyond the cap.
        EXPECT_LE(static_cast<int64_t>(outcome.body.size()), cap) << endless;
        EXPECT_EQ(fresh.RequestsFor("/a/get/urls").size(), 3u) << endless;
        EXPECT_EQ(fresh.RequestsFor("/b/get/urls").size(), 3u) << endless;
    }
}

// Gate and manifest requests against servers that stall, reset, send no HTTP or redirect:
// each ends in a retry, a fail-over or the clear error of its last attempt.
TEST(HostileMemoryRequestTest, EveryFaultEndsInARetryAFailOverOrAClearError) {
    test::TempDir tmp;
    EngineHost host(tmp.path());
    DownloadSettings settings;
    // A short stall limit lets the stalled reply in the first case be dropped and retried within
    // seconds.
    settings.stallSeconds = 3;
    DownloadManager engine;
    ASSERT_TRUE(engine.Initialize(host, settings));
    // Serves as the target of the gopher redirect; the final check that it was never reached
    // proves the redirect was not followed.
    test::SilentListener localService;
    ASSERT_TRUE(localService.ok());
    const std::string json = R"({"DlcAddr": ["x"]})";
    auto times = [](size_t n, FaultReply reply) { return std::vector<FaultReply>(n, reply); };
    struct Case {
        const char* name;
        // Built from the second server because the cross-host redirect needs that server's URL,
        // which exists only inside each iteration.
        std::function<std::vector<FaultReply>(const test::FaultServer& other)> a;
        std::vector<FaultReply> b;
        size_t requestsA, requestsB, requestsOther;
        int32_t code;
        std::string message;
    };
    // A script covers only its first replies; after that the path falls back to the file set
    // below. That is why a single fault followed by the answer gives two requests on a and
    // success.
    const std::vector<Case> cases = {
        {"stall after the headers, then the answer",
         [](auto&) { return std::vector{FaultReply::Stall(0)}; },
         {},
         2,
         0,
         0,
         0,
         ""},
        {"connection reset, then the answer",
         [](auto&) { return std::vector{FaultReply::Reset()}; },
         {},
         2,
         0,
         0,
         0,
         ""},
        {"reset in the middle of the body, then the answer",
         [](auto&) { return std::vector{FaultReply::ResetAfter(5)}; },
         {},
         2,
         0,
         0,
         0,
         ""},
        {"connection reset everywhere", [&](auto&) { return times(3, FaultReply::Reset()); },
         times(3, FaultReply::Reset()), 3, 3, 0, -2, curl_easy_strerror(CURLE_RECV_ERROR)},
        {"no HTTP from the first address",
         [&](auto&) { return times(3, FaultReply::Garbage("\x16\x03\x01 hello")); },
         {},
         3,
         1,
         0,
         0,
         ""},
        {"no HTTP anywhere", [&](auto&) { return times(3, FaultReply::Garbage("220 ftp\r\n")); },
         times(3, FaultReply::Garbage("+OK\r\n")), 3, 3, 0, -2,
         curl_easy_strerror(CURLE_UNSUPPORTED_PROTOCOL)},
        {"redirect to another host",
         [](const test::FaultServer& other) {
             // A 307 to a different host is followed: the other server's /c path is counted once
             // and the answer comes from there.
             return std::vector{FaultReply::Redirect(other.Url() + "c/get/urls", 307)};
         },
         {},
         1,
         0,
         1,
         0,
         ""},
        {"redirects to schemes other than http",
         [&](auto&) { return times(3, FaultReply::Redirect("file:///etc/passwd")); },
         times(3, FaultReply::Redirect("gopher://127.0.0.1:" + std::to_string(localService.Port()) +
                                       "/_SET%20x")),
         3, 3, 0, -2, curl_easy_strerror(CURLE_UNSUPPORTED_PROTOCOL)},
        {"redirect loops everywhere",
         [&](auto&) { return times(33, FaultReply::Redirect("/a/get/urls")); },
         times(33, FaultReply::Redirect("/b/get/urls")), 33, 33, 0, -2,
         curl_easy_strerror(CURLE_TOO_MANY_REDIRECTS)},
    };
    // In the redirect-loop case, 33 requests over three attempts means 11 per attempt before
    // CURLE_TOO_MANY_REDIRECTS.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::FaultServer server, other;
        // Every path on both servers answers with the JSON, so any request outside a script
        // succeeds.
        for (auto* s : {&server, &other}) {
            for (const char* path : {"/a/get/urls", "/b/get/urls", "/c/get/urls"})
                s->SetFile(path, json);
        }
        server.Script("/a/get/urls", c.a(other));
        server.Script("/b/get/urls", c.b);
        engine.SetActiveUrls({server.Url() + "a/", server.Url() + "b/"});
        MemoryOutcome outcome;
        EXPECT_TRUE(engine.DownloadMemory("get/urls", "", outcome.Callback(), 7));
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_EQ(outcome.code, c.code);
        EXPECT_EQ(outcome.message, c.message);
        // On failure the body must hold nothing from a file the redirect named, such as the
        // contents of /etc/passwd.
        if (c.code == 0) {
            EXPECT_EQ(outcome.body, json);
        } else {
            EXPECT_EQ(outcome.body.find("root:"), std::string::npos);
        }
        EXPECT_EQ(server.RequestsFor("/a/get/urls").size(), c.requestsA);
        EXPECT_EQ(server.RequestsFor("/b/get/urls").size(), c.requestsB);
        EXPECT_EQ(other.RequestsFor("/c/get/urls").size(), c.requestsOther);
    }
    // Checked after all cases, so no case may have reached the local service.
    EXPECT_FALSE(localService.Reached());
}

// Only http and https are spoken, whatever scheme an address names.
TEST_F(MemoryRequestTest, OtherSchemesAreNeverUsed) {
    test::SilentListener service;
    ASSERT_TRUE(service.ok());
    const std::string port = std::to_string(service.Port());
    for (const std::string& base :
         {"gopher://127.0.0.1:" + port + "/_", "dict://127.0.0.1:" + port + "/",
          "telnet://127.0.0.1:" + port + "/"}) {
        // The only address given names a scheme other than http or https; each one must fail with
        // a negative code without connecting.
        engine.SetActiveUrls({base});
        MemoryOutcome outcome;
        EXPECT_TRUE(engine.DownloadMemory("get/urls", "", outcome.Callback(), 7)) << base;
        EXPECT_LT(outcome.code, 0) << base;
    }
    EXPECT_FALSE(service.Reached());
}

// A non-empty body turns the request into a POST and is appended to the key after the slash.
TEST_F(MemoryRequestTest, BodyMakesAPostAndPartOfTheKey) {
    // Scripted on the first address only; a single success means b is never tried.
    server.Script("/a/patchs/1_0_0/patch_list.txt", {FaultReply::Status(200, "{}")});
    MemoryOutcome outcome;
    engine.DownloadMemory("patchs/1_0_0/patch_list.txt", "k=v", outcome.Callback(), 3);
    EXPECT_EQ(outcome.code, 0);
    EXPECT_EQ(outcome.key, "patchs/1_0_0/patch_list.txt/k=v");
    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, "k=v");
}

// Even with no address the callback runs once, with -1 and a fixed message, although
// DownloadMemory itself returns false.
TEST_F(MemoryRequestTest, NoAddressesOrNoServer) {
    engine.SetActiveUrls({});
    MemoryOutcome none;
    EXPECT_FALSE(engine.DownloadMemory("get/urls", "", none.Callback(), 1));
    EXPECT_EQ(none.calls, 1);
    EXPECT_EQ(none.code, -1);
    EXPECT_EQ(none.message, "DownloadMemory URL is empty");
    EXPECT_EQ(none.body, "");

    // Nothing listens on this port, so the connection is refused and the attempts end in
    // CURLE_COULDNT_CONNECT. DownloadMemory still returns true.
    engine.SetActiveUrls({"http://127.0.0.1:" + std::to_string(test::FreeLoopbackPort()) + "/"});
    MemoryOutcome refused;
    EXPECT_TRUE(engine.DownloadMemory("get/urls", "", refused.Callback(), 1));
    EXPECT_EQ(refused.code, -2);
    EXPECT_EQ(refused.message, curl_easy_strerror(CURLE_COULDNT_CONNECT));
}

// The store of trusted certificates is built once and shared by every connection; a new
// configuration must not keep the trust of the one before, in either direction.
TEST(MemoryRequestTlsTest, VerifiesThePeerAndTrustsTheConfiguredCa) {
    test::TempDir tmp;
    tmp.Write("root/get.json", R"({"DlcAddr":["a"]})");
    // nginx serves a certificate from its own authority; CaPath() gives that authority's file.
    test::NginxServer nginx(tmp / "root", tmp / "root/get.json");
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    EngineHost host(tmp.path());
    const std::string refused = curl_easy_strerror(CURLE_PEER_FAILED_VERIFICATION);
    struct Step {
        std::string caFile;
        int32_t code;
        std::string message;
    } steps[] = {
        {"", -2, refused},
        {nginx.CaPath(), 0, ""},
        {nginx.CaPath(), 0, ""},  // a second connection with the store the first one built
        {"", -2, refused},
    };
    // One engine across all steps, initialized again at each step with the step's CA file as the
    // second settings member. A step can therefore only pass if a re-initialization replaces the
    // trust left by the previous one.
    DownloadManager engine;
    for (size_t i = 0; i < std::size(steps); ++i) {
        const Step& step = steps[i];
        SCOPED_TRACE("step " + std::to_string(i));
        ASSERT_TRUE(engine.Initialize(host, {{}, step.caFile}));
        engine.SetActiveUrls({nginx.HttpsUrl()});
        MemoryOutcome outcome;
        // The return value is not checked; only the callback's result matters here.
        engine.DownloadMemory("get/urls", "", outcome.Callback(), 1);
        EXPECT_EQ(outcome.code, step.code) << outcome.message;
        EXPECT_EQ(outcome.message, step.message);
        if (step.code == 0) {
            EXPECT_EQ(outcome.body, R"({"DlcAddr":["a"]})");
        }
    }
}

// Whether something accepts connections on the loopback port; waits for it up to 30 s (a
// server that is still starting), only as a guard against hanging.
bool Accepts(int port) {
    // 300 tries, 100 ms apart, give the 30 s limit.
    for (int attempt = 0; attempt < 300; ++attempt) {
        // A new socket on every try, because a socket whose connect failed cannot be reused for
        // another connect. UniqueFd closes each one when the try ends.
        platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            return true;
        ::usleep(100000);
    }
    return false;
}

// A certificate signed by a trusted authority still has to name the host that was asked for:
// a server holding one for another name is refused, while one for the address itself is taken.
TEST(MemoryRequestTlsTest, ACertificateOfAnotherHostIsRefusedThoughItsAuthorityIsTrusted) {
    test::TempDir tmp;
    tmp.Write("www/gate.json", R"({"DlcAddr":["a"]})");
    const std::string script = R"(set -e
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
  -subj "/CN=test authority" -keyout ca.key -out ca.pem
for host in IP:127.0.0.1 DNS:other.invalid; do
  name=${host#*:}
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj "/CN=$name" \
    -keyout "$name.key" -out "$name.csr"
  printf 'subjectAltName=%s\n' "$host" > "$name.ext"
  openssl x509 -req -in "$name.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
    -extfile "$name.ext" -out "$name.pem"
done)";
    auto made = test::RunProcess({"/bin/bash", "-c", "cd '" + tmp.path() + "' && " + script});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    // A separate save directory keeps the engine's own files apart from the generated ones.
    EngineHost host(tmp / "save");
    DownloadManager engine;
    // Only the generated authority is trusted, so both server certificates pass the chain check;
    // any failure must come from the name.
    ASSERT_TRUE(engine.Initialize(host, {{}, tmp / "ca.pem"}));
    struct Case {
        const char* certificate;
        int32_t code;
        std::string message;
    } cases[] = {
        {"127.0.0.1", 0, ""},
        {"other.invalid", -2, curl_easy_strerror(CURLE_PEER_FAILED_VERIFICATION)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.certificate);
        // A new port for each case, so the two servers never share one.
        const int port = test::FreeLoopbackPort();
        const std::string name = c.certificate;
        // With -WWW, s_server serves files from its working directory, here tmp/www, which makes
        // gate.json reachable.
        test::ChildProcess server(
            {"/usr/bin/openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port),
             "-cert", tmp / (name + ".pem"), "-key", tmp / (name + ".key"), "-WWW"},
            tmp / "www");
        // Without this wait the request could reach the port before s_server listens and be
        // refused for that reason alone.
        ASSERT_TRUE(Accepts(port)) << "openssl s_server did not start";
        engine.SetActiveUrls({"https://127.0.0.1:" + std::to_string(port) + "/"});
        MemoryOutcome outcome;
        engine.DownloadMemory("gate.json", "", outcome.Callback(), 1);
        EXPECT_EQ(outcome.code, c.code) << outcome.message;
        EXPECT_EQ(outcome.message, c.message);
    }
}

}  // namespace
}  // namespace vh::download
