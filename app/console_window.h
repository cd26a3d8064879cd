// The main window's stand-in while the launcher runs without one: every message it receives
// becomes one JSON line, {"msg": 2129, "name": "MSG_DOWNLOAD_PROGRESS", "w": 123, "l": 45}.
#pragma once

#include <cstdio>
#include <string>

#include "app/ports.h"

namespace vh::app {

std::string FormatMessageLine(int32_t message, int64_t w, int64_t l);

class ConsoleWindow : public MessageSink {
  public:
    explicit ConsoleWindow(std::FILE* out) : out_(out) {}
    void OnMessage(int32_t message, int64_t w, int64_t l) override;

  private:
    std::FILE* out_;
};

}  // namespace vh::app
