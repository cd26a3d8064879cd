// One usage report as an HTTP request: a blocking send with a bound, over the same TLS trust
// rules as every other request of the launcher. Whoever queues and paces the reports
// (telemetry/) decides when; this only speaks HTTP.
#pragma once

#include <atomic>
#include <memory>
#include <string>

namespace vh::download {

class TlsTrust;

class ReportPost {
  public:
    ReportPost();
    ~ReportPost();
    ReportPost(const ReportPost&) = delete;
    ReportPost& operator=(const ReportPost&) = delete;

    // PEM certificates trusted besides the system store; an empty path means none. False when
    // the file cannot be read (the system store is still used).
    bool TrustExtraCertificates(const std::string& pemFile);

    // Sends `body` to `url` and waits at most `timeoutSeconds`, or until `abandon` turns true:
    // a POST of the JSON body, or, with `asQuery`, a GET of the URL with "?" and the body. The
    // reply is not read. True when the endpoint answered at all, whatever the status. Any
    // thread, also several at once.
    bool Send(const std::string& body, const std::string& url, bool asQuery, long timeoutSeconds,
              const std::atomic<bool>& abandon) const;

  private:
    std::unique_ptr<TlsTrust> tls_;
};

}  // namespace vh::download
