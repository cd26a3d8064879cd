/*
 * Gives the Windows side of the process environment. It captures the wide environment block, and
 * it reads variables with the two-call size-then-value pattern. For each folder it takes a
 * drive-qualified environment variable first, then the known-folder API, then a path built under
 * the profile.
 */
#include "platform/process_env.h"

#include "platform/win_text.h"

#include <io.h>
#include <shlobj.h>

#include <cstdio>
#include <cwchar>

namespace vh::platform {

namespace {

// Written once in main before any thread starts, only read afterwards.
std::optional<std::vector<std::string>>& CapturedEnvironment() {
    static std::optional<std::vector<std::string>> captured;
    return captured;
}

}  // namespace

void CaptureStartEnvironment() {
    std::vector<std::string> copy;
    if (wchar_t* block = ::GetEnvironmentStringsW()) {
        // The block holds NUL-terminated entries and ends with an empty one; each step moves past
        // an entry's length plus its terminator.
        for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1)
            copy.push_back(win::Narrow(entry));
        ::FreeEnvironmentStringsW(block);
    }
    CapturedEnvironment() = std::move(copy);
}

const std::vector<std::string>* StartEnvironment() {
    const auto& captured = CapturedEnvironment();
    return captured ? &*captured : nullptr;
}

std::optional<std::string> GetEnv(const std::string& name) {
    const std::wstring wide = win::Widen(name);
    const DWORD size = ::GetEnvironmentVariableW(wide.c_str(), nullptr, 0);
    // Only a variable that is absent gives nullopt; any other zero result is returned as an empty
    // string.
    if (size == 0)
        return ::GetLastError() == ERROR_ENVVAR_NOT_FOUND ? std::nullopt
                                                          : std::optional<std::string>("");
    // The first call's size counts the terminator and the second returns the length without it:
    // "abc" gives size 4 and n 3, so the resize drops the NUL.
    std::wstring value(size, L'\0');
    const DWORD n = ::GetEnvironmentVariableW(wide.c_str(), value.data(), size);
    value.resize(n);
    return win::Narrow(value);
}

namespace {

std::string KnownFolder(REFKNOWNFOLDERID id) {
    PWSTR path = nullptr;
    std::string result;
    // The path is freed whether or not the call succeeded.
    if (SUCCEEDED(::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path)))
        result = win::NarrowPath(path);
    ::CoTaskMemFree(path);
    return result;
}

// An environment variable holding an absolute path, as the POSIX side takes $XDG_* only when
// absolute.
std::optional<std::string> AbsoluteFromEnv(const char* name) {
    auto value = GetEnv(name);
    // Needs a drive form with a colon second and at least three characters, so "C:" alone is
    // rejected. Backslashes become slashes so that appended parts such as "/AppData/Roaming"
    // match.
    if (!value || value->size() < 3 || (*value)[1] != ':')
        return std::nullopt;
    for (char& c : *value) {
        if (c == '\\')
            c = '/';
    }
    return value;
}

}  // namespace

// The user's profile folder (%USERPROFILE%).
std::string HomeFolder() {
    if (auto home = AbsoluteFromEnv("USERPROFILE"))
        return *home;
    std::string profile = KnownFolder(FOLDERID_Profile);
    // Last resort when neither the variable nor the known folder gives a path.
    return profile.empty() ? "C:/" : profile;
}

// The roaming application data folder (%APPDATA%).
std::string ConfigHome() {
    if (auto dir = AbsoluteFromEnv("APPDATA"))
        return *dir;
    std::string folder = KnownFolder(FOLDERID_RoamingAppData);
    // Falls back to a path under HomeFolder, which itself never returns empty.
    return folder.empty() ? HomeFolder() + "/AppData/Roaming" : folder;
}

// The local application data folder (%LOCALAPPDATA%).
std::string DataHome() {
    if (auto dir = AbsoluteFromEnv("LOCALAPPDATA"))
        return *dir;
    std::string folder = KnownFolder(FOLDERID_LocalAppData);
    return folder.empty() ? HomeFolder() + "/AppData/Local" : folder;
}

bool IsTerminal(std::FILE* stream) {
    if (stream == nullptr)
        return false;
    HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
    DWORD mode = 0;
    // GetConsoleMode succeeds only on a console handle, so output redirected to a file or pipe
    // gives false.
    return handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode) != 0;
}

}  // namespace vh::platform
