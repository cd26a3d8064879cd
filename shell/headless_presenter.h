// What "launcher headless" shows: the main-window messages of the update flow drawn as a progress
// bar with percentage, speed and time left on a terminal, as plain lines when the output is not a
// terminal, or as one JSON object per line. It is the main window's message sink in headless mode.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace vh::app {

class HeadlessPresenter {
  public:
    enum class Style { Bar, Lines, Json };

    // Bar when `out` is a terminal, Lines otherwise; Json when asked for.
    static Style ChooseStyle(bool json, std::FILE* out);

    // Progress goes to `out`; notices (dialogs, statuses) go to `out` as well, except in the JSON
    // style, where they go to `notices` so that `out` stays one JSON object per line.
    // `nowMs` is a monotonic clock in milliseconds (the steady clock unless a test sets one).
    HeadlessPresenter(Style style, std::FILE* out, std::FILE* notices,
                      std::function<int64_t()> nowMs = nullptr);

    // The main-window message sink.
    void OnMessage(int msg, int64_t wParam, int64_t lParam);
    // A status line, e.g. "game: checking files".
    void ShowStatus(const std::string& text);
    // A message box, printed with the button the headless player pressed.
    void ShowDialog(const std::string& title, const std::string& text, const std::string& detail,
                    const std::string& answer);
    // Ends the output: a last line break under a bar, or the JSON end object.
    void Finish(int exitCode, const std::string& error);

  private:
    void DrawBar();
    // The speed to show: the engine's figure, or at 100 % without one the average since the
    // download's first progress.
    int64_t ShownSpeed() const;
    void ClearBar();
    void PrintLine(std::FILE* stream, const std::string& text);

    Style style_;
    std::FILE* out_;
    std::FILE* notices_;
    std::function<int64_t()> nowMs_;
    bool downloading_ = false;
    int checkPercent_ = 0;
    int64_t totalBytes_ = 0;
    int64_t doneBytes_ = 0;
    int64_t bytesPerSecond_ = 0;
    int64_t downloadStartMs_ = 0;
    int64_t downloadStartBytes_ = 0;
    int64_t measuredBytesPerSecond_ = 0;
    int64_t secondsLeft_ = -1;
    bool paused_ = false;
    std::string lastBar_;
    int lastLinePercent_ = -1;
};

// "123B", "1.50K", "12.25M", "2.00G".
std::string FormatBytes(int64_t bytes);

}  // namespace vh::app
