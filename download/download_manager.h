// The launcher's HTTP engine, one per process (main builds it and hands it down): blocking
// requests to the gate and the content servers, and resumable ranged file downloads on one libcurl
// multi handle (at most five transfers, HTTP/2 multiplexed where the server allows), with speed
// caps, pause and progress figures. Everything but ApplySpeedLimit, PostTogglePause, BeginShutdown
// and the read-only queries runs on the background thread, which calls Pump() on every tick.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "download/curl_handles.h"
#include "download/host.h"
#include "download/record_writer.h"
#include "download/results.h"
#include "download/resume_file.h"
#include "download/settings.h"
#include "download/shared_pacer.h"
#include "download/speed_meter.h"

namespace vh::download {

// (tag, code, requestKey, received bytes followed by a zero byte, their count, message);
// the bytes are valid only during the call.
using MemoryDoneCallback =
    std::function<void(int32_t tag, int32_t code, const std::string& requestKey, const char* data,
                       int64_t length, const std::string& message)>;
// (tag, code, url, message); code is CodeOf(FileResult): 0 is success, negative codes are final
// failures.
using FileDoneCallback = std::function<void(int32_t tag, int32_t code, const std::string& url,
                                            const std::string& message)>;
// (tag, average speed of one transfer in bytes per second)
using ProgressCallback = std::function<void(int32_t tag, double bytesPerSecond)>;

// Where a downloaded file goes and where its resume record is kept.
struct FilePlace {
    std::string file;
    std::string record;
};

struct DownloadTask;
class PrefixDigest;

class DownloadManager {
  public:
    static constexpr size_t kMaxTransfers = 5;
    // The user's limit is in KiB/s and holds the total of all transfers of its mode.
    static constexpr int64_t kLimitBytesPerKib = 1024;
    // The most bytes of early ranges one Pump reads back for the digests, so the transfers
    // still get their turn while a file catches up.
    static constexpr int64_t kCatchUpBytesPerPump = int64_t{4} << 20;
    // Largest reply a blocking request takes in: the manifest of the largest game is a few MB,
    // and a server sending an endless body must not make the launcher buffer gigabytes.
    static constexpr int64_t kMaxMemoryReply = int64_t{64} << 20;

    DownloadManager();
    ~DownloadManager();
    DownloadManager(const DownloadManager&) = delete;
    DownloadManager& operator=(const DownloadManager&) = delete;

    // Once, on the background thread, before anything else. Empties dltrace.log in the save
    // folder. False when the extra certificate file cannot be read (the engine still works,
    // trusting the system store only).
    bool Initialize(DownloadHost& host, const DownloadSettings& settings);
    // After an Initialize that returned false: why the extra certificate file was not used.
    const std::string& CaFileProblem() const { return caFileProblem_; }

    // --- Requests (background thread) ---

    // Blocking GET (POST when `body` is not empty) of `path` on the active base addresses
    // (encoded up to a "?", which starts a query that is sent as it was built): retryLimit
    // attempts per address in order, until a 200 reply that is valid JSON; a reply longer than
    // kMaxMemoryReply fails its attempt. onDone runs before the call returns unless `running`
    // went false. False only when there is no active address.
    bool DownloadMemory(const std::string& path, const std::string& body,
                        const MemoryDoneCallback& onDone, int32_t tag);
    // Appends the bytes to dltrace.log; lost silently when the file cannot be opened.
    void AppendTrace(const std::string& line);

    // --- File downloads (background thread) ---

    // Starts or resumes `path` (a file name, encoded for the address) into `localPath` on the
    // active base addresses; retries and fail-over stay on the addresses of this call. The
    // result arrives through onDone, always from a later Pump and never inside this call, also
    // when it is known at once: an empty address list, size 0 (the file is truncated and its
    // MD5 checked), a negative size or one beyond the disk's capacity (refused) or a file
    // already present.
    // The resume record goes to `place.record`, which the caller keeps out of every tree a
    // server-given name reaches.
    void DownloadFile(const std::string& path, const FilePlace& place, const std::string& md5,
                      int64_t size, FileDoneCallback onDone, ProgressCallback onProgress,
                      int32_t tag, int32_t retry = 0, int32_t urlIndex = 0);
    // The same with the record beside the file (ResumeFilePath): for files named by digest.
    void DownloadFile(const std::string& path, const std::string& localPath, const std::string& md5,
                      int64_t size, FileDoneCallback onDone, ProgressCallback onProgress,
                      int32_t tag, int32_t retry = 0, int32_t urlIndex = 0);
    // One turn of the transfer engine: delivers the results known when their files were
    // queued, waits up to 5 ms for the sockets, moves the data, finishes completed transfers
    // and starts pending ones.
    void Pump();
    // Cancels every file task, and drops the results not yet delivered, without notifying;
    // partial files and resume records stay.
    // Switches to `mode` (0 normal, 1 pre-download) and clears the counters.
    void Reset(int32_t mode);
    // Called when the background thread ends: cancels everything and releases the handles.
    void Stop();
    // Called by the UI thread at exit: every loop and transfer callback stops.
    void BeginShutdown() { running_ = false; }
    bool IsRunning() const { return running_; }

