// Resumable ranged file downloads, up to the last byte of a range: queueing, the pump,
// starting transfers, receiving, buffering and writing, write-back and progress. Where a range
// ends (verified, retried, failed over or finished) is download/file_verify.cpp.
#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <exception>

#include "download/download_manager.h"
#include "download/download_task.h"
#include "download/text.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "util/file_io.h"
#include "util/md5.h"
#include "util/path.h"

namespace vh::download {

namespace {

// Longest wait for socket activity in one turn of the pump, and how long a turn goes on moving
// data while the sockets have more.
constexpr int kPumpWaitMs = 5;
constexpr int64_t kPumpSliceMs = 10;
// Receive buffers of an uncapped and of a capped transfer. A capped transfer reads blocks of
// about a sixty-fourth of a second of the limit, so a round of five stays well inside the
// bucket's burst and the total stays smooth.
constexpr long kBufferSize = 500000;
constexpr long kMinCappedBufferSize = 16384;
constexpr long kMaxCappedBufferSize = 262144;
// Received data is written in blocks of this size: HTTP/2 hands it over in frames of a few
// KiB, and a write per frame cost more than the network.
constexpr size_t kWriteBlock = 256 * 1024;
// How many written bytes of a range wait before the disk is asked to take them.
constexpr int64_t kWriteBackBlock = int64_t{8} << 20;
// Whether a 206 reply's Content-Range ("bytes B-E/T") starts where the request asked and names
// the file's size; a reply without one is taken as the range asked for. Otherwise its bytes
// belong elsewhere, or to another version of the file, and must not be written at `begin`.
bool ContentRangeFits(CURL* handle, int64_t begin, int64_t fileSize, std::string& header) {
    curl_header* found = nullptr;
    if (curl_easy_header(handle, "Content-Range", 0, CURLH_HEADER, -1, &found) != CURLHE_OK ||
        found == nullptr)
        return true;
    header = found->value;
    long long first = -1, last = -1, total = -1;
    char star = 0;
    if (std::sscanf(found->value, "bytes %lld-%lld/%lld", &first, &last, &total) != 3) {
        total = -1;
        if (std::sscanf(found->value, "bytes %lld-%lld/%c", &first, &last, &star) != 3 ||
            star != '*')
            return false;
    }
    return first == begin && last >= first && (total < 0 || total == fileSize);
}

}  // namespace

void DownloadManager::DownloadFile(const std::string& path, const std::string& localPath,
                                   const std::string& md5, int64_t size, FileDoneCallback onDone,
                                   ProgressCallback onProgress, int32_t tag, int32_t retry,
                                   int32_t urlIndex) {
    DownloadFile(path, FilePlace{localPath, ResumeFilePath(localPath)}, md5, size,
                 std::move(onDone), std::move(onProgress), tag, retry, urlIndex);
}

void DownloadManager::DownloadFile(const std::string& path, const FilePlace& place,
                                   const std::string& md5, int64_t size, FileDoneCallback onDone,
                                   ProgressCallback onProgress, int32_t tag, int32_t retry,
                                   int32_t urlIndex) {
    QueueFile({path, place.file, place.record, md5, size, std::move(onDone), std::move(onProgress),
               tag, retry, urlIndex, activeUrls_});
}

void DownloadManager::QueueFile(const FileRequest& request) {
    // The record of an earlier attempt may still be on its way to the disk; it is what this one
    // resumes from.
    records_.Settle(request.recordPath);
    // The caller may be in the middle of queueing more files: it hears of this one from Pump.
    const auto notify = [&](FileResult result, const std::string& message) {
        if (request.onDone) {
            readyResults_.push_back(
                {nextReadySequence_++, request.onDone, request.tag, result, request.url, message});
        }
    };
    if (request.baseUrls->empty()) {
        notify(FileResult::NoAddress, "DownloadFile URL is empty");
        return;
    }
    if (request.size < 0) {
        platform::RemoveFile(request.localPath);
        notify(FileResult::InvalidSize, "invalid size " + std::to_string(request.size));
        return;
    }
    // A size no disk under the target could hold comes from a hostile or broken manifest; its
    // ranges alone would take all memory before the first byte arrived.
    if (auto space = platform::QueryDiskSpace(request.localPath);
        space && static_cast<uint64_t>(request.size) > space->total) {
        notify(FileResult::InvalidSize,
               "invalid size " + std::to_string(request.size) + ": more than the disk holds");
        return;
    }
    if (request.size == 0) {
        // Written afresh and checked like any other file: stale bytes of an earlier download
        // never pass for an empty file.
        util::MakeParentFolders(request.localPath);
        platform::RemoveFile(request.recordPath);
        if (!platform::File::CreateForWrite(request.localPath).IsOpen()) {
            notify(FileResult::OpenFailed, "open:(" + request.localPath + ") failed");
            return;
        }
        if (!request.md5.empty() && request.md5 != util::Md5HexOfBytes("")) {
            platform::RemoveFile(request.localPath);
            AppendTrace(request.url + ":" + request.md5 + "!=" + util::Md5HexOfBytes("") + "\n");
            notify(FileResult::Md5Mismatch, "check md5 error");
            return;
        }
        notify(FileResult::Done, "");
        return;
    }
    fileRanges_.erase(request.localPath);
    digests_.erase(request.localPath);
    if (!request.md5.empty()) {
        std::vector<RangeRecord> resumed;
        // A record with nothing outstanding is a file whose last bytes arrived before the run
        // ended: the digest decides, as it does for a file without a record.
        if (LoadResumeRecord(request.localPath, request.recordPath, request.md5, request.size,
                             resumed) &&
            !resumed.empty()) {
            // What is on disk already is read back once, as the first part of the digest.
            auto digest = std::make_shared<PrefixDigest>(request.localPath, request.size);
            std::vector<RangeRecord> sorted = resumed;
            std::sort(sorted.begin(), sorted.end(),
                      [](const auto& a, const auto& b) { return a.begin < b.begin; });
            int64_t presentFrom = 0;
            for (const auto& range : sorted) {
                digest->Present(presentFrom, range.begin);
                presentFrom = std::max(presentFrom, range.end + 1);
            }
            digest->Present(presentFrom, request.size);
            digests_[request.localPath] = digest;
            int64_t outstanding = 0;
            for (const auto& range : resumed) {
                QueueTask(request, range);
                outstanding += range.end - range.begin + 1;
            }
            AddDoneBytes(request.size - outstanding);
            return;
        }
        std::string digest;
        int64_t present = 0;
        if (util::FileMatchesMd5(request.localPath, request.md5, digest, present)) {
            platform::RemoveFile(request.recordPath);
            AddDoneBytes(present);
            notify(FileResult::Done, "");
            return;
        }
    }
    // Without a usable record nobody knows which bytes of an old file are good, and stale
    // bytes past the new size would survive the download.
    platform::RemoveFile(request.localPath);
    if (request.md5.empty()) {
        QueueTask(request, {0, 0, request.size - 1});
        return;
    }
    digests_[request.localPath] = std::make_shared<PrefixDigest>(request.localPath, request.size);
    for (const auto& range : SplitIntoRanges(request.size))
        QueueTask(request, range);
    if (!SaveResumeRecord(request.recordPath, request.md5, fileRanges_[request.localPath]))
        AppendTrace("resume record unwritten:" + request.localPath + "\n");
}

void DownloadManager::QueueTask(const FileRequest& request, const RangeRecord& range) {
    auto task = std::make_unique<DownloadTask>();
    task->owner = this;
    task->url = request.url;
    task->localPath = request.localPath;
    task->recordPath = request.recordPath;
    task->md5 = request.md5;
    task->baseUrls = request.baseUrls;
    task->retry = request.retry;
    task->urlIndex = request.urlIndex;
    task->tag = request.tag;
    task->lastFlushTick = tick_;
    task->index = range.index;
    task->begin = range.begin;
    task->end = range.end;
    task->fileSize = request.size;
    task->onDone = request.onDone;
    task->onProgress = request.onProgress;
    if (auto digest = digests_.find(request.localPath); digest != digests_.end())
        task->digest = digest->second;
    pendingTasks_.push_back(std::move(task));
    fileRanges_[request.localPath].push_back(range);
}

void DownloadManager::DeliverReadyResults() {
    // Only what was queued before this turn: a callback that queues a file already present
    // hears of it on the next turn, and one that resets the engine drops the rest.
    const uint64_t end = nextReadySequence_;
    while (running_ && !readyResults_.empty() && readyResults_.front().sequence < end) {
        ReadyResult result = std::move(readyResults_.front());
        readyResults_.pop_front();
        result.onDone(result.tag, CodeOf(result.result), result.url, result.message);
    }
}

void DownloadManager::Pump() {
    DeliverReadyResults();
    TraceUnwrittenRecords();
    if (!running_ || (pendingTasks_.empty() && activeTasks_.empty() && verifying_.empty()))
        return;
    tick_ = static_cast<uint32_t>(platform::TickMs());
    ApplySpeedLimitChange();
    // The caller comes back only on its next tick. While the sockets keep delivering, the data
    // is moved now: left in the kernel, it fills the receive window and the server stops, which
    // cost most on HTTP/2, where one connection carries every transfer.
    const int64_t sliceEndMs = platform::MonotonicMs() + kPumpSliceMs;
    for (bool firstTurn = true;; firstTurn = false) {
        AdvanceDigests();
        if (!running_)
            return;
        int waitMs = ReleasePacedTransfers();
        const bool digestWorkLeft =
            !verifying_.empty() || std::any_of(digests_.begin(), digests_.end(), [](const auto& d) {
                return d.second->HasCatchUpWork();
            });
        // Later turns of the slice, and digest work left over, do not wait for the sockets.
        if (!firstTurn || digestWorkLeft)
            waitMs = 0;
        int ready = 0;
        if (!activeTasks_.empty()) {
            // Returns early on socket activity or when libcurl has a timer due (for example a
            // transfer that was just added).
            curl_multi_poll(multi_.get(), nullptr, 0, waitMs, &ready);
        }
        if (!running_)
            return;
        int stillRunning = 0;
        while (curl_multi_perform(multi_.get(), &stillRunning) == CURLM_CALL_MULTI_PERFORM &&
               running_) {
        }
        if (!running_)
            return;
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi_.get(), &queued)) {
            if (message->msg == CURLMSG_DONE) {
                CURL* handle = message->easy_handle;
                CompleteTransfer(message->data.result, handle);
            }
            if (!running_)
                return;
        }
        StartPendingTasks();
        // Digest work goes on while the sockets are quiet: the next tick is a sleep away.
        if (!running_ || (ready == 0 && !digestWorkLeft) || activeTasks_.empty() ||
            platform::MonotonicMs() >= sliceEndMs)
            return;
    }
}

