// The end of a file transfer: what a finished range means for its file (verified, waiting for
// its digest, retried, failed over or failed), the digests read back from disk, the file's
// result to its caller, and the reset and stop of every transfer.
#include <algorithm>
#include <limits>

#include "download/download_manager.h"
#include "download/download_task.h"
#include "download/text.h"
#include "platform/files.h"
#include "util/md5.h"

namespace vh::download {

void DownloadManager::CompleteTransfer(CURLcode result, CURL* handle) {
    std::unique_ptr<DownloadTask> task;
    {
        std::lock_guard lock(taskLock_);
        auto found =
            std::find_if(activeTasks_.begin(), activeTasks_.end(),
                         [&](const auto& active) { return active->handle.get() == handle; });
        if (found != activeTasks_.end()) {
            task = std::move(*found);
            task->active = false;
            activeTasks_.erase(found);
        }
    }
    if (!task) {
        AppendTrace("handle task but not found:" +
                    std::to_string(reinterpret_cast<uintptr_t>(handle)) + "\n");
        curl_multi_remove_handle(multi_.get(), handle);
        return;
    }
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    ReleaseTransfer(*task);

    const bool failed = result != CURLE_OK || (status != 200 && status != 206) ||
                        task->reply == DownloadTask::Reply::Rejected;
    if (failed && !task->Complete()) {
        // An attempt that moved its range forward is not a failed attempt: a slow or flaky
        // server that keeps delivering must not exhaust the retries.
        if (task->begin == task->attemptBegin)
            CountRetry(*task);
        if (static_cast<size_t>(task->urlIndex) < task->baseUrls->size()) {
            pendingTasks_.push_back(std::move(task));
            return;
        }
        std::string message =
            std::to_string(static_cast<int>(result)) + "," + std::to_string(status);
        // A refused reply says what was wrong with it rather than that writing it failed.
        if (!task->rejection.empty())
            message += "," + task->rejection;
        else if (task->errorBuffer[0] != '\0')
            message += std::string(",") + task->errorBuffer;
        AppendTrace(task->url + ":" + message + "\n");
        FinishFailed(std::move(task), FileResult::HttpError, message);
        return;
    }
    if (task->md5.empty() && task->Complete()) {
        FinishTask(std::move(task), FileResult::Done, "", running_);
        return;
    }
    // Without a digest a short range still counts as unfinished: VerifyRange sends it back.
    switch (VerifyRange(*task)) {
        case RangeCheck::FileVerified:
            FinishTask(std::move(task), FileResult::Done, "", running_);
            break;
        case RangeCheck::DigestPending:
            // Every byte is on disk: a run that ends before the digest does only checks it.
            records_.Save(task->localPath, task->recordPath, task->md5, {});
            verifying_.push_back(std::move(task));
            break;
        case RangeCheck::OtherRangesOutstanding:
            DropTask(std::move(task));
            break;
        case RangeCheck::DigestMismatch:
            RetryWholeFile(std::move(task));
            break;
        case RangeCheck::RangeUnfinished:
            if (task->begin == task->attemptBegin)
                CountRetry(*task);
            if (static_cast<size_t>(task->urlIndex) < task->baseUrls->size()) {
                pendingTasks_.push_back(std::move(task));
            } else {
                std::string message =
                    "incomplete:" + std::to_string(task->begin) + "-" + std::to_string(task->end);
                FinishFailed(std::move(task), FileResult::Incomplete, message);
            }
            break;
    }
}

DownloadManager::RangeCheck DownloadManager::VerifyRange(DownloadTask& task) {
    if (!task.Complete()) {
        AppendTrace(task.url + ":" + std::to_string(task.begin) + "<=" + std::to_string(task.end) +
                    "\n");
        return RangeCheck::RangeUnfinished;
    }
    auto ranges = fileRanges_.find(task.localPath);
    if (ranges != fileRanges_.end()) {
        auto& list = ranges->second;
        list.erase(
            std::remove_if(list.begin(), list.end(),
                           [&](const RangeRecord& range) { return range.index == task.index; }),
            list.end());
        if (!list.empty())
            return RangeCheck::OtherRangesOutstanding;
        fileRanges_.erase(ranges);
    }
    return CheckDigest(task);
}

DownloadManager::RangeCheck DownloadManager::CheckDigest(DownloadTask& task) {
    std::string digest;
    if (task.digest) {
        if (!task.digest->Complete())
            return RangeCheck::DigestPending;
        digest = task.digest->FinishHex();
        if (auto kept = digests_.find(task.localPath);
            kept != digests_.end() && kept->second == task.digest)
            digests_.erase(kept);
        task.digest.reset();
    } else {
        digest = util::Md5HexOfFile(task.localPath);
    }
    if (digest == task.md5)
        return RangeCheck::FileVerified;
    AppendTrace(task.url + ":" + task.md5 + "!=" + digest + "\n");
    return RangeCheck::DigestMismatch;
}

void DownloadManager::AdvanceDigests() {
    // With no transfer running there is nobody to give a turn to, and the flow waits for
    // exactly this.
    int64_t budget =
        activeTasks_.empty() ? std::numeric_limits<int64_t>::max() : kCatchUpBytesPerPump;
    // Files whose last byte is in come first: they are what the flow waits for.
    for (auto& task : verifying_) {
        if (budget <= 0)
            break;
        budget -= task->digest->CatchUp(budget);
    }
    for (auto& [path, digest] : digests_) {
        if (budget <= 0)
            break;
        budget -= digest->CatchUp(budget);
    }
    while (running_ && !verifying_.empty()) {
        auto ready = std::find_if(verifying_.begin(), verifying_.end(),
                                  [](const auto& task) { return task->digest->Complete(); });
        if (ready == verifying_.end())
            break;
        std::unique_ptr<DownloadTask> task = std::move(*ready);
        verifying_.erase(ready);
        if (CheckDigest(*task) == RangeCheck::FileVerified)
            FinishTask(std::move(task), FileResult::Done, "", running_);
        else
            RetryWholeFile(std::move(task));
    }
}

void DownloadManager::RetryWholeFile(std::unique_ptr<DownloadTask> task) {
    records_.Forget(task->recordPath);
    CountRetry(*task);
    if (static_cast<size_t>(task->urlIndex) >= task->baseUrls->size()) {
        // Bytes known to be wrong are not left where the caller, or its next run, would look.
        ReleaseTransfer(*task);
        platform::RemoveFile(task->localPath);
        platform::RemoveFile(task->recordPath);
        FinishTask(std::move(task), FileResult::Md5Mismatch, "check md5 error", running_);
        return;
    }
    platform::RemoveFile(task->localPath);
    platform::RemoveFile(task->recordPath);
    QueueFile({task->url, task->localPath, task->recordPath, task->md5, task->fileSize,
               task->onDone, task->onProgress, task->tag, task->retry, task->urlIndex,
               task->baseUrls});
    AddDoneBytes(-task->fileSize);
    DropTask(std::move(task));
}

void DownloadManager::CountRetry(DownloadTask& task) const {
    if (++task.retry >= retryLimit_) {
        task.retry = 0;
        ++task.urlIndex;
        const size_t next = static_cast<size_t>(task.urlIndex);
        if (host_ != nullptr && next < task.baseUrls->size()) {
            host_->ReportFailOver(task.url, JoinUrl((*task.baseUrls)[next - 1], task.url),
                                  (*task.baseUrls)[next]);
        }
    }
}

void DownloadManager::ReleaseTransfer(DownloadTask& task) {
    for (auto& pacer : pacers_)
        pacer.Leave(task.pacerId);
    task.heldByPacer = false;
    if (task.handle) {
        CURL* handle = task.handle.get();
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, nullptr);
        curl_easy_setopt(handle, CURLOPT_XFERINFODATA, nullptr);
        if (task.handleWasPaused) {
            // What a paused transfer received meanwhile waits in a libcurl buffer (over HTTP/2
            // that can be megabytes), which libcurl 7.88 frees on removal only when no other
            // transfer still uses the connection, and never after. Resuming hands it to the
            // write callback, which refuses it now that the task is detached, and libcurl frees
            // it; the transfer ends with the removal below. The bytes were never counted, so
            // they are fetched again.
            curl_easy_pause(handle, CURLPAUSE_CONT);
        }
        curl_multi_remove_handle(multi_.get(), handle);
        if (task.handleWasPaused) {
            // Newer libcurl releases keep a handle's pause across removal and re-adding: a
            // pooled paused handle would never receive data, nor hit the stall rule.
            task.handle.reset();
        } else {
            idleHandles_.push_back(std::move(task.handle));
        }
        task.handleWasPaused = false;
    }
    if (task.file.IsOpen())
        WriteBuffered(task);  // on failure the bytes are fetched again from `begin`
    task.buffered = 0;
    task.file.Close();
    if (task.writeBuffer)
        spareWriteBuffers_.push_back(std::move(task.writeBuffer));
}