    // --- Speed, progress and pause ---

    // The progress rule: doneBytes += delta (not below 0); MSG_DOWNLOAD_PROGRESS at most once
    // a second, and whenever doneBytes reaches totalBytes, unless paused.
    void AddDoneBytes(int64_t delta);
    // One transfer's average speed, from the flow's progress callback.
    void AddSpeedSample(double bytesPerSecond);
    // UI thread: the user changed the limit of `mode`; from the next Pump the transfers of that
    // mode draw from a bucket of the new rate.
    void ApplySpeedLimit(int32_t mode);
    // Background thread: pauses every transfer, or resumes them.
    void TogglePause();
    void ResumeDownloads();
    // UI thread: runs TogglePause on the background thread.
    void PostTogglePause();
    void ResetStats();
    void ReportSpeed(const std::string& action);
    void ReportTransfer(const std::string& actionId, const std::string& eventName);

    // --- State the flow reads and sets (background thread unless noted) ---

    const std::vector<std::string>& GateUrls() const { return gateUrls_; }
    const std::vector<std::string>& CdnUrls() const { return cdnUrls_; }
    void SetCdnUrls(std::vector<std::string> urls) { cdnUrls_ = std::move(urls); }
    const std::vector<std::string>& ActiveUrls() const { return *activeUrls_; }
    void SetActiveUrls(std::vector<std::string> urls);
    int32_t RetryLimit() const { return retryLimit_; }

    void SetTotalBytes(int64_t total) { totalBytes_ = total; }
    int64_t TotalBytes() const { return totalBytes_; }
    int64_t DoneBytes() const { return doneBytes_; }
    int32_t Mode() const;
    bool IsPaused() const { return paused_; }  // any thread
    bool HasWork() const {
        return !readyResults_.empty() || !pendingTasks_.empty() || !activeTasks_.empty() ||
               !verifying_.empty();
    }
    size_t ActiveTransferCount() const;  // any thread

    int64_t Speed() const;
    int64_t LowestSpeed() const;
    int64_t HighestSpeed() const;
    int64_t SnapshotBytes() const;
    std::string LowestSpeedLocation() const;
    // The rate (bytes per second, 0 unlimited) the transfers of the current mode share.
    int64_t SpeedLimitInForce() const;
    const std::string& TraceLogPath() const { return traceLogPath_; }

  private:
    using UrlList = std::shared_ptr<const std::vector<std::string>>;
    struct FileRequest;

    // A file's result that was known when it was queued, waiting for the next Pump.
    struct ReadyResult {
        uint64_t sequence = 0;
        FileDoneCallback onDone;
        int32_t tag = 0;
        FileResult result = FileResult::Done;
        std::string url;
        std::string message;
    };

