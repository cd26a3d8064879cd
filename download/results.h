// How the engine's file downloads and requests end, by name, and the numbers their callbacks
// carry for them. Those numbers reach the error dialog and the logs, so they stay as they are:
// some names share a number, and the message tells them apart.
#pragma once

#include <cstdint>

namespace vh::download {

enum class FileResult {
    Done,
    NoAddress,    // the address list was empty
    InvalidSize,  // a negative size was asked for
    OpenFailed,   // the local file could not be opened or created
    HttpError,    // every address failed with a transfer error or an HTTP status
    Incomplete,   // the ranges kept ending short on every address
    Md5Mismatch,  // the finished file's digest differs on every address
    NoSpace,      // the disk (or the process's file-size limit) refused the file's bytes
};

// The message of a NoSpace result, which shares its number with OpenFailed: callers that name
// the folder and the space still needed tell the two apart by it.
inline constexpr const char* kNoSpaceMessage = "no space left on the disk";

enum class RequestResult {
    Done,
    NoAddress,  // the address list was empty
    Failed,     // every attempt on every address failed
};

constexpr int32_t CodeOf(FileResult result) {
    switch (result) {
        case FileResult::Done:
            return 0;
        case FileResult::NoAddress:
        case FileResult::InvalidSize:
        case FileResult::Incomplete:
            return -1;
        case FileResult::OpenFailed:
        case FileResult::NoSpace:
            return -2;
        case FileResult::HttpError:
            return -3;
        case FileResult::Md5Mismatch:
            return -4;
    }
    return -1;
}

constexpr int32_t CodeOf(RequestResult result) {
    switch (result) {
        case RequestResult::Done:
            return 0;
        case RequestResult::NoAddress:
            return -1;
        case RequestResult::Failed:
            return -2;
    }
    return -2;
}

}  // namespace vh::download
