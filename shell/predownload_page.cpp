/*
 * Keeps the pre-download panel's state from main-window messages and turns it into the game's
 * answers. OnMessage records the selected page and the download page's stage, and takes progress
 * and speed figures only while the pre-download downloads. Stage, Size and Rate read that state
 * and give zeros whenever the download page is not the one selected.
 */
#include "shell/predownload_page.h"

#include "protocol/messages.h"

namespace vh::app {

void PreDownloadPage::OnMessage(int32_t msg, int64_t w, int64_t l, bool preDownloading) {
    switch (msg) {
        case MSG_PREDLC_PAGE:
            // Other page numbers keep the page and only refresh it.
            if (w >= 0 && w <= 3)
                page_ = static_cast<int>(w);
            // An l of -11 keeps the previous stage; any other value on the download page becomes
            // the stage, and -1 also clears the rate figures below.
            if (page_ == 2 && l != -11)
                stage_ = l;
            if (page_ == 2 && l == -1)
                secondsLeft_ = bytesPerSecond_ = 0;
            break;
        case MSG_DOWNLOAD_PROGRESS:
            if (preDownloading) {
                total_ = w;
                done_ = l;
            }
            break;
        case MSG_DOWNLOAD_SPEED:
            if (preDownloading) {
                secondsLeft_ = w;
                bytesPerSecond_ = l;
            }
            break;
        default:
            break;
    }
}

int64_t PreDownloadPage::Stage(bool flowBusy, bool paused) const {
    switch (page_) {
        case 1:
            return 1;
        case 2:
            // Downloading (3) only when nothing holds the download back: page 2 with stage_ 5
            // gives 3, but the same with paused true, flowBusy true or stage_ -1 gives 2.
            return flowBusy || paused || stage_ < 0 ? 2 : 3;
        case 3:
            return 4;
        default:
            return 0;
    }
}

PreDownloadPage::Figures PreDownloadPage::Size() const {
    if (page_ != 2)
        return {};
    return {total_, done_};
}

// Rate hides its figures under the same conditions that make Stage answer 2, so a paused or
// waiting download reports no speed.
PreDownloadPage::Figures PreDownloadPage::Rate(bool flowBusy, bool paused) const {
    if (page_ != 2 || flowBusy || paused || stage_ < 0)
        return {};
    return {secondsLeft_, bytesPerSecond_};
}

}  // namespace vh::app
