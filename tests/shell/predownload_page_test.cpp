/*
 * Checks PreDownloadPage, which follows the predownload panel through engine messages and reports
 * a stage, the download size and the rate. Stage and Rate also take whether a flow is busy and
 * whether the page is paused.
 */
#include "shell/predownload_page.h"

#include <gtest/gtest.h>

#include <vector>

#include "protocol/messages.h"

namespace vh::app {
namespace {

struct Message {
    int32_t msg;
    int64_t w, l;
    bool preDownloading;
};

TEST(PreDownloadPageTest, StageSizeAndRateFollowThePanel) {
    struct Case {
        const char* what;
        std::vector<Message> messages;
        bool flowBusy, paused;
        int64_t stage;
        PreDownloadPage::Figures size, rate;
    } cases[] = {
        {"nothing shown", {}, false, false, 0, {0, 0}, {0, 0}},
        {"offered", {{MSG_PREDLC_PAGE, 1, 0, false}}, false, false, 1, {0, 0}, {0, 0}},
        {"checking",
         {{MSG_PREDLC_PAGE, 2, 0, false}, {MSG_DOWNLOAD_PROGRESS, 900, 100, false}},
         false,
         false,
         3,
         {0, 0},
         {0, 0}},
        {"downloading",
         {{MSG_PREDLC_PAGE, 2, 1, true},
          {MSG_DOWNLOAD_PROGRESS, 1000, 250, true},
          {MSG_DOWNLOAD_SPEED, 30, 25, true}},
         false,
         false,
         3,
         {1000, 250},
         {30, 25}},
        {"stopped by a new run",
         {{MSG_PREDLC_PAGE, 2, 1, true},
          {MSG_DOWNLOAD_PROGRESS, 1000, 250, true},
          {MSG_DOWNLOAD_SPEED, 30, 25, true},
          {MSG_PREDLC_PAGE, -1, -1, false},
          {MSG_DOWNLOAD_PROGRESS, 5000, 10, false}},
         true,
         false,
         2,
         {1000, 250},
         {0, 0}},
        {"paused", {{MSG_PREDLC_PAGE, 2, 1, true}}, false, true, 2, {0, 0}, {0, 0}},
        {"complete",
         {{MSG_PREDLC_PAGE, 2, 1, true}, {MSG_PREDLC_PAGE, 3, 0, false}},
         false,
         false,
         4,
         {0, 0},
         {0, 0}},
    };
    // From the cases: a page message with w 1 gives stage 1, and w 3 gives 4. w 2 gives 3, but 2
    // when paused or, with a flow busy, after a -1 page message. Progress and speed count only
    // when flagged as predownloading, so checking leaves size at 0. After the stop, size keeps
    // 1000 and 250 while rate drops to 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PreDownloadPage page;
        for (const auto& m : c.messages)
            page.OnMessage(m.msg, m.w, m.l, m.preDownloading);
        EXPECT_EQ(page.Stage(c.flowBusy, c.paused), c.stage);
        EXPECT_EQ(page.Size().w, c.size.w);
        EXPECT_EQ(page.Size().l, c.size.l);
        EXPECT_EQ(page.Rate(c.flowBusy, c.paused).w, c.rate.w);
        EXPECT_EQ(page.Rate(c.flowBusy, c.paused).l, c.rate.l);
    }
}

}  // namespace
}  // namespace vh::app
