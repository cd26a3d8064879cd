// A deliberately misbehaving HTTP/1.1 server on loopback for the failures nginx cannot
// produce: error statuses per attempt, bodies that are not JSON, short bodies, wrong bytes,
// replies longer than the range asked for, replies that ignore the range or answer another
// one, stalls, endless bodies, redirects, connections reset, and bytes that are no HTTP at
// all. Every request is recorded.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace vh::test {

struct FaultReply {
    enum class Kind {
        Serve,       // the file's bytes for the requested range (206), or all of it (200)
        Status,      // `status` with `body`
        ShortBody,   // the requested range, but the connection closes after `count` bytes
        Overlong,    // 206 for the requested range followed by `count` extra bytes
        WholeFile,   // 200 with the whole file, whatever range was asked for
        WrongBytes,  // the requested range with every byte inverted
        Stall,       // headers and `count` bytes of the range, then nothing until released
        Endless,     // 200 with a chunked body that never ends: the client has to hang up
        HoldOpen,    // the whole range, then the reply stays open (one byte more promised)
        Redirect,    // `status` with a Location header of `body`
        OtherRange,  // 206 with the bytes `count` further on, under their own Content-Range
        OtherTotal,  // 206 for the requested range, but the Content-Range names `count` as
                     // the file's size (another version of the file)
        Reset,       // no reply: the connection is reset (RST) once the request is read
        ResetAfter,  // the headers and `count` bytes of the reply, then the connection is reset
        Garbage,     // `body` written raw in place of an HTTP reply, then the connection closes
        Hold,        // nothing until ReleaseHolds() or `count` ms passed, then 200 with `body`;
                     // the server watches whether the client hangs up meanwhile (Holds())
    };
    Kind kind = Kind::Serve;
    int status = 200;
    std::string body;
    int64_t count = 0;

    static FaultReply Serve() { return {}; }
    static FaultReply Status(int status, std::string body = "") {
        return {Kind::Status, status, std::move(body), 0};
    }
    static FaultReply ShortBody(int64_t bytes) { return {Kind::ShortBody, 206, "", bytes}; }
    static FaultReply Overlong(int64_t extra) { return {Kind::Overlong, 206, "", extra}; }
    static FaultReply WholeFile() { return {Kind::WholeFile, 200, "", 0}; }
    static FaultReply WrongBytes() { return {Kind::WrongBytes, 206, "", 0}; }
    static FaultReply Stall(int64_t bytes = 0) { return {Kind::Stall, 206, "", bytes}; }
    static FaultReply Endless() { return {Kind::Endless, 200, "", 0}; }
    static FaultReply HoldOpen() { return {Kind::HoldOpen, 206, "", 0}; }
    static FaultReply Redirect(std::string location, int status = 302) {
        return {Kind::Redirect, status, std::move(location), 0};
    }
    static FaultReply OtherRange(int64_t shift) { return {Kind::OtherRange, 206, "", shift}; }
    static FaultReply OtherTotal(int64_t total) { return {Kind::OtherTotal, 206, "", total}; }
    static FaultReply Reset() { return {Kind::Reset, 0, "", 0}; }
    static FaultReply ResetAfter(int64_t bytes) { return {Kind::ResetAfter, 206, "", bytes}; }
    static FaultReply Garbage(std::string bytes) { return {Kind::Garbage, 0, std::move(bytes), 0}; }
    static FaultReply Hold(int64_t atMostMs, std::string body = "{}") {
        return {Kind::Hold, 200, std::move(body), atMostMs};
    }
};

// What became of a request held by FaultReply::Hold, in the order the requests arrived.
struct HeldRequest {
    enum class Fate {
        Waiting,     // held, and its client still waits for the reply
        ClientGone,  // the client hung up while it was held
        Answered,    // released or timed out, and the reply went out
    };
    std::string path;
    Fate fate = Fate::Waiting;
};

// For the tests' failure messages.
inline void PrintTo(HeldRequest::Fate fate, std::ostream* out) {
    *out << (fate == HeldRequest::Fate::Waiting      ? "Waiting"
             : fate == HeldRequest::Fate::ClientGone ? "ClientGone"
                                                     : "Answered");
}

struct RecordedRequest {
    std::string method;
    std::string path;
    std::string query;  // the raw query string
    std::string range;  // the Range header
    std::string contentType;
    std::string body;
};

class FaultServer {
  public:
    FaultServer();
    ~FaultServer();
    FaultServer(const FaultServer&) = delete;
    FaultServer& operator=(const FaultServer&) = delete;

    bool ok() const { return port_ > 0; }
    std::string Url() const;  // "http://127.0.0.1:<port>/"

    // Content for a path ("/a/file.bin"). Requests without a scripted reply get Serve, and a
    // path without content gets 404.
    void SetFile(const std::string& path, std::string content);
    // Replies for the next requests to `path`, one per request, in order.
    void Script(const std::string& path, std::vector<FaultReply> replies);
    // Replies for the next requests to `path` whose Range header starts with `rangeStart`
    // ("bytes=0-"): ranges run side by side, so only this ties a reply to one of them.
    void ScriptRange(const std::string& path, const std::string& rangeStart,
                     std::vector<FaultReply> replies);
    // Ends every stall: the stalled replies finish with a closed connection.
    void ReleaseStalls();
    // The reply for requests that have no scripted one (Serve unless set).
    void SetDefaultReply(FaultReply reply);
    // Ends every hold, present and future: the held requests get their replies.
    void ReleaseHolds();
    std::vector<HeldRequest> Holds() const;

    std::vector<RecordedRequest> Requests() const;
    std::vector<RecordedRequest> RequestsFor(const std::string& path) const;

  private:
    struct State;
    std::shared_ptr<State> state_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    std::atomic<bool> listening_{true};
    int port_ = 0;
};

}  // namespace vh::test
