// An nginx instance on free loopback ports for one test, configured like a content server
// (scripts/nginx/render.sh): HTTP/1.1 on one port, HTTPS with HTTP/2 and a throwaway CA on the
// other, and an access log that records each request's Range header. Stopped when destroyed.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace vh::test {

struct AccessLogEntry {
    std::string method;
    std::string uri;
    int status = 0;
    std::string range;  // the request's Range header, empty when it had none
    int64_t bytes = 0;  // body bytes sent
    std::string protocol;
};

class NginxServer {
  public:
    // Serves `root`; `gateFile` (optional) answers /get/urls.
    explicit NginxServer(const std::string& root, const std::string& gateFile = "");
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    // False when nginx could not be started; `error` says why.
    bool ok() const { return pid_ > 0; }
    const std::string& error() const { return error_; }

    std::string HttpUrl() const;   // "http://127.0.0.1:<port>/"
    std::string HttpsUrl() const;  // "https://127.0.0.1:<port>/"
    std::string CaPath() const;    // the CA clients must trust for HttpsUrl
    // Requests logged so far, in order.
    std::vector<AccessLogEntry> AccessLog() const;

  private:
    bool Start(const std::string& root, const std::string& gateFile);
    void Stop();

    TempDir prefix_;
    pid_t pid_ = -1;
    int httpPort_ = 0;
    int httpsPort_ = 0;
    std::string error_;
};

// A port on 127.0.0.1 that nothing listens on at the moment of the call.
int FreeLoopbackPort();

}  // namespace vh::test