void DownloadManager::StartPendingTasks() {
    while (!paused_ && !pendingTasks_.empty() && activeTasks_.size() < kMaxTransfers) {
        std::unique_ptr<DownloadTask> task = std::move(pendingTasks_.front());
        pendingTasks_.pop_front();
        std::string error;
        if (StartTask(*task, error)) {
            std::lock_guard lock(taskLock_);
            task->active = true;
            activeTasks_.push_back(std::move(task));
        } else {
            CountRetry(*task);
            if (static_cast<size_t>(task->urlIndex) < task->baseUrls->size()) {
                pendingTasks_.push_back(std::move(task));
            } else {
                FinishTask(std::move(task), FileResult::OpenFailed, error, running_);
            }
        }
        if (!running_)
            break;
    }
}

bool DownloadManager::StartTask(DownloadTask& task, std::string& error) {
    const int64_t rate = CurrentPacer().Rate();
    try {
        util::MakeParentFolders(task.localPath);
        ReleaseTransfer(task);
        task.file = platform::File::OpenForUpdate(task.localPath);
        if (!task.file.IsOpen()) {
            char text[1024];
            std::snprintf(text, sizeof text, "open:(%s) failed,errno:%d", task.localPath.c_str(),
                          errno);
            error = text;
            return false;
        }
        if (!spareWriteBuffers_.empty()) {
            task.writeBuffer = std::move(spareWriteBuffers_.back());
            spareWriteBuffers_.pop_back();
        } else {
            task.writeBuffer = std::make_unique<char[]>(kWriteBlock);
        }
        task.buffered = 0;
        if (idleHandles_.empty())
            PrepareHandles();
        if (idleHandles_.empty()) {
            error = "transfer set-up failed";
            return false;
        }
        task.handle = std::move(idleHandles_.back());
        idleHandles_.pop_back();
        CURL* h = task.handle.get();
        std::string url = JoinUrl((*task.baseUrls)[task.urlIndex], EncodeUrlPath(task.url));
        if (host_ != nullptr && host_->UseWebExtraParam())
            url += "?t=" + std::to_string(tick_);
        char range[64];
        std::snprintf(range, sizeof range, "%" PRId64 "-%" PRId64, task.begin, task.end);
        EasyOptions options(h);
        options.Set(CURLOPT_URL, url.c_str());
        // Waiting for a connection that may multiplex pays off where TLS settles HTTP/2 in the
        // handshake. Over plain HTTP the answer only comes with the first reply, and libcurl
        // held the other ranges back until the first one had finished.
        options.Set(CURLOPT_PIPEWAIT, url.rfind("https://", 0) == 0 ? 1L : 0L);
        options.Set(CURLOPT_WRITEDATA, &task);
        options.Set(CURLOPT_XFERINFODATA, &task);
        options.Set(CURLOPT_FOLLOWLOCATION, 1L);
        options.Set(CURLOPT_MAXREDIRS, 10L);
        options.Set(CURLOPT_RANGE, range);
        // The limit is kept by the mode's shared pacer rather than by
        // CURLOPT_MAX_RECV_SPEED_LARGE: libcurl's limit is per transfer, is checked only between
        // reads and lets everything the socket holds through in one go, so a game of small
        // files came in far below the limit and a single small file far above it. Capped
        // transfers read smaller blocks; libcurl copies the block it holds while a transfer
        // waits, which costs little at this size.
        task.pacerId = nextPacerId_++;
        task.heldByPacer = false;
        // libcurl 7.88 refuses a new size once the handle has made a transfer: a reused handle
        // keeps the block size of its first one, which only makes the pacer's steps coarser.
        if (curl_easy_setopt(h, CURLOPT_BUFFERSIZE,
                             rate > 0 ? std::clamp(static_cast<long>(rate / 64),
                                                   kMinCappedBufferSize, kMaxCappedBufferSize)
                                      : kBufferSize) != CURLE_OK)
            AppendTrace("buffer size kept:" + task.url + "\n");
        task.errorBuffer[0] = '\0';
        options.Set(CURLOPT_ERRORBUFFER, task.errorBuffer);
        task.attemptBegin = task.begin;
        task.writtenBackTo = task.begin;
        task.lastFlushTick = tick_;
        task.reply = DownloadTask::Reply::Unknown;
        task.rejection.clear();
        if (!options.Ok()) {
            ReleaseTransfer(task);
            error = "transfer set-up failed: " + options.Failure();
            return false;
        }
        if (curl_multi_add_handle(multi_.get(), h) != CURLM_OK) {
            ReleaseTransfer(task);
            error = "add transfer failed";
            return false;
        }
        return true;
    } catch (const std::exception& exception) {
        ReleaseTransfer(task);
        error = exception.what();
        AppendTrace("start task failed:" + task.url + ":" + error + "\n");
        return false;
    }
}

