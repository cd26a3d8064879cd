// Owning wrappers for libcurl objects, option setting that notices a refused option, the
// one-time library set-up, and the certificates the engine trusts on top of the system store.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>
#include <vector>

namespace vh::download {

struct CurlEasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct CurlMultiDeleter {
    void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
struct CurlListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlMulti = std::unique_ptr<CURLM, CurlMultiDeleter>;
using CurlList = std::unique_ptr<curl_slist, CurlListDeleter>;

// curl_global_init, once per process.
void EnsureCurlInitialized();

// Sets options on one handle and keeps the first one libcurl refused (an option the library
// was built without, a value out of range), so that a list of options is checked once at its
// end instead of one by one.
class EasyOptions {
  public:
    explicit EasyOptions(CURL* handle) : handle_(handle) {}
    template <typename Value>
    EasyOptions& Set(CURLoption option, Value value) {
        Keep(option, curl_easy_setopt(handle_, option, value));
        return *this;
    }
    bool Ok() const { return failure_ == CURLE_OK; }
    // "option N refused: <libcurl's text>", empty while every option was taken.
    std::string Failure() const;

  private:
    void Keep(CURLoption option, CURLcode result);
    CURL* handle_;
    CURLcode failure_ = CURLE_OK;
    CURLoption failedOption_ = CURLOPT_LASTENTRY;
};

// The same for a multi handle.
bool SetMultiOption(CURLM* handle, CURLMoption option, long value);

// Peer and host verification for every TLS transfer: the system store, plus the certificates
// of an extra PEM file when one is configured (a private CA, or a test CA). With OpenSSL the
// store is read once, on the first TLS connection, and shared by every connection after it.
// With Windows' own TLS (Schannel) the system store is the default, and libcurl verifies
// against the PEM file alone when one is configured.
class TlsTrust {
  public:
    TlsTrust();
    ~TlsTrust();
    TlsTrust(const TlsTrust&) = delete;
    TlsTrust& operator=(const TlsTrust&) = delete;

    // A certificate file is a few kilobytes; a bundle of every public CA is under 1 MiB.
    static constexpr int64_t kMaxCertificateFileBytes = int64_t{4} << 20;

    // Reads the certificates; an empty path means none. False when the file is not a regular
    // file of at most kMaxCertificateFileBytes, cannot be read or holds no certificate (the
    // system store is still used); `problem` then says why.
    bool LoadExtraCertificates(const std::string& pemFile, std::string* problem = nullptr);
    // Turns verification on for the handle and gives its TLS connections the trusted
    // certificates; allows only http and https, for the request and for every redirect (every
    // handle of the engine passes here). False when libcurl refused any of it: the handle must
    // not be used, since it might trust less or more than configured.
    [[nodiscard]] bool Apply(CURL* handle) const;

  private:
    struct Certificates;
    std::unique_ptr<Certificates> certificates_;
};

}  // namespace vh::download
