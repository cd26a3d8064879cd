/*
 * Runs an httplib server on a loopback port in its own thread, with one handler for every GET and
 * POST. The handler records the request, picks a FaultReply and carries it out. The test thread
 * sets files and replies through methods that lock the shared State, and the handler reads them
 * under the same lock. Faults that httplib cannot express are made by taking the socket out from
 * under it. Stalls and holds park handler threads on the condition variable until they are
 * released or, for holds, until time runs out.
 */
#include "tests/support/fault_server.h"

#include <dirent.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <deque>

namespace vh::test {

// Shared by the test thread and the handler threads; its data fields are touched only with mutex
// held, and released wakes stalled and held handlers.
struct FaultServer::State {
    std::mutex mutex;
    std::condition_variable released;
    // Both flags only ever turn true, so once released, every later stall or hold also ends at
    // once.
    bool stallsReleased = false;
    bool holdsReleased = false;
    FaultReply defaultReply;
    std::vector<HeldRequest> holds;
    std::map<std::string, std::shared_ptr<const std::string>> files;
    std::map<std::string, std::deque<FaultReply>> scripts;
    // (path, start of the Range header) -> replies for requests of that range only.
    std::map<std::pair<std::string, std::string>, std::deque<FaultReply>> rangeScripts;
    std::vector<RecordedRequest> requests;
};

namespace {

// "bytes=B-E" or "bytes=B-" against a file of `size` bytes; false when there is no range.
bool ParseRange(const std::string& header, int64_t size, int64_t& begin, int64_t& end) {
    if (header.rfind("bytes=", 0) != 0)
        return false;
    const std::string spec = header.substr(6);
    const size_t dash = spec.find('-');
    // A dash in first place, as in the suffix form "bytes=-500", counts as no range.
    if (dash == std::string::npos || dash == 0)
        return false;
    begin = std::stoll(spec.substr(0, dash));
    // An open end means the last byte. With size 1000, "bytes=100-" gives 100..999 and
    // "bytes=0-5000" is cut to 0..999.
    end = dash + 1 < spec.size() ? std::stoll(spec.substr(dash + 1)) : size - 1;
    end = std::min(end, size - 1);
    return true;
}

std::string ContentRange(int64_t begin, int64_t end, int64_t size) {
    return "bytes " + std::to_string(begin) + "-" + std::to_string(end) + "/" +
           std::to_string(size);
}

// The server's end of the connection that carries `request`: the socket whose own port is the
// server's and whose peer port is the client's.
int ConnectionOf(const httplib::Request& request) {
    // Walks every open descriptor of the process and keeps the first one whose local and peer
    // ports match those httplib reports for the request.
    DIR* fds = ::opendir("/proc/self/fd");
    if (fds == nullptr)
        return -1;
    int found = -1;
    while (dirent* entry = ::readdir(fds)) {
        const int fd = std::atoi(entry->d_name);
        sockaddr_in own{}, peer{};
        socklen_t ownLength = sizeof own, peerLength = sizeof peer;
        // The . and .. entries and the directory stream's own descriptor are skipped. Anything
        // that is not an IPv4 socket fails getsockname or the family check.
        if (entry->d_name[0] == '.' || fd == ::dirfd(fds) ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&own), &ownLength) != 0 ||
            own.sin_family != AF_INET || ntohs(own.sin_port) != request.local_port ||
            ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0 ||
            ntohs(peer.sin_port) != request.remote_port) {
            continue;
        }
        found = fd;
        break;
    }
    ::closedir(fds);
    return found;
}

