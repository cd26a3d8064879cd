// Progress lines for the publisher's long steps (hashing, copying, diffing): redrawn in place on
// a terminal, one line per tenth of the work otherwise, so logs stay short.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

namespace vh::publish {

class Progress {
  public:
    // Writes to `out` (the tool passes standard error); nullptr keeps it silent.
    explicit Progress(std::FILE* out);

    void Begin(const std::string& task, int64_t totalItems, int64_t totalBytes);
    // One item of `bytes` bytes is done. Safe to call from several threads.
    void Advance(int64_t bytes);
    void End();
    // A line of its own, outside any step.
    void Note(const std::string& line);

  private:
    void Draw(bool final);

    std::FILE* out_;
    bool terminal_ = false;
    std::mutex mutex_;
    std::string task_;
    int64_t totalItems_ = 0, totalBytes_ = 0, doneItems_ = 0, doneBytes_ = 0;
    int lastTenth_ = -1;
    int64_t lastDrawMs_ = 0;
};

}  // namespace vh::publish