void DownloadManager::PrepareHandles() {
    for (size_t i = 0; i < kMaxTransfers; ++i) {
        CurlEasy handle(curl_easy_init());
        CURL* h = handle.get();
        EasyOptions options(h);
        options.Set(CURLOPT_HTTP_VERSION, long{CURL_HTTP_VERSION_2_0});
        const bool trusted = tls_.Apply(h);
        options.Set(CURLOPT_WRITEFUNCTION, &DownloadManager::ReceiveBlock);
        options.Set(CURLOPT_CONNECTTIMEOUT, 10L);
        options.Set(CURLOPT_LOW_SPEED_LIMIT, 1L);
        // Nothing received for this long is a stall. A slow transfer is not: there is no limit
        // on how long a range may take.
        options.Set(CURLOPT_LOW_SPEED_TIME, stallSeconds_);
        options.Set(CURLOPT_NOPROGRESS, 0L);
        options.Set(CURLOPT_XFERINFOFUNCTION, &DownloadManager::ProgressTick);
        options.Set(CURLOPT_BUFFERSIZE, kBufferSize);
        options.Set(CURLOPT_FOLLOWLOCATION, 1L);
        options.Set(CURLOPT_MAXREDIRS, 10L);
        options.Set(CURLOPT_NOSIGNAL, 1L);
        // A handle libcurl refused an option for is dropped: StartTask fails without handles.
        if (!trusted || !options.Ok()) {
            AppendTrace("transfer set-up failed:" + options.Failure() + "\n");
            continue;
        }
        idleHandles_.push_back(std::move(handle));
    }
}

