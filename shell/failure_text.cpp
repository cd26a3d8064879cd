/*
 * Turns a RunFailure taken from the flow's error state into one "What failed: " sentence for the
 * headless log. ExplainRunFailure chooses the wording by category and falls back to message plus
 * detail where a category has nothing specific. For download HTTP errors it splits the engine's
 * comma-separated reason into code, status and library text through TransferReasonInWords.
 */
#include "shell/failure_text.h"

#include <charconv>

#include "download/results.h"

namespace vh::app {
namespace {

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}

// The engine's "<transfer code>,<HTTP status>[,<transfer library's text>]" in words.
std::string TransferReasonInWords(const std::string& reason) {
    // Without a comma the reason is not in the engine's form and is returned unchanged.
    const size_t first = reason.find(',');
    if (first == std::string::npos)
        return reason;
    const size_t second = reason.find(',', first + 1);
    const std::string codeText = reason.substr(0, first);
    const std::string statusText = reason.substr(
        first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    const std::string library = second == std::string::npos ? "" : reason.substr(second + 1);
    // from_chars leaves a value at 0 when its text has no leading digits, so unparsable parts
    // count as zero.
    long code = 0, status = 0;
    std::from_chars(codeText.data(), codeText.data() + codeText.size(), code);
    std::from_chars(statusText.data(), statusText.data() + statusText.size(), status);
    // A status of 300 or more is the whole reason, whatever the code. For example, "0,404" becomes
    // "the server answered HTTP 404".
    if (status >= 300)
        return "the server answered HTTP " + statusText;
    std::string words = "the transfer failed (error " + codeText;
    if (!library.empty())
        words += ": " + library;
    words += ")";
    // A zero code with a nonzero status below 300, such as "0,200", means the server answered
    // without sending the file, and this replaces the transfer-failed wording.
    if (code == 0 && status != 0)
        words = "the server answered HTTP " + statusText + ", not the file";
    return words;
}

}  // namespace

std::string ExplainRunFailure(const RunFailure& f) {
    using flow::ErrorCategory;
    const std::string prefix = "What failed: ";
    // The fallback text is empty when there is no message, so categories that use it add nothing.
    // The detail is shown in parentheses only when it is present.
    const std::string generic =
        f.message.empty() ? ""
                          : prefix + f.message + (f.detail.empty() ? "" : " (" + f.detail + ")");
    switch (f.category) {
        case ErrorCategory::Request: {
            std::string why =
                StartsWith(f.message, "Request Failed:") ? f.message.substr(15) : f.message;
            const bool status =
                !why.empty() && why.find_first_not_of("0123456789") == std::string::npos;
            if (status)
                why = "the server answered HTTP " + why;
            return prefix + "the request to " +
                   (f.transferAddress.empty() ? f.detail : f.transferAddress) +
                   (why.empty() ? "" : ": " + why);
        }
        case ErrorCategory::Manifest:
            if (StartsWith(f.message, "Load Failed:")) {
                // The 12 characters skipped are "Load Failed:".
                return prefix + "the manifest the content server sent could not be read (" +
                       f.message.substr(12) + ")";
            }
            return generic;
        case ErrorCategory::Apply:
            // The detail is appended with no separator because it is the list of failed files.
            return prefix + "these files could not be put into the folder:" + f.detail;
        case ErrorCategory::Download: {
            // A digest mismatch is reported without an address because the file did arrive.
            if (f.code == download::CodeOf(download::FileResult::Md5Mismatch)) {
                return prefix + "\"" + f.detail +
                       "\" arrived, but its content does not match the manifest's MD5";
            }
            std::string text = prefix + "downloading \"" + f.detail + "\"";
            if (!f.transferAddress.empty())
                text += " from " + f.transferAddress;
            if (f.code == download::CodeOf(download::FileResult::HttpError))
                return text + ": " + TransferReasonInWords(f.message);
            return text + (f.message.empty() ? "" : ": " + f.message);
        }
        case ErrorCategory::Write:
            return prefix + "the launcher could not write " + f.detail;
        case ErrorCategory::DiskSpace:
            return prefix + "the disk is too full. " + f.detail +
                   ". Free some space (or choose another folder) and run again: nothing is lost, "
                   "the next run goes on where this one stopped";
        case ErrorCategory::GateAnswer:
        case ErrorCategory::None:
            return generic;
    }
    return generic;
}

}  // namespace vh::app
