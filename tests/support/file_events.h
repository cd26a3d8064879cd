// Records what the file layer reports (writes, flushes, renames) while it lives, or until Stop,
// for tests that check the order in which data and the records claiming it reach the disk.
#pragma once

#include <string>
#include <vector>

#include "platform/files.h"

namespace vh::test {

class FileEventRecorder {
  public:
    struct Event {
        platform::FileEvent kind;
        std::string path, to;
    };

    FileEventRecorder() {
        // The layer calls the observer under its own lock, so events from several threads
        // arrive one at a time.
        platform::SetFileEventObserver(
            [this](platform::FileEvent kind, const std::string& path, const std::string& to) {
                events_.push_back({kind, path, to});
            });
    }
    ~FileEventRecorder() { Stop(); }
    FileEventRecorder(const FileEventRecorder&) = delete;
    FileEventRecorder& operator=(const FileEventRecorder&) = delete;

    void Stop() { platform::SetFileEventObserver(nullptr); }
    // Read after Stop: until then the layer may still be adding to it.
    const std::vector<Event>& Events() const { return events_; }

  private:
    std::vector<Event> events_;
};

}  // namespace vh::test