int DownloadManager::ReleasePacedTransfers() {
    int waitMs = kPumpWaitMs;
    if (paused_)
        return waitMs;
    SharedPacer& pacer = CurrentPacer();
    // Only this thread changes the list, so it reads it without the lock. Resuming may run the
    // transfer callbacks at once, and a progress callback reaches AddSpeedSample, which takes
    // the lock.
    for (const SharedPacer::Waiter waiter : pacer.Release()) {
        auto task = std::find_if(activeTasks_.begin(), activeTasks_.end(),
                                 [&](const auto& t) { return t->pacerId == waiter; });
        if (task == activeTasks_.end() || !(*task)->heldByPacer)
            continue;
        (*task)->heldByPacer = false;
        curl_easy_pause((*task)->handle.get(), CURLPAUSE_CONT);
    }
    const int64_t untilRelease = pacer.MsUntilRelease();
    if (untilRelease >= 0)
        waitMs = static_cast<int>(std::min<int64_t>(waitMs, untilRelease));
    return waitMs;
}

bool DownloadManager::IsActive(const DownloadTask& task) const {
    // Membership changes only on this thread (under the lock, for the UI thread's walks), so
    // this thread reads the flag kept with it without taking the lock on every block.
    return task.active;
}

size_t DownloadManager::ReceiveBlock(char* data, size_t size, size_t count, void* task) {
    if (task == nullptr)
        return 0;
    auto* owned = static_cast<DownloadTask*>(task);
    return owned->owner->OnReceive(*owned, data, size * count);
}

