/*
 * Turns the update flow's main-window messages into terminal output in one of three styles chosen
 * up front. In Json style each message becomes one line through FormatMessageLine, and notices go
 * to a separate stream. Otherwise OnMessage folds the check and download messages into state: the
 * phase, percentages, byte counts, the engine's speed and time left, and the pause flag. It then
 * either redraws a single carriage-return bar or prints a plain line per ten-percent step.
 * PrintLine erases a drawn bar before writing to the same stream, and Finish closes the output
 * with a line break or the JSON end object.
 */
#include "shell/headless_presenter.h"

#include <json/json.h>

#include <algorithm>
#include <chrono>

#include "app/console_window.h"
#include "platform/process_env.h"
#include "protocol/messages.h"
#include "util/text.h"

namespace vh::app {

namespace {

constexpr int kBarWidth = 30;

// Integer percentage of done over total, clamped to 0..100, and 0 while the total is zero or
// unknown. For example, 750 of 1000 gives 75, and more done than total gives 100.
int Percent(int64_t done, int64_t total) {
    if (total <= 0)
        return 0;
    return static_cast<int>(std::clamp<int64_t>(done * 100 / total, 0, 100));
}

std::string Bar(int percent) {
    // For example, 75 percent gives 75*30/100 = 22 marks and 8 dots. Callers pass values from
    // Percent or the clamped checkPercent_, so filled stays within the width.
    const size_t filled = static_cast<size_t>(percent * kBarWidth / 100);
    // Appended piece by piece: GCC 12 at -O3 takes "[" + std::string(...) for an overlapping
    // copy (-Wrestrict), a false alarm that would stop a build with warnings as errors.
    std::string bar;
    bar.reserve(kBarWidth + 2);
    bar += '[';
    bar.append(filled, '#');
    bar.append(kBarWidth - filled, '.');
    bar += ']';
    return bar;
}

}  // namespace

// Picks the largest binary unit the value reaches and shows two decimals: 1536 gives "1.50K", and
// 1023 gives "1023B". Negative values fall through to the plain-bytes branch.
std::string FormatBytes(int64_t bytes) {
    char text[32];
    double value = static_cast<double>(bytes);
    if (bytes >= (int64_t(1) << 30)) {
        std::snprintf(text, sizeof text, "%.2fG", value / double(1 << 30));
    } else if (bytes >= (1 << 20)) {
        std::snprintf(text, sizeof text, "%.2fM", value / double(1 << 20));
    } else if (bytes >= 1024) {
        std::snprintf(text, sizeof text, "%.2fK", value / 1024.0);
    } else {
        std::snprintf(text, sizeof text, "%lldB", static_cast<long long>(bytes));
    }
    return text;
}

HeadlessPresenter::Style HeadlessPresenter::ChooseStyle(bool json, std::FILE* out) {
    if (json)
        return Style::Json;
    // A bar needs a terminal, because it is redrawn in place with a carriage return and an
    // erase-line escape. Piped or redirected output gets plain lines instead.
    return platform::IsTerminal(out) ? Style::Bar : Style::Lines;
}

HeadlessPresenter::HeadlessPresenter(Style style, std::FILE* out, std::FILE* notices,
                                     std::function<int64_t()> nowMs)
    : style_(style),
      out_(out),
      notices_(style == Style::Json ? notices : out),
      nowMs_(std::move(nowMs)) {
    // Tests may pass their own clock. Otherwise the steady clock is used, which is monotonic, so
    // elapsed download times never go negative.
    if (!nowMs_) {
        nowMs_ = [] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                .count();
        };
    }
}

int64_t HeadlessPresenter::ShownSpeed() const {
    // The engine's figure is shown whenever it exists, and below 100 % even when it is still zero.
    // Only a download that reached 100 % with no engine figure falls back to the measured average.
    if (bytesPerSecond_ > 0 || Percent(doneBytes_, totalBytes_) < 100)
        return bytesPerSecond_;
    return measuredBytesPerSecond_;
}

