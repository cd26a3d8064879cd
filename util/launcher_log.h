// The launcher log: what a player attaches to a support request. One line per event, stamped
// with the UTC time, appended to one file that is rotated at a size limit, keeping one older
// copy beside it ("<name>.1").
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace vh::util {

class LauncherLog {
  public:
    static constexpr int64_t kRotateBytes = 1024 * 1024;

    explicit LauncherLog(std::string path, int64_t rotateBytes = kRotateBytes);

    // Appends "YYYY-MM-DD hh:mm:ss  <text>" as one line (line breaks inside the text become
    // blanks). When the file would grow past the limit it first becomes the old copy, replacing
    // the previous one. False when the line could not be written; the launcher goes on.
    bool Write(std::string_view text);

    const std::string& Path() const { return path_; }

  private:
    std::mutex mutex_;  // the flow and the window may both write
    std::string path_;
    int64_t rotateBytes_;
};

}  // namespace vh::util