size_t DownloadManager::OnReceive(DownloadTask& task, const char* data, size_t bytes) {
    if (!running_)
        return 0;
    if (!IsActive(task)) {
        AppendTrace("non work task:" + std::to_string(task.file.Descriptor()) + ":begin:" +
                    std::to_string(task.begin) + ":end:" + std::to_string(task.end) + "\n");
        return 0;
    }
    if (task.reply == DownloadTask::Reply::Unknown) {
        long status = 0;
        curl_easy_getinfo(task.handle.get(), CURLINFO_RESPONSE_CODE, &status);
        std::string contentRange;
        if (status == 206 &&
            !ContentRangeFits(task.handle.get(), task.attemptBegin, task.fileSize, contentRange)) {
            task.reply = DownloadTask::Reply::Rejected;
            task.rejection = "the server answered \"" + contentRange + "\" for bytes " +
                             std::to_string(task.attemptBegin) + "-" + std::to_string(task.end) +
                             " of " + std::to_string(task.fileSize);
        } else if (status == 206 || (status == 200 && task.attemptBegin == 0)) {
            task.reply = DownloadTask::Reply::Accepted;
        } else if (status == 200) {
            // The whole file from its first byte: writing it at this range's offset would
            // corrupt the file.
            task.reply = DownloadTask::Reply::Rejected;
            task.rejection = "the server answered the whole file for bytes " +
                             std::to_string(task.attemptBegin) + "-" + std::to_string(task.end);
        } else {
            // An error page; the transfer fails on its status, the body is no file data.
            task.reply = DownloadTask::Reply::Discarded;
        }
    }
    if (task.reply == DownloadTask::Reply::Rejected)
        return 0;
    if (task.reply == DownloadTask::Reply::Discarded)
        return bytes;
    if (!CurrentPacer().MayTake(task.pacerId)) {
        // libcurl keeps the block and hands it over again when the transfer is resumed.
        task.heldByPacer = true;
        task.handleWasPaused = true;
        return CURL_WRITEFUNC_PAUSE;
    }

    const int64_t offset = task.NextReceived();
    int64_t n = static_cast<int64_t>(bytes);
    if (offset + n > task.end)
        n = task.end - offset + 1;
    if (n <= 0)
        return 0;
    // A failed write loses the block; later blocks belong after it, so the transfer ends and
    // the range is fetched again from `begin`.
    if (!BufferBlock(task, data, static_cast<size_t>(n)))
        return 0;
    CurrentPacer().Took(n);
    // Counted as it arrives; a buffered write that fails later takes its bytes back.
    AddDoneBytes(n);
    bool save = false;
    const bool rangeDone = offset + n > task.end;
    if (tick_ - task.lastFlushTick > 999 || rangeDone) {
        task.lastFlushTick = tick_;
        if (!WriteBuffered(task))
            return 0;
        // The last range of a file needs no record: the digest check that follows deletes it.
        save = !task.md5.empty() && !(rangeDone && IsLastOutstandingRange(task));
    }
    if (save)
        SaveRangeProgress(task);
    return static_cast<size_t>(n);
}

