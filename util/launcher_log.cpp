#include "util/launcher_log.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "platform/clock.h"
#include "platform/files.h"
#include "util/path.h"
#include "util/text.h"

namespace vh::util {

namespace {

std::string TimeStamp() {
    platform::UtcDateTime now = platform::CurrentUtc();
    char text[32];
    std::snprintf(text, sizeof(text), "%04d-%02d-%02d %02d:%02d:%02d", now.year, now.month, now.day,
                  now.hour, now.minute, now.second);
    return text;
}

}  // namespace

LauncherLog::LauncherLog(std::string path, int64_t rotateBytes)
    : path_(std::move(path)), rotateBytes_(rotateBytes) {}

bool LauncherLog::Write(std::string_view text) {
    // One entry, one line: line breaks become blanks, and other control bytes (a server's file
    // name may carry terminal escapes) are written out as \xNN so reading the log is safe.
    std::string flat(text);
    std::replace_if(
        flat.begin(), flat.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    std::string line = TimeStamp() + "  " + PrintableText(flat) + '\n';

    std::lock_guard<std::mutex> lock(mutex_);
    std::optional<int64_t> size = platform::FileSize(path_);
    if (size && *size > 0 && *size + int64_t(line.size()) > rotateBytes_) {
        const std::string old = path_ + ".1";
        // The log must stay bounded: when the old copy cannot take it, it starts afresh.
        if (!platform::RenameFile(path_, old))
            platform::RemoveFile(path_);
    }
    MakeParentFolders(path_);
    platform::File file = platform::File::OpenForAppend(path_);
    return file.IsOpen() && file.WriteAll(line.data(), line.size());
}

}  // namespace vh::util
