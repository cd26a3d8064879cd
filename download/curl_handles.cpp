/*
 * Out-of-line parts of the libcurl helpers: one-time global set-up behind std::call_once, the
 * first-refusal bookkeeping of EasyOptions, and the multi-handle option setter.
 */
#include "download/curl_handles.h"

#include <mutex>

namespace vh::download {

void EnsureCurlInitialized() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string EasyOptions::Failure() const {
    if (Ok())
        return "";
    return "option " + std::to_string(static_cast<int>(failedOption_)) +
           " refused: " + curl_easy_strerror(failure_);
}

void EasyOptions::Keep(CURLoption option, CURLcode result) {
    // Only the first refusal is kept, so Failure names the earliest refused option.
    if (result != CURLE_OK && failure_ == CURLE_OK) {
        failure_ = result;
        failedOption_ = option;
    }
}

bool SetMultiOption(CURLM* handle, CURLMoption option, long value) {
    return curl_multi_setopt(handle, option, value) == CURLM_OK;
}

}  // namespace vh::download
