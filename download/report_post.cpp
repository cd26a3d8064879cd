#include "download/report_post.h"

#include "download/curl_handles.h"

namespace vh::download {

namespace {

// How often a send looks at its abandon flag while the endpoint sends nothing: libcurl's own
// progress callback may be a second apart then, too long for an exit that waits for it.
constexpr int kAbandonCheckMs = 20;

size_t DiscardReply(char*, size_t size, size_t count, void*) {
    return size * count;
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
    EasyOptions options(h);
    options.Set(CURLOPT_HTTPHEADER, headers.get()).Set(CURLOPT_HEADER, 0L);
    std::string requestUrl = url;
    if (asQuery) {
        requestUrl += "?" + body;
        options.Set(CURLOPT_HTTPGET, 1L);
    } else {
        options.Set(CURLOPT_POST, 1L).Set(CURLOPT_POSTFIELDS, body.c_str());
    }
    options.Set(CURLOPT_URL, requestUrl.c_str());
    // A handle libcurl refused any option for is not sent: it might trust more than configured.
    const bool trusted = tls_->Apply(h);
    options.Set(CURLOPT_VERBOSE, 0L)
        .Set(CURLOPT_WRITEFUNCTION, &DiscardReply)
        .Set(CURLOPT_NOSIGNAL, 1L)
        .Set(CURLOPT_CONNECTTIMEOUT, timeoutSeconds)
        .Set(CURLOPT_TIMEOUT, timeoutSeconds);
    if (!trusted || !options.Ok())
        return false;
    // On a multi handle of its own, so that the wait for the endpoint can be cut short.
    CurlMulti multi(curl_multi_init());
    if (!multi || curl_multi_add_handle(multi.get(), h) != CURLM_OK)
        return false;
    int running = 1;
    while (!abandon && curl_multi_perform(multi.get(), &running) == CURLM_OK && running > 0)
        curl_multi_poll(multi.get(), nullptr, 0, kAbandonCheckMs, nullptr);
    CURLcode result = CURLE_ABORTED_BY_CALLBACK;
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
        if (message->msg == CURLMSG_DONE)
            result = message->data.result;
    }
    curl_multi_remove_handle(multi.get(), h);
    return result == CURLE_OK;
}

}  // namespace vh::download