void HeadlessPresenter::OnMessage(int msg, int64_t wParam, int64_t lParam) {
    // Json style writes every message, including ones the text styles ignore, and keeps none of
    // the progress state.
    if (style_ == Style::Json) {
        std::fprintf(out_, "%s\n", FormatMessageLine(msg, wParam, lParam).c_str());
        std::fflush(out_);
        return;
    }
    switch (msg) {
        case MSG_CHECK_PROGRESS:
            downloading_ = false;
            checkPercent_ = static_cast<int>(std::clamp<int64_t>(lParam, 0, 100));
            break;
        case MSG_DOWNLOAD_PROGRESS:
            // The first progress after a check phase, or at the very start, begins a new download.
            // It resets the line step so the first download line prints, and records the start
            // time and bytes for the measured average.
            if (!downloading_) {
                lastLinePercent_ = -1;
                downloadStartMs_ = nowMs_();
                downloadStartBytes_ = lParam;
                measuredBytesPerSecond_ = 0;
            }
            downloading_ = true;
            totalBytes_ = wParam;
            doneBytes_ = lParam;
            // The engine's figures come once a second; a download that ends sooner has none.
            if (const int64_t elapsedMs = nowMs_() - downloadStartMs_; elapsedMs > 0)
                measuredBytesPerSecond_ = (doneBytes_ - downloadStartBytes_) * 1000 / elapsedMs;
            break;
        case MSG_DOWNLOAD_SPEED:
            secondsLeft_ = wParam;
            bytesPerSecond_ = lParam;
            break;
        case MSG_DOWNLOAD_PAUSED:
            paused_ = lParam != 0;
            break;
        default:
            // Any other message changes nothing shown, so there is no redraw and no line.
            return;
    }
    if (style_ == Style::Bar) {
        DrawBar();
        return;
    }
    // Plain lines: one per ten percent, and the speed figures once a second while downloading.
    int percent = downloading_ ? Percent(doneBytes_, totalBytes_) : checkPercent_;
    int step = percent / 10;
    // lastLinePercent_ holds the ten-percent step, not the percent. Going from 42 % to 48 % stays
    // in step 4 and prints nothing, while reaching 50 % prints. Speed and pause messages always
    // print, so their new figures appear.
    if (step == lastLinePercent_ && msg != MSG_DOWNLOAD_SPEED && msg != MSG_DOWNLOAD_PAUSED)
        return;
    lastLinePercent_ = step;
    char line[256];
    if (downloading_) {
        std::snprintf(line, sizeof line, "download %3d%% %s/%s %s/s %s left%s", percent,
                      FormatBytes(doneBytes_).c_str(), FormatBytes(totalBytes_).c_str(),
                      FormatBytes(ShownSpeed()).c_str(),
                      secondsLeft_ < 0 ? "--:--:--" : util::FormatDuration(secondsLeft_).c_str(),
                      paused_ ? " (paused)" : "");
    } else {
        std::snprintf(line, sizeof line, "check %3d%%", percent);
    }
    PrintLine(out_, line);
}

void HeadlessPresenter::DrawBar() {
    char line[256];
    if (downloading_) {
        int percent = Percent(doneBytes_, totalBytes_);
        std::snprintf(line, sizeof line, "download %s %3d%% %9s/%-9s %9s/s %s left%s",
                      Bar(percent).c_str(), percent, FormatBytes(doneBytes_).c_str(),
                      FormatBytes(totalBytes_).c_str(), FormatBytes(ShownSpeed()).c_str(),
                      secondsLeft_ < 0 ? "--:--:--" : util::FormatDuration(secondsLeft_).c_str(),
                      paused_ ? " paused" : "");
    } else {
        std::snprintf(line, sizeof line, "check    %s %3d%%", Bar(checkPercent_).c_str(),
                      checkPercent_);
    }
    // Redraws only when the text changed, so a run of identical messages does not rewrite the
    // terminal.
    if (line == lastBar_)
        return;
    lastBar_ = line;
    // The carriage return goes back to the first column, and ESC[K erases whatever remains of an
    // older, longer bar.
    std::fprintf(out_, "\r%s\x1b[K", line);
    std::fflush(out_);
}

void HeadlessPresenter::ClearBar() {
    // Writes nothing when no bar is on screen. Clearing lastBar_ makes the next DrawBar draw again
    // below the printed line, even when its text is the same as before.
    if (style_ == Style::Bar && !lastBar_.empty()) {
        std::fputs("\r\x1b[K", out_);
        lastBar_.clear();
    }
}

void HeadlessPresenter::PrintLine(std::FILE* stream, const std::string& text) {
    // The bar lives only on out_, so it is erased only when the line is written there as well.
    if (stream == out_)
        ClearBar();
    // Status lines carry file names and addresses a server chose.
    std::fprintf(stream, "%s\n", util::PrintableText(text, true).c_str());
    std::fflush(stream);
}

void HeadlessPresenter::ShowStatus(const std::string& text) {
    PrintLine(notices_, text);
}

void HeadlessPresenter::ShowDialog(const std::string& title, const std::string& text,
                                   const std::string& detail, const std::string& answer) {
    using util::PrintableText;
    // Not "[" + text + ...: the same GCC 12 -Wrestrict false alarm as in Bar.
    std::string shown = "[";
    shown += PrintableText(title);
    shown += "] ";
    shown += PrintableText(text, true);
    if (!detail.empty())
        shown += "\n  " + PrintableText(detail);
    if (!answer.empty())
        shown += "\n  -> " + PrintableText(answer);
    PrintLine(notices_, shown);
}

void HeadlessPresenter::Finish(int exitCode, const std::string& error) {
    if (style_ == Style::Json) {
        // Written from the whole string: a NUL inside a server's name must not end it early.
        Json::StreamWriterBuilder writer;
        writer["indentation"] = "";
        std::fprintf(out_, "{\"end\": true, \"exit\": %d, \"error\": %s}\n", exitCode,
                     Json::writeString(writer, Json::Value(error)).c_str());
        std::fflush(out_);
        return;
    }
    // A drawn bar ends without a line break; this one keeps whatever follows from starting on the
    // bar's line.
    if (style_ == Style::Bar && !lastBar_.empty()) {
        std::fputs("\n", out_);
        lastBar_.clear();
    }
    std::fflush(out_);
}

}  // namespace vh::app