bool DownloadManager::BufferBlock(DownloadTask& task, const char* data, size_t size) {
    if (task.buffered + size > kWriteBlock && !WriteBuffered(task))
        return false;
    if (task.buffered == 0 && size >= kWriteBlock) {
        if (!task.file.WriteAllAt(data, size, task.begin)) {
            TraceWriteFailure(task, size);
            return false;
        }
        Hashed(task, data, size, task.begin);
        task.begin += static_cast<int64_t>(size);
        task.noSpace = false;
        StartWriteBack(task);
        return true;
    }
    std::memcpy(task.writeBuffer.get() + task.buffered, data, size);
    task.buffered += size;
    return true;
}

bool DownloadManager::WriteBuffered(DownloadTask& task) {
    if (task.buffered == 0)
        return true;
    const size_t size = task.buffered;
    task.buffered = 0;
    if (!task.file.WriteAllAt(task.writeBuffer.get(), size, task.begin)) {
        TraceWriteFailure(task, size);
        // The bytes were counted as done when they arrived; they are fetched again from
        // `begin` and would count twice.
        AddDoneBytes(-static_cast<int64_t>(size));
        return false;
    }
    Hashed(task, task.writeBuffer.get(), size, task.begin);
    task.begin += static_cast<int64_t>(size);
    task.noSpace = false;
    StartWriteBack(task);
    return true;
}

void DownloadManager::StartWriteBack(DownloadTask& task) {
    // The disk writes while the transfers go on: left to the system, the data of a whole game
    // waited in the cache for the flushes before its records and before the install, and the
    // player waited for the disk after the last byte.
    if (task.begin - task.writtenBackTo < kWriteBackBlock && !task.Complete())
        return;
    task.file.StartWriteBack(task.writtenBackTo, task.begin - task.writtenBackTo);
    task.writtenBackTo = task.begin;
}

void DownloadManager::TraceUnwrittenRecords() {
    for (const auto& file : records_.TakeFailures())
        AppendTrace("resume record unwritten:" + file + "\n");
}

void DownloadManager::Hashed(DownloadTask& task, const char* data, size_t size, int64_t offset) {
    if (task.digest)
        task.digest->Written(offset, data, size);
}

void DownloadManager::TraceWriteFailure(DownloadTask& task, size_t size) {
    const int error = errno;
    if (error == ENOSPC || error == EFBIG)
        task.noSpace = true;
#ifdef EDQUOT  // a user's disk quota, where the system keeps one
    if (error == EDQUOT)
        task.noSpace = true;
#endif
    AppendTrace("recv write failed:" + task.url + ":" + std::to_string(size) +
                ":begin:" + std::to_string(task.begin) + ":end:" + std::to_string(task.end) +
                ":errno:" + std::to_string(error) + "\n");
}

bool DownloadManager::IsLastOutstandingRange(const DownloadTask& task) const {
    auto ranges = fileRanges_.find(task.localPath);
    return ranges != fileRanges_.end() && ranges->second.size() == 1 &&
           ranges->second.front().index == task.index;
}

void DownloadManager::SaveRangeProgress(const DownloadTask& task) {
    auto ranges = fileRanges_.find(task.localPath);
    if (ranges == fileRanges_.end())
        return;
    for (auto& range : ranges->second) {
        if (range.index == task.index) {
            range.begin = task.begin;
            range.end = task.end;
        }
    }
    // A finished range is no work for the next run; the record keeps only what is outstanding
    // (possibly nothing, which leaves the digest check).
    std::vector<RangeRecord> outstanding;
    for (const auto& range : ranges->second) {
        if (range.begin <= range.end)
            outstanding.push_back(range);
    }
    // Everything the list claims has been written; the writer flushes it before the record
    // says so, so a power cut never leaves ranges marked done whose data never left the cache.
    records_.Save(task.localPath, task.recordPath, task.md5, std::move(outstanding));
}

int DownloadManager::ProgressTick(void* task, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* owned = static_cast<DownloadTask*>(task);
    return owned == nullptr ? 0 : owned->owner->OnProgress(*owned);
}

int DownloadManager::OnProgress(DownloadTask& task) {
    if (!task.onProgress || !IsActive(task))
        return 0;
    curl_off_t speed = 0;
    if (curl_easy_getinfo(task.handle.get(), CURLINFO_SPEED_DOWNLOAD_T, &speed) != CURLE_OK) {
        return 0;
    }
    lastActiveFile_ = task.localPath;
    task.onProgress(task.tag, static_cast<double>(speed));
    return 0;
}

}  // namespace vh::download