void DownloadManager::DropTask(std::unique_ptr<DownloadTask> task) {
    ReleaseTransfer(*task);
}

void DownloadManager::FinishFailed(std::unique_ptr<DownloadTask> task, FileResult result,
                                   const std::string& message) {
    // The disk refused the last attempt's bytes: that, not the transfer error it caused, is
    // what the caller must hear, so it can name the folder and the space.
    if (task->noSpace) {
        AppendTrace(task->url + ":" + kNoSpaceMessage + ":" + task->localPath + "\n");
        FinishTask(std::move(task), FileResult::NoSpace, kNoSpaceMessage, running_);
        return;
    }
    FinishTask(std::move(task), result, message, running_);
}

void DownloadManager::FinishTask(std::unique_ptr<DownloadTask> task, FileResult result,
                                 const std::string& message, bool notify) {
    ReleaseTransfer(*task);
    if (result == FileResult::Done) {
        records_.Forget(task->recordPath);
        platform::RemoveFile(task->recordPath);
    } else {
        // The caller may clear the file away once it hears; the record must not come after.
        records_.Settle(task->recordPath);
    }
    // A failure comes after every address was tried: the last one was asked last.
    if (result != FileResult::Done && notify && host_ != nullptr && task->baseUrls &&
        !task->baseUrls->empty()) {
        host_->ReportTransferFailure(task->url, JoinUrl(task->baseUrls->back(), task->url),
                                     message);
    }
    if (notify && task->onDone)
        task->onDone(task->tag, CodeOf(result), task->url, message);
}

