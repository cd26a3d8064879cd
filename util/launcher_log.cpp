#include "util/launcher_log.h"

#include <cstdio>
#include <optional>

#include "platform/clock.h"
#include "platform/files.h"
#include "util/path.h"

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
    std::string line = TimeStamp() + "  ";
    line.reserve(line.size() + text.size() + 1);
    for (char c : text)
        line += (c == '\n' || c == '\r') ? ' ' : c;
    line += '\n';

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