    void QueueFile(const FileRequest& request);
    void DeliverReadyResults();
    void QueueTask(const FileRequest& request, const RangeRecord& range);
    bool StartTask(DownloadTask& task, std::string& error);
    void StartPendingTasks();
    void CompleteTransfer(CURLcode result, CURL* handle);
    // What a range that ended cleanly means for its file.
    enum class RangeCheck {
        FileVerified,            // the file's last range: the digest matches
        DigestPending,           // the file's last range, and early ranges are still read back
        OtherRangesOutstanding,  // done, but the file waits for its other ranges
        RangeUnfinished,         // it ended short: fetch the rest again
        DigestMismatch,          // the file's last range, and the digest differs
    };
    RangeCheck VerifyRange(DownloadTask& task);
    RangeCheck CheckDigest(DownloadTask& task);
    // Reads back early ranges for the digests (at most kCatchUpBytesPerPump) and finishes the
    // files whose digest became complete.
    void AdvanceDigests();
    // Hands bytes that reached the disk to the file's digest.
    static void Hashed(DownloadTask& task, const char* data, size_t size, int64_t offset);
    void RetryWholeFile(std::unique_ptr<DownloadTask> task);
    void CountRetry(DownloadTask& task) const;
    void ReleaseTransfer(DownloadTask& task);
    // A file that failed for good: as NoSpace when the disk refused its last bytes.
    void FinishFailed(std::unique_ptr<DownloadTask> task, FileResult result,
                      const std::string& message);
    // The file's result: reported (when `notify`) to its caller, and on success its resume
    // record goes.
    void FinishTask(std::unique_ptr<DownloadTask> task, FileResult result,
                    const std::string& message, bool notify);
    // The task ends without a result of its own: cancelled, requeued, or one range of a file
    // that waits for others. Its resume record stays.
    void DropTask(std::unique_ptr<DownloadTask> task);
    // Hands the file's outstanding ranges, with this task's progress, to the record writer.
    void SaveRangeProgress(const DownloadTask& task);
    void TraceUnwrittenRecords();
    bool IsLastOutstandingRange(const DownloadTask& task) const;
    bool IsActive(const DownloadTask& task) const;
    // Puts the limit of the current mode in force on its pacer.
    void ApplySpeedLimitChange();
    SharedPacer& CurrentPacer() { return pacers_[mode_ == 1 ? 1 : 0]; }
    // Resumes the transfers whose turn has come; returns how long the pump may wait.
    int ReleasePacedTransfers();
    int64_t LimitForModeLocked(int32_t mode) const;  // taskLock_ held
    bool BufferBlock(DownloadTask& task, const char* data, size_t size);
    bool WriteBuffered(DownloadTask& task);
    static void StartWriteBack(DownloadTask& task);
    void TraceWriteFailure(DownloadTask& task, size_t size);
    void PrepareHandles();
    void PostMessage(uint32_t message, int64_t firstValue, int64_t secondValue);

    static size_t ReceiveBlock(char* data, size_t size, size_t count, void* task);
    static int ProgressTick(void* task, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
    size_t OnReceive(DownloadTask& task, const char* data, size_t bytes);
    int OnProgress(DownloadTask& task);

    DownloadHost* host_ = nullptr;
    CurlMulti multi_;
    TlsTrust tls_;
    std::atomic<bool> running_{true};
    std::atomic<bool> paused_{false};
    int32_t retryLimit_ = 3;
    long stallSeconds_ = 60;

    std::vector<std::string> gateUrls_;
    std::vector<std::string> cdnUrls_;
    UrlList activeUrls_;

    std::deque<ReadyResult> readyResults_;
    uint64_t nextReadySequence_ = 0;
    std::deque<std::unique_ptr<DownloadTask>> pendingTasks_;
    // Changed only by the background thread, always under taskLock_; the UI thread walks it
    // under the lock.
    std::vector<std::unique_ptr<DownloadTask>> activeTasks_;
    std::vector<CurlEasy> idleHandles_;
    std::vector<std::unique_ptr<char[]>> spareWriteBuffers_;
    mutable std::mutex taskLock_;
    std::map<std::string, std::vector<RangeRecord>> fileRanges_;
    std::map<std::string, std::shared_ptr<PrefixDigest>> digests_;
    RecordWriter records_;
    // Files whose last byte arrived, waiting for their digest to catch up.
    std::deque<std::unique_ptr<DownloadTask>> verifying_;

    int64_t totalBytes_ = 0;
    int64_t doneBytes_ = 0;
    uint32_t tick_ = 0;
    uint32_t lastProgressTick_ = 0;
    std::string lastActiveFile_;

    // Guarded by taskLock_: the UI thread changes limits and clears samples.
    SpeedMeter meter_;
    int32_t mode_ = 0;
    SpeedLimit limits_[2];
    bool limitChanged_ = false;
    // One bucket per mode that every transfer of the mode draws from; the pumping thread's.
    SharedPacer pacers_[2];
    // The rate in force on the current mode's pacer, for other threads to read (under the lock).
    int64_t rateInForce_ = 0;
    uint64_t nextPacerId_ = 1;

    std::string traceLogPath_;
    std::string caFileProblem_;  // written by Initialize on the background thread only
};

}  // namespace vh::download