void DownloadManager::Reset(int32_t mode) {
    std::vector<std::unique_ptr<DownloadTask>> cancelled;
    {
        std::lock_guard lock(taskLock_);
        cancelled.swap(activeTasks_);
        for (auto& task : cancelled)
            task->active = false;
    }
    for (auto& task : cancelled) {
        // Whatever arrived since the last record is on disk now; record it for the next run.
        ReleaseTransfer(*task);
        if (!task->md5.empty())
            SaveRangeProgress(*task);
        DropTask(std::move(task));
    }
    // The next run, or the next DownloadFile, reads them.
    records_.Drain();
    TraceUnwrittenRecords();
    while (!pendingTasks_.empty()) {
        std::unique_ptr<DownloadTask> task = std::move(pendingTasks_.front());
        pendingTasks_.pop_front();
        DropTask(std::move(task));
    }
    // Their records list nothing outstanding: the next run checks those files whole.
    verifying_.clear();
    readyResults_.clear();
    fileRanges_.clear();
    digests_.clear();
    paused_ = false;
    totalBytes_ = 0;
    doneBytes_ = 0;
    lastProgressTick_ = 0;
    std::lock_guard lock(taskLock_);
    meter_.ClearSamples();
    meter_.ResetClock();
    meter_.ResetStats();
    mode_ = mode;
    limitChanged_ = true;
    for (auto& pacer : pacers_)
        pacer.Clear();
}

void DownloadManager::Stop() {
    running_ = false;
    Reset(0);
    paused_ = true;
    idleHandles_.clear();
}

}  // namespace vh::download
