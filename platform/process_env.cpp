#include "platform/process_env.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace vh::platform {

std::optional<std::string> GetEnv(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr)
        return std::nullopt;
    return std::string(value);
}

std::string HomeFolder() {
    if (auto home = GetEnv("HOME"); home && !home->empty())
        return *home;
    if (passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr) {
        return entry->pw_dir;
    }
    return "/";
}

std::string ConfigHome() {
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
    return stream != nullptr && ::isatty(::fileno(stream)) == 1;
}

}  // namespace vh::platform