// Takes the connection of `request` away from httplib, which goes on with a socket whose peer
// is gone (its reply fails, and SIGPIPE is ignored by httplib). -1 when it cannot be found.
int TakeConnection(const httplib::Request& request) {
    const int fd = ConnectionOf(request);
    int pair[2];
    if (fd < 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return -1;
    // The duplicate keeps the real connection open for the caller. dup2 then puts one end of a
    // fresh socket pair under httplib's descriptor number, so httplib goes on with a socket whose
    // other end is closed below.
    const int own = ::dup(fd);
    if (own < 0 || ::dup2(pair[0], fd) < 0) {
        ::close(pair[0]);
        ::close(pair[1]);
        if (own >= 0)
            ::close(own);
        return -1;
    }
    ::close(pair[0]);
    ::close(pair[1]);
    // The caller owns this descriptor and has to close it.
    return own;
}

void SendAll(int fd, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE. On an error or a zero-byte send,
        // the rest is dropped.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += static_cast<size_t>(n);
    }
}

// True when the peer of the connection has closed its end (or the connection broke).
bool PeerHungUp(int fd) {
    pollfd entry{fd, POLLIN | POLLRDHUP, 0};
    // A zero timeout only samples the state and never blocks.
    if (::poll(&entry, 1, 0) <= 0)
        return false;
    if ((entry.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0)
        return true;
    char byte;
    // Readable with nothing to read means end of stream. Request bytes still waiting leave the
    // answer false.
    return ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

// Closing with a zero linger time sends a reset instead of the orderly end of the stream.
void ResetConnection(int fd) {
    linger abort{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::close(fd);
}

}  // namespace

FaultServer::FaultServer()
    : state_(std::make_shared<State>()), server_(std::make_unique<httplib::Server>()) {
    auto state = state_;
    auto handler = [state](const httplib::Request& request, httplib::Response& response) {
        RecordedRequest record{request.method,
                               request.path,
                               "",
                               request.get_header_value("Range"),
                               request.get_header_value("Content-Type"),
                               request.body};
        // The query is taken raw from the request target rather than from parsed parameters.
        const size_t question = request.target.find('?');
        if (question != std::string::npos)
            record.query = request.target.substr(question + 1);
        // The replies here decide their own ranges; httplib must not cut the bodies again.
        const_cast<httplib::Request&>(request).ranges.clear();

        std::shared_ptr<const std::string> file;
        FaultReply reply;
        {
            std::lock_guard lock(state->mutex);
            // The default reply is the fallback, and a range script wins over a path script. Each
            // scripted reply is used once, popped from the front of its queue.
            reply = state->defaultReply;
            state->requests.push_back(record);
            bool scripted = false;
            // Keys are tried in map order, and the first with replies left whose range start
            // begins the Range header wins. For example, ScriptRange("/f", "bytes=0-", ...)
            // matches "bytes=0-99" but not "bytes=100-199".
            for (auto& [key, replies] : state->rangeScripts) {
                if (key.first == request.path && !replies.empty() &&
                    record.range.rfind(key.second, 0) == 0) {
                    reply = replies.front();
                    replies.pop_front();
                    scripted = true;
                    break;
                }
            }
            auto script = state->scripts.find(request.path);
            if (!scripted && script != state->scripts.end() && !script->second.empty()) {
                reply = script->second.front();
                script->second.pop_front();
            }
            auto found = state->files.find(request.path);
            if (found != state->files.end())
                file = found->second;
        }
        if (reply.kind == FaultReply::Kind::Hold) {
            const int connection = ConnectionOf(request);  // watched, not taken
            const auto until =
                std::chrono::steady_clock::now() + std::chrono::milliseconds(reply.count);
            std::unique_lock lock(state->mutex);
            // An index rather than a reference, because other handlers may push_back and move the
            // vector's storage meanwhile.
            const size_t index = state->holds.size();
            state->holds.push_back({request.path, HeldRequest::Fate::Waiting});
            // Waking every 10 ms lets the loop check the deadline (count milliseconds) and a
            // client hangup, which no notify reports.
            while (!state->holdsReleased && std::chrono::steady_clock::now() < until) {
                state->released.wait_for(lock, std::chrono::milliseconds(10));
                if (connection >= 0 && PeerHungUp(connection)) {
                    state->holds[index].fate = HeldRequest::Fate::ClientGone;
                    return;
                }
            }
            state->holds[index].fate = HeldRequest::Fate::Answered;
            response.status = reply.status;
            response.set_content(reply.body, "application/json");
            return;
        }
        if (reply.kind == FaultReply::Kind::Endless) {
            // The provider returns the write's result, so the body ends only when a write fails.
            // It sends "{\"a\":" first, then 64 KiB blocks of spaces.
            response.status = 200;
            response.set_chunked_content_provider(
                "application/json",
                [block = std::string(65536, ' ')](size_t offset, httplib::DataSink& sink) {
                    // A JSON text that would be valid if it ever ended.
                    return offset == 0 ? sink.write("{\"a\":", 5)
                                       : sink.write(block.data(), block.size());
                });
            return;
        }
        if (reply.kind == FaultReply::Kind::Status) {
            response.status = reply.status;
            response.set_content(reply.body, "application/json");
            return;
        }
        if (reply.kind == FaultReply::Kind::Redirect) {
            response.status = reply.status;
            response.set_header("Location", reply.body);
            return;
        }
        // Both kinds take the socket away from httplib, so what goes on the wire bypasses it.
        if (reply.kind == FaultReply::Kind::Reset || reply.kind == FaultReply::Kind::Garbage) {
            const int connection = TakeConnection(request);
            if (connection < 0) {
                response.status = 599;  // the test sees that the fault did not happen
                return;
            }
            if (reply.kind == FaultReply::Kind::Garbage) {
                SendAll(connection, reply.body);
                ::close(connection);
            } else {
                ResetConnection(connection);
            }
            return;
        }
        // A path with no SetFile content gets 404 for every kind below, the body faults included.
        if (!file) {
            response.status = 404;
            return;
        }
        const std::string& content = *file;
        const int64_t size = static_cast<int64_t>(content.size());
        // Without a usable range, begin..end covers the whole file.
        int64_t begin = 0, end = size - 1;
        // WholeFile skips the range parse, so it answers 200 with everything.
        const bool ranged =
            reply.kind != FaultReply::Kind::WholeFile && ParseRange(record.range, size, begin, end);
        if (ranged && reply.kind == FaultReply::Kind::OtherRange) {
            // With size 1000, "bytes=100-199" and count 50 serve 150..249; both ends are clamped
            // to the last byte.
            begin = std::min(begin + reply.count, size - 1);
            end = std::min(end + reply.count, size - 1);
        }
        std::string part =
            content.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin + 1));
        response.status = ranged ? 206 : 200;
        if (ranged) {
            response.set_header(
                "Content-Range",
                ContentRange(begin, end,
                             reply.kind == FaultReply::Kind::OtherTotal ? reply.count : size));
        }
        if (reply.kind == FaultReply::Kind::ResetAfter) {
            const int connection = TakeConnection(request);
            if (connection < 0) {
                response.status = 599;
                return;
            }
            // The headers are written by hand with the full Content-Length, but only count bytes
            // of the body follow before the reset. httplib's own response goes to the dead socket
            // pair.
            SendAll(connection, (ranged ? "HTTP/1.1 206 Partial Content\r\nContent-Range: " +
                                              ContentRange(begin, end, size) + "\r\n"
                                        : std::string("HTTP/1.1 200 OK\r\n")) +
                                    "Content-Length: " + std::to_string(part.size()) + "\r\n\r\n" +
                                    part.substr(0, static_cast<size_t>(std::min<int64_t>(
                                                       reply.count, part.size()))));
            ResetConnection(connection);
            return;
        }
        switch (reply.kind) {
            case FaultReply::Kind::Overlong:
                // The status and Content-Range stay those of the requested range while the body
                // grows by count bytes of 'x'.
                part += std::string(static_cast<size_t>(reply.count), 'x');
                break;
            case FaultReply::Kind::WrongBytes:
                for (char& c : part)
                    c = static_cast<char>(~c);
                break;
            case FaultReply::Kind::ShortBody:
            case FaultReply::Kind::Stall:
            case FaultReply::Kind::HoldOpen: {
                const bool holdOpen = reply.kind == FaultReply::Kind::HoldOpen;
                // HoldOpen sends the whole part but declares one byte more, so the client waits
                // for a byte that never comes.
                const size_t sent =
                    holdOpen ? part.size()
                             : static_cast<size_t>(std::min<int64_t>(reply.count, part.size()));
                const bool stall = reply.kind != FaultReply::Kind::ShortBody;
                response.set_content_provider(
                    part.size() + (holdOpen ? 1 : 0), "application/octet-stream",
                    [state, part, sent, stall](size_t, size_t, httplib::DataSink& sink) {
                        if (sent > 0)
                            sink.write(part.data(), sent);
                        if (stall) {
                            std::unique_lock lock(state->mutex);
                            // The predicate makes a release that came before the wait, or a
                            // spurious wakeup, come out right.
                            state->released.wait(lock, [&] { return state->stallsReleased; });
                        }
                        return false;  // closes the connection before the promised length
                    });
                return;
            }
            default:
                break;
        }
        // Serve, WholeFile, OtherRange, OtherTotal, Overlong and WrongBytes end here.
        response.set_content(part, "application/octet-stream");
    };
    server_->Get(R"(/.*)", handler);
    server_->Post(R"(/.*)", handler);
    // One request per connection: shutting down never waits for an idle keep-alive client.
    server_->set_keep_alive_max_count(1);
    // A value of 0 or less means binding failed. ok() then reports false and no thread starts.
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0)
        return;
    thread_ = std::thread([this] {
        server_->listen_after_bind();
        // Cleared when listen_after_bind returns, which tells the destructor the accept loop is
        // over.
        listening_ = false;
    });
}

