// What the pre-download panel of the main window knows, for a launcher without windows: which
// page the pre-download messages select, the stage the game is told, and the size and rate
// figures the game may ask for while the pre-download downloads. Thread 0, like the window.
#pragma once

#include <cstdint>

namespace vh::app {

class PreDownloadPage {
  public:
    // The three answers to the game's questions.
    struct Figures {
        int64_t w = 0, l = 0;
    };

    // The main-window messages. `preDownloading` tells whether the pre-download is in its
    // downloading step: only then are the progress figures its own.
    void OnMessage(int32_t msg, int64_t w, int64_t l, bool preDownloading);

    // `flowBusy`: an update run is in its checking, downloading or applying steps; `paused`: the
    // engine is paused. Stage: 0 none, 1 ready to start, 2 paused or waiting, 3 downloading,
    // 4 finished.
    int64_t Stage(bool flowBusy, bool paused) const;
    Figures Size() const;                            // (total bytes, bytes done)
    Figures Rate(bool flowBusy, bool paused) const;  // (seconds left, bytes per second)
    int Page() const { return page_; }

  private:
    int page_ = 0;  // 0 none, 1 ready, 2 downloading, 3 finished
    // The download page's own stage: 0 checking, positive downloading, -1 stopped or paused.
    int64_t stage_ = 0;
    int64_t total_ = 0, done_ = 0;
    int64_t secondsLeft_ = 0, bytesPerSecond_ = 0;
};

}  // namespace vh::app
