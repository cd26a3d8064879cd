// One byte range of a file on its way from the content servers to the disk; the engine's
// private unit of work.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "download/curl_handles.h"
#include "download/download_manager.h"
#include "download/prefix_digest.h"
#include "platform/files.h"

namespace vh::download {

// A file as its caller asked for it, queued again whole when its digest did not match.
struct DownloadManager::FileRequest {
    std::string url;
    std::string localPath;
    std::string recordPath;
    std::string md5;
    int64_t size = 0;
    FileDoneCallback onDone;
    ProgressCallback onProgress;
    int32_t tag = 0;
    int32_t retry = 0;
    int32_t urlIndex = 0;
    UrlList baseUrls;
};

struct DownloadTask {
    // How the server answered the current request, judged at its first block of data.
    enum class Reply { Unknown, Accepted, Rejected, Discarded };

    DownloadManager* owner = nullptr;
    std::string url;         // relative path on the content server
    std::string localPath;   // the target file
    std::string recordPath;  // its resume record
    std::string md5;         // of the whole file; empty: no check and no resume record
    // The base addresses the file was queued with. Retries stay on them even when the flow
    // points the engine at other servers meanwhile.
    std::shared_ptr<const std::vector<std::string>> baseUrls;
    CurlEasy handle;       // borrowed from the pool while started
    platform::File file;   // open while started
    int32_t retry = 0;     // attempts made on the current base address
    int32_t urlIndex = 0;  // entry of baseUrls in use
    int32_t tag = 0;
    uint32_t lastFlushTick = 0;
    int32_t index = 0;  // number of the range within the file
    int64_t begin = 0;  // next offset to write
    int64_t end = 0;    // last offset of the range (inclusive)
    int64_t fileSize = 0;
    int64_t attemptBegin = 0;   // begin when the current request started
    int64_t writtenBackTo = 0;  // the disk was asked to write the range's bytes up to here
    Reply reply = Reply::Unknown;
    std::string rejection;  // why a Rejected reply was refused, for the final message
    char errorBuffer[CURL_ERROR_SIZE] = {};
    FileDoneCallback onDone;
    ProgressCallback onProgress;
    // The file's digest as it arrives, shared by its ranges; none without an MD5.
    std::shared_ptr<PrefixDigest> digest;
    // How the shared pacer knows this transfer (new for each start); while it waits in the
    // pacer's line the transfer is paused with a block pending.
    uint64_t pacerId = 0;
    bool heldByPacer = false;
    // The handle was paused during this transfer (by the player or the pacer).
    bool handleWasPaused = false;
    // In the engine's list of running transfers. Only the pumping thread changes or reads it.
    bool active = false;
    // Received bytes not yet written; they follow `begin`. Borrowed from the engine while
    // started.
    std::unique_ptr<char[]> writeBuffer;
    size_t buffered = 0;
    // The last write failed because the disk is full or the file reached the process's size
    // limit. Attempts go on (space may come back); a final failure is reported as NoSpace.
    bool noSpace = false;

    bool Complete() const { return begin > end; }
    // The next offset the server is expected to send.
    int64_t NextReceived() const { return begin + static_cast<int64_t>(buffered); }
};

}  // namespace vh::download
