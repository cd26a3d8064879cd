/*
 * Starts nginx in the foreground as a child of the test process, on two loopback ports picked just
 * before, with a configuration rendered by scripts/nginx/render.sh into the prefix folder. Start
 * renders the configuration, forks, and waits until both ports accept connections. The constructor
 * repeats Start when it fails, for example when a port was taken in between. Stop sends SIGTERM
 * and reaps the child, and AccessLog parses the log that this configuration writes.
 */
#include "tests/support/nginx_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <sstream>
#include <thread>

#include "tests/support/run_process.h"
#include "util/file_io.h"
#include "util/text.h"

#ifndef VH_SOURCE_DIR
#error "VH_SOURCE_DIR must name the source tree (for scripts/nginx/render.sh)"
#endif

namespace vh::test {

namespace {

// Only asks whether a TCP connection to the loopback port succeeds; nothing is sent.
bool Answers(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

}  // namespace

// Binding to port 0 lets the kernel pick a free port. It is released again on close, so it is only
// likely to be free when nginx binds it. The result is 0 when no socket could be made or bound.
int FreeLoopbackPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = 0;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(fd);
    return port;
}

NginxServer::NginxServer(const std::string& root, const std::string& gateFile) {
    // Another process may take a port between the check and nginx's bind; try a few pairs.
    for (int attempt = 0; attempt < 5 && !Start(root, gateFile); ++attempt) {
    }
}

NginxServer::~NginxServer() {
    Stop();
}

bool NginxServer::Start(const std::string& root, const std::string& gateFile) {
    // New ports on every attempt, so a retry does not meet the same taken port.
    httpPort_ = FreeLoopbackPort();
    httpsPort_ = FreeLoopbackPort();
    const std::string prefix = prefix_.path();
    const std::string gate = gateFile.empty() ? prefix + "/no-gate.json" : gateFile;
    auto rendered =
        RunProcess({"/bin/bash", std::string(VH_SOURCE_DIR) + "/scripts/nginx/render.sh", prefix,
                    root, gate, std::to_string(httpPort_), std::to_string(httpsPort_)});
    if (rendered.exitCode != 0) {
        error_ = "render.sh failed: " + rendered.output;
        return false;
    }
    const std::string config = prefix + "/nginx.conf";
    const std::string errorLog = prefix + "/logs/error.log";
    // The argument strings are built before the fork, so the child only calls prctl, execv and
    // _exit.
    pid_t pid = ::fork();
    if (pid == 0) {
        // nginx must not outlive a test that crashes.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // "daemon off" keeps nginx in the foreground, so the forked pid is the master that Stop
        // signals and reaps. -e sends startup errors to a file the parent reads on failure.
        const char* argv[] = {"/usr/sbin/nginx",
                              "-p",
                              prefix.c_str(),
                              "-c",
                              config.c_str(),
                              "-e",
                              errorLog.c_str(),
                              "-g",
                              "daemon off; master_process on;",
                              nullptr};
        ::execv(argv[0], const_cast<char* const*>(argv));
        // Reached only when execv fails. _exit skips the exit handlers and stream flushes
        // inherited from the test process.
        _exit(127);
    }
    if (pid < 0) {
        error_ = "fork failed";
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // A child that exited during startup is reaped here, and its error log becomes the
        // message.
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            std::string log;
            util::ReadWholeFile(errorLog, log);
            error_ = "nginx exited: " + log;
            return false;
        }
        // Both listeners must accept before the server counts as up. The check repeats every 20 ms
        // for up to 30 seconds, after which the child is killed and reaped.
        if (Answers(httpPort_) && Answers(httpsPort_)) {
            pid_ = pid;
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    error_ = "nginx did not answer";
    return false;
}

void NginxServer::Stop() {
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGTERM);
    // waitpid is retried only when a signal interrupted it.
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

std::string NginxServer::HttpUrl() const {
    return "http://127.0.0.1:" + std::to_string(httpPort_) + "/";
}

std::string NginxServer::HttpsUrl() const {
    return "https://127.0.0.1:" + std::to_string(httpsPort_) + "/";
}

std::string NginxServer::CaPath() const {
    return prefix_.path() + "/tls/ca.pem";
}

std::vector<AccessLogEntry> NginxServer::AccessLog() const {
    // Lines of the "ranges" format: METHOD URI STATUS range="RANGE" bytes=N proto=PROTOCOL
    std::string text;
    util::ReadWholeFile(prefix_.path() + "/logs/access.log", text);
    std::vector<AccessLogEntry> entries;
    for (const auto& row : util::SplitString(text, "\n")) {
        const size_t rangeAt = row.find(" range=\"");
        const size_t rangeEnd = row.find("\" bytes=", rangeAt);
        const size_t protoAt = row.find(" proto=", rangeEnd);
        if (rangeAt == std::string::npos || rangeEnd == std::string::npos ||
            protoAt == std::string::npos) {
            continue;
        }
        // The URI is logged decoded and may hold blanks: it is everything between the method
        // and the status.
        const std::string head = row.substr(0, rangeAt);
        // For the row GET /a b.bin 206 range="bytes=0-99" bytes=100 proto=HTTP/2.0, head is "GET
        // /a b.bin 206". The first blank ends the method and the last one starts the status, so
        // the URI is "/a b.bin". A head with a single blank is skipped.
        const size_t methodEnd = head.find(' ');
        const size_t statusAt = head.rfind(' ');
        if (methodEnd == std::string::npos || statusAt <= methodEnd)
            continue;
        AccessLogEntry entry;
        entry.method = head.substr(0, methodEnd);
        entry.uri = head.substr(methodEnd + 1, statusAt - methodEnd - 1);
        // Rows whose status field is not a number are skipped.
        if (!(std::istringstream(head.substr(statusAt + 1)) >> entry.status))
            continue;
        // 8, 8 and 7 are the lengths of the markers ' range="', '" bytes=' and ' proto='. The
        // example row gives range "bytes=0-99", bytes 100 and protocol "HTTP/2.0".
        entry.range = row.substr(rangeAt + 8, rangeEnd - rangeAt - 8);
        // nginx logs "-" for an empty variable, here a request without a Range header.
        if (entry.range == "-")
            entry.range.clear();
        entry.bytes = std::stoll(row.substr(rangeEnd + 8, protoAt - rangeEnd - 8));
        entry.protocol = row.substr(protoAt + 7);
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace vh::test
