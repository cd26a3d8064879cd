/*
 * Gives the POSIX side of the process environment: a snapshot of environ, getenv lookups, and the
 * home, config and data folders. For the config and data folders an XDG variable is used only when
 * it is absolute.
 */
#include "platform/process_env.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

extern char** environ;

namespace vh::platform {
namespace {

// Written once in main before any thread starts, only read afterwards.
std::optional<std::vector<std::string>>& CapturedEnvironment() {
    // nullopt until captured, which tells "never captured" apart from a captured environment that
    // is empty.
    static std::optional<std::vector<std::string>> captured;
    return captured;
}

}  // namespace

void CaptureStartEnvironment() {
    std::vector<std::string> copy;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
        copy.emplace_back(*entry);
    CapturedEnvironment() = std::move(copy);
}

const std::vector<std::string>* StartEnvironment() {
    const auto& captured = CapturedEnvironment();
    // Null lets process.cpp fall back to the live environ.
    return captured ? &*captured : nullptr;
}

std::optional<std::string> GetEnv(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr)
        return std::nullopt;
    return std::string(value);
}

std::string HomeFolder() {
    // An empty HOME counts as unset and falls through to the password entry.
    if (auto home = GetEnv("HOME"); home && !home->empty())
        return *home;
    if (passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr) {
        return entry->pw_dir;
    }
    return "/";
}

std::string ConfigHome() {
    // A relative value such as "cfg" is ignored, giving $HOME/.config instead.
    if (auto dir = GetEnv("XDG_CONFIG_HOME"); dir && !dir->empty() && dir->front() == '/') {
        return *dir;
    }
    return HomeFolder() + "/.config";
}

std::string DataHome() {
    if (auto dir = GetEnv("XDG_DATA_HOME"); dir && !dir->empty() && dir->front() == '/') {
        return *dir;
    }
    return HomeFolder() + "/.local/share";
}

bool IsTerminal(std::FILE* stream) {
    // isatty returns 1 only for a terminal; a null stream is never one.
    return stream != nullptr && ::isatty(::fileno(stream)) == 1;
}

}  // namespace vh::platform
