// Construction, set-up and the blocking requests of the engine.
#include "download/download_manager.h"

#include "download/download_task.h"
#include "download/results.h"
#include "download/text.h"
#include "platform/files.h"
#include "util/file_io.h"
#include "util/json.h"
#include "util/path.h"

namespace vh::download {

namespace {

// Sent as the User-Agent of every blocking request.
constexpr char kUserAgent[] = "libcurl-agent/1.0";

// One instance serves as both the write and the progress userdata; it points at DownloadMemory's
// local buffer and at running_, so it is used only during curl_easy_perform.
struct MemoryReceiver {
    std::string* buffer;
    const std::atomic<bool>* running;
};

size_t AppendToBuffer(char* data, size_t size, size_t count, void* userdata) {
    auto* receiver = static_cast<MemoryReceiver*>(userdata);
    const size_t bytes = size * count;
    // Returning 0 once shutdown began makes libcurl end the transfer with a write error.
    if (!*receiver->running)
        return 0;
    // Taking less than offered ends the transfer with a write error.
    if (receiver->buffer->size() + bytes > static_cast<size_t>(DownloadManager::kMaxMemoryReply))
        return 0;
    receiver->buffer->append(data, bytes);
    return bytes;
}

// Ends a blocking request soon after shutdown began, even while the server sends nothing.
int AbortWhenStopped(void* userdata, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // A nonzero return ends the transfer; libcurl calls this periodically even when no data
    // arrives, since CURLOPT_NOPROGRESS is set to 0.
    return *static_cast<MemoryReceiver*>(userdata)->running ? 0 : 1;
}

}  // namespace

// An empty list, not a null pointer, so a DownloadMemory before SetActiveUrls reports NoAddress.
DownloadManager::DownloadManager()
    : activeUrls_(std::make_shared<const std::vector<std::string>>()) {
    EnsureCurlInitialized();
}

// running_ goes false first so callbacks stop taking data; Reset cancels tasks while the multi
// handle still exists, and the idle easy handles are freed before it.
DownloadManager::~DownloadManager() {
    running_ = false;
    Reset(0);
    idleHandles_.clear();
    multi_.reset();
}

bool DownloadManager::Initialize(DownloadHost& host, const DownloadSettings& settings) {
    host_ = &host;
    // An empty list in the settings falls back to DefaultGateUrls.
    gateUrls_ = settings.gateUrls.empty() ? DefaultGateUrls() : settings.gateUrls;
    multi_.reset(curl_multi_init());
    // Without multiplexing every range opens a connection of its own; slower, but it works.
    if (!SetMultiOption(multi_.get(), CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX))
        AppendTrace("multiplexing refused\n");
    totalBytes_ = 0;
    doneBytes_ = 0;
    running_ = true;
    paused_ = false;
    retryLimit_ = 3;
    stallSeconds_ = settings.stallSeconds;
    tick_ = 0;
    {
        // Mode and limits are set under taskLock_ because the UI thread changes them;
        // limitChanged_ makes the next Pump put them in force.
        std::lock_guard lock(taskLock_);
        mode_ = 0;
        limits_[0] = host.ReadSpeedLimit(0);
        limits_[1] = host.ReadSpeedLimit(1);
        limitChanged_ = true;
    }
    caFileProblem_.clear();
    // A failure here does not stop set-up; the reason stays in caFileProblem_ for CaFileProblem.
    bool trusted = tls_.LoadExtraCertificates(settings.caFile, &caFileProblem_);
    idleHandles_.clear();
    PrepareHandles();
    const std::string saveFolder = util::NormalizePath(host.SaveFolder(), true);
    if (!platform::IsDirectoryPath(saveFolder))
        util::MakeDirectories(saveFolder);
    traceLogPath_ = saveFolder + "dltrace.log";
    // Empties the trace log on each Initialize.
    platform::File::CreateForWrite(traceLogPath_);
    if (!trusted)
        AppendTrace("ca file unreadable:" + settings.caFile + ": " + caFileProblem_ + "\n");
    return trusted;
}

void DownloadManager::SetActiveUrls(std::vector<std::string> urls) {
    // A new shared list replaces the old one instead of changing it, so a DownloadMemory that
    // copied the pointer keeps walking its own list.
    activeUrls_ = std::make_shared<const std::vector<std::string>>(std::move(urls));
}

bool DownloadManager::DownloadMemory(const std::string& path, const std::string& body,
                                     const MemoryDoneCallback& onDone, int32_t tag) {
    // The key is built from the unencoded path and body.
    const std::string requestKey = JoinUrl(path, body);
    // The gate request carries a query its builder encoded; names before it are encoded here.
    const size_t queryAt = path.find('?');
    // For "a b/x?k=1" only "a b/x" is encoded; "?k=1" is sent as built.
    const std::string addressPath =
        queryAt == std::string::npos
            ? EncodeUrlPath(path)
            : EncodeUrlPath(path.substr(0, queryAt)) + path.substr(queryAt);
    const UrlList urls = activeUrls_;
    if (urls->empty()) {
        if (onDone)
            onDone(tag, CodeOf(RequestResult::NoAddress), requestKey, "", 0,
                   "DownloadMemory URL is empty");
        return false;
    }
    // With retryLimit_ 3 and two addresses: three attempts on the first, three on the second, then
    // the loop ends after six.
    size_t urlIndex = 0;
    int32_t attempt = 0;
    RequestResult outcome = RequestResult::Done;
    std::string message;
    std::string buffer;
    MemoryReceiver receiver{&buffer, &running_};
    for (;;) {
        buffer.clear();
        message.clear();
        // A fresh handle per attempt, freed by CurlEasy when the iteration ends.
        CurlEasy handle(curl_easy_init());
        CURL* h = handle.get();
        const std::string url = JoinUrl((*urls)[urlIndex], addressPath);
        EasyOptions options(h);
        options.Set(CURLOPT_URL, url.c_str());
        const bool trusted = tls_.Apply(h);
        options.Set(CURLOPT_WRITEFUNCTION, &AppendToBuffer);
        options.Set(CURLOPT_WRITEDATA, &receiver);
        options.Set(CURLOPT_NOPROGRESS, 0L);
        options.Set(CURLOPT_XFERINFOFUNCTION, &AbortWhenStopped);
        options.Set(CURLOPT_XFERINFODATA, &receiver);
        options.Set(CURLOPT_USERAGENT, kUserAgent);
        options.Set(CURLOPT_CONNECTTIMEOUT, 10L);
        options.Set(CURLOPT_TIMEOUT, 60L);
        options.Set(CURLOPT_LOW_SPEED_LIMIT, 1L);
        // An attempt ends when the rate stays below 1 byte per second for stallSeconds_.
        options.Set(CURLOPT_LOW_SPEED_TIME, stallSeconds_);
        options.Set(CURLOPT_TCP_KEEPALIVE, 1L);
        options.Set(CURLOPT_TCP_KEEPIDLE, 120L);
        options.Set(CURLOPT_TCP_KEEPINTVL, 20L);
        options.Set(CURLOPT_FOLLOWLOCATION, 1L);
        options.Set(CURLOPT_MAXREDIRS, 10L);
        options.Set(CURLOPT_NOSIGNAL, 1L);
        if (!body.empty()) {
            options.Set(CURLOPT_POSTFIELDS, body.c_str());
            options.Set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        }
        // A handle libcurl refused an option for is not used: it might trust or allow more
        // than configured.
        CURLcode result =
            trusted && options.Ok() ? curl_easy_perform(h) : CURLE_BAD_FUNCTION_ARGUMENT;
        // Stays 0 when no reply arrived.
        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        Json::Value parsed;
        std::string parseError;
        // A 200 whose body is not valid JSON counts as a failed attempt and is retried.
        if (result == CURLE_OK && status == 200 &&
            util::ParseJsonText(buffer, parsed, parseError)) {
            outcome = RequestResult::Done;
            break;
        }
        outcome = RequestResult::Failed;
        // Either libcurl's text or the HTTP status as digits, such as "404".
        message = result != CURLE_OK ? curl_easy_strerror(result) : std::to_string(status);
        if (++attempt >= retryLimit_) {
            attempt = 0;
            if (++urlIndex >= urls->size())
                break;
        }
        // Checked after counting the attempt, so shutdown ends the loop without another request.
        if (!running_)
            break;
    }
    // Reported with the last base address and the unencoded path.
    if (outcome != RequestResult::Done && running_ && host_ != nullptr)
        host_->ReportTransferFailure(requestKey, JoinUrl(urls->back(), path), message);
    // After shutdown onDone is skipped; the call still returns true, as it does on failure.
    if (onDone && running_) {
        // c_str gives the zero byte after the data that the callback's contract promises.
        onDone(tag, CodeOf(outcome), requestKey, buffer.c_str(),
               static_cast<int64_t>(buffer.size()), message);
    }
    return true;
}

void DownloadManager::AppendTrace(const std::string& line) {
    // Lines written before Initialize sets the path are dropped.
    if (traceLogPath_.empty())
        return;
    // The file is opened for each line and closed again, so no handle is held between lines.
    platform::File file = platform::File::OpenForAppend(traceLogPath_);
    if (file.IsOpen())
        file.WriteAll(line.data(), line.size());
}

void DownloadManager::PostMessage(uint32_t message, int64_t firstValue, int64_t secondValue) {
    // Without a host the message is dropped.
    if (host_ != nullptr)
        host_->PostToMainWindow(message, firstValue, secondValue);
}

}  // namespace vh::download
