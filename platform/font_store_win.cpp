#include "platform/font_store.h"

#include "platform/files.h"
#include "platform/process_env.h"
#include "platform/win_text.h"

namespace vh::platform {
namespace {

constexpr const wchar_t* kUserFontsKey = L"Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts";

bool IsBareFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\\:\0", 4)) == std::string::npos;
}

// The value the font is registered under: its file name without the extension, as a TrueType
// font (the system reads the faces from the file itself).
std::wstring RegistryName(const std::string& fileName) {
    const size_t dot = fileName.rfind('.');
    return win::Widen(fileName.substr(0, dot == 0 ? std::string::npos : dot)) + L" (TrueType)";
}

}  // namespace

// The per-user font folder (%LOCALAPPDATA%\Microsoft\Windows\Fonts): fonts there, registered
// under the user's Fonts key, need no administrator rights.
std::string UserFontFolder() {
    return DataHome() + "/Microsoft/Windows/Fonts";
}

bool RegisterUserFont(const std::string& fileName) {
    if (!IsBareFileName(fileName))
        return false;
    const std::wstring path = win::WidePath(UserFontFolder() + "/" + fileName);
    HKEY key = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, kUserFontsKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                          &key, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    const LONG written = ::RegSetValueExW(key, RegistryName(fileName).c_str(), 0, REG_SZ,
                                          reinterpret_cast<const BYTE*>(path.c_str()),
                                          static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(key);
    if (written != ERROR_SUCCESS)
        return false;
    // Programs already running see the font at once; later sessions load it from the key.
    if (::AddFontResourceW(path.c_str()) > 0)
        ::PostMessageW(HWND_BROADCAST, WM_FONTCHANGE, 0, 0);
    return true;
}

bool UnregisterUserFont(const std::string& fileName) {
    if (!IsBareFileName(fileName))
        return false;
    ::RemoveFontResourceW(win::WidePath(UserFontFolder() + "/" + fileName).c_str());
    const LONG deleted =
        ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kUserFontsKey, RegistryName(fileName).c_str());
    return deleted == ERROR_SUCCESS || deleted == ERROR_FILE_NOT_FOUND;
}

bool InstallUserFont(const std::string& fileName, std::string_view bytes) {
    if (!IsBareFileName(fileName) || !CreateDirectoryTree(UserFontFolder()))
        return false;
    // A font the session has loaded is locked: it is let go before the file is replaced.
    UnregisterUserFont(fileName);
    return ReplaceFileContents(UserFontFolder() + "/" + fileName, bytes) &&
           RegisterUserFont(fileName);
}

bool RemoveUserFont(const std::string& fileName) {
    if (!IsBareFileName(fileName))
        return false;
    const bool unregistered = UnregisterUserFont(fileName);
    const std::string path = UserFontFolder() + "/" + fileName;
    return (RemoveFile(path) || !PathExists(path)) && unregistered;
}

bool IsUserFontInstalled(const std::string& fileName) {
    if (!IsBareFileName(fileName))
        return false;
    const std::string path = UserFontFolder() + "/" + fileName;
    return IsRegularFile(path) &&
           win::ReadRegistryString(HKEY_CURRENT_USER, kUserFontsKey,
                                   RegistryName(fileName).c_str()) == win::WidePath(path);
}

}  // namespace vh::platform