FaultServer::~FaultServer() {
    // Released first so that no handler thread stays blocked in a stall or a hold while the server
    // stops.
    ReleaseStalls();
    ReleaseHolds();
    if (!thread_.joinable())
        return;
    // httplib ignores stop() until its accept loop has started, so ask until the loop is over.
    while (listening_) {
        server_->stop();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    thread_.join();
}

std::string FaultServer::Url() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

void FaultServer::SetFile(const std::string& path, std::string content) {
    std::lock_guard lock(state_->mutex);
    state_->files[path] = std::make_shared<const std::string>(std::move(content));
}

void FaultServer::Script(const std::string& path, std::vector<FaultReply> replies) {
    std::lock_guard lock(state_->mutex);
    // Replaces any replies still queued for the path.
    state_->scripts[path] = std::deque<FaultReply>(replies.begin(), replies.end());
}

void FaultServer::ScriptRange(const std::string& path, const std::string& rangeStart,
                              std::vector<FaultReply> replies) {
    std::lock_guard lock(state_->mutex);
    state_->rangeScripts[{path, rangeStart}] =
        std::deque<FaultReply>(replies.begin(), replies.end());
}

void FaultServer::ReleaseStalls() {
    {
        std::lock_guard lock(state_->mutex);
        // Set under the lock so a handler that has just checked the flag cannot miss the notify.
        state_->stallsReleased = true;
    }
    state_->released.notify_all();
}

void FaultServer::SetDefaultReply(FaultReply reply) {
    std::lock_guard lock(state_->mutex);
    state_->defaultReply = std::move(reply);
}

void FaultServer::ReleaseHolds() {
    {
        std::lock_guard lock(state_->mutex);
        state_->holdsReleased = true;
    }
    state_->released.notify_all();
}

std::vector<HeldRequest> FaultServer::Holds() const {
    std::lock_guard lock(state_->mutex);
    return state_->holds;
}

std::vector<RecordedRequest> FaultServer::Requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->requests;
}

std::vector<RecordedRequest> FaultServer::RequestsFor(const std::string& path) const {
    std::vector<RecordedRequest> matching;
    // Filters a copy taken under the lock, so the result is a snapshot.
    for (auto& request : Requests()) {
        if (request.path == path)
            matching.push_back(std::move(request));
    }
    return matching;
}

}  // namespace vh::test
