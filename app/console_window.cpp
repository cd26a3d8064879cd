#include "app/console_window.h"

#include "protocol/messages.h"

namespace vh::app {

std::string FormatMessageLine(int32_t message, int64_t w, int64_t l) {
    const char* name = MessageName(message);
    return "{\"msg\": " + std::to_string(message) + ", \"name\": \"" + (name ? name : "") +
           "\", \"w\": " + std::to_string(w) + ", \"l\": " + std::to_string(l) + "}";
}

void ConsoleWindow::OnMessage(int32_t message, int64_t w, int64_t l) {
    std::fprintf(out_, "%s\n", FormatMessageLine(message, w, l).c_str());
    // Whoever reads the lines sees each one as it happens.
    std::fflush(out_);
}

}  // namespace vh::app
