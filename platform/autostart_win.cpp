/*
 * Windows form of the autostart entry: a REG_SZ value named after the entry under the current
 * user's Run key, holding the executable's quoted path. WriteAutostartEntry reads the stored value
 * first and writes only when it differs, so its 1, 0 or -1 tells the caller whether anything
 * changed. RemoveAutostartEntry counts a value that is already gone as removed.
 */
#include "platform/autostart.h"

#include "platform/win_text.h"

namespace vh::platform {
namespace {

constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

}  // namespace

std::string AutostartEntryPath(const std::string& name) {
    return "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\" + name;
}

int WriteAutostartEntry(const std::string& name, const std::string& executable) {
    // The quotes keep a path with blanks one program name; a quote inside cannot be carried.
    const bool absolute = executable.size() >= 3 && executable[1] == ':';
    // A path counts as absolute only with a colon at index 1. The view's explicit length 4 keeps
    // the NUL among the refused characters, which a plain literal would end before.
    if (!absolute || executable.find_first_of(std::string_view("\"\r\n\0", 4)) != std::string::npos)
        return -1;
    std::wstring path = win::WidePath(executable);
    const std::wstring command = L"\"" + path + L"\"";
    const std::wstring valueName = win::Widen(name);
    if (win::ReadRegistryString(HKEY_CURRENT_USER, kRunKey, valueName.c_str()) == command)
        return 0;
    HKEY key = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                          nullptr) != ERROR_SUCCESS) {
        return -1;
    }
    // The byte size includes the terminating NUL: a 10-character command is stored as 22 bytes.
    const LONG written = ::RegSetValueExW(
        key, valueName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
        static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(key);
    return written == ERROR_SUCCESS ? 1 : -1;
}

bool RemoveAutostartEntry(const std::string& name) {
    const LONG result = ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, win::Widen(name).c_str());
    // ERROR_FILE_NOT_FOUND means there is nothing to remove, which the caller treats as success.
    return result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND;
}

}  // namespace vh::platform
