#include "download/report_post.h"

#include "download/curl_handles.h"

namespace vh::download {

namespace {

size_t DiscardReply(char*, size_t size, size_t count, void*) {
    return size * count;
}

int AbortWhenAbandoned(void* abandon, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::atomic<bool>*>(abandon)->load() ? 1 : 0;
}

}  // namespace

ReportPost::ReportPost() : tls_(std::make_unique<TlsTrust>()) {
    EnsureCurlInitialized();
}

ReportPost::~ReportPost() = default;

bool ReportPost::TrustExtraCertificates(const std::string& pemFile) {
    return tls_->LoadExtraCertificates(pemFile);
}

bool ReportPost::Send(const std::string& body, const std::string& url, bool asQuery,
                      long timeoutSeconds, const std::atomic<bool>& abandon) const {
    if (url.empty() || abandon)
        return false;
    CurlEasy handle(curl_easy_init());
    CURL* h = handle.get();
    CurlList headers(curl_slist_append(nullptr, "Content-Type:application/json; charset=UTF-8"));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_HEADER, 0L);
    std::string requestUrl = url;
    if (asQuery) {
        requestUrl += "?" + body;
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
    }
    curl_easy_setopt(h, CURLOPT_URL, requestUrl.c_str());
    tls_->Apply(h);
    curl_easy_setopt(h, CURLOPT_VERBOSE, 0L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &DiscardReply);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &AbortWhenAbandoned);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(&abandon));
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, timeoutSeconds);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, timeoutSeconds);
    return curl_easy_perform(h) == CURLE_OK;
}

}  // namespace vh::download
