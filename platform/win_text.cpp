/*
 * Converts text between UTF-8 and UTF-16 with the Windows conversion calls, and swaps path
 * separators on top of those conversions. It also reads registry values from the 64-bit view. Each
 * conversion asks for the size first, then fills a buffer of exactly that size.
 */
#include "platform/win_text.h"

#include <vector>

namespace vh::platform::win {

std::wstring Widen(std::string_view utf8) {
    if (utf8.empty())
        return {};
    const int size =
        ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    // A size of 0 means the conversion failed, and the result is then an empty string.
    std::wstring out(static_cast<size_t>(size > 0 ? size : 0), L'\0');
    if (size > 0) {
        ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(),
                              size);
    }
    return out;
}

std::string Narrow(std::wstring_view utf16) {
    if (utf16.empty())
        return {};
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) {
        ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(),
                              size, nullptr, nullptr);
    }
    return out;
}

std::wstring WidePath(std::string_view utf8) {
    std::wstring path = Widen(utf8);
    for (wchar_t& c : path) {
        if (c == L'/')
            c = L'\\';
    }
    return path;
}

std::string NarrowPath(std::wstring_view utf16) {
    std::string path = Narrow(utf16);
    for (char& c : path) {
        if (c == '\\')
            c = '/';
    }
    return path;
}

std::wstring ReadRegistryString(HKEY root, const wchar_t* key, const wchar_t* value) {
    DWORD bytes = 0;
    // RRF_SUBKEY_WOW6464KEY reads the 64-bit registry view even from a 32-bit process.
    const DWORD flags = RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY;
    // This first call only measures. A value shorter than one character counts as missing.
    if (::RegGetValueW(root, key, value, flags, nullptr, nullptr, &bytes) != ERROR_SUCCESS ||
        bytes < sizeof(wchar_t)) {
        return {};
    }
    // One extra zeroed element keeps a terminator after the data, so the string built from
    // buffer.data() stops at the first L'\0'.
    std::vector<wchar_t> buffer(bytes / sizeof(wchar_t) + 1, L'\0');
    bytes = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    if (::RegGetValueW(root, key, value, flags, nullptr, buffer.data(), &bytes) != ERROR_SUCCESS)
        return {};
    return std::wstring(buffer.data());
}

uint32_t ReadRegistryNumber(HKEY root, const wchar_t* key, const wchar_t* value,
                            uint32_t fallback) {
    DWORD number = 0;
    DWORD bytes = sizeof number;
    if (::RegGetValueW(root, key, value, RRF_RT_REG_DWORD | RRF_SUBKEY_WOW6464KEY, nullptr, &number,
                       &bytes) != ERROR_SUCCESS) {
        // A value of another type than DWORD fails the RRF_RT_REG_DWORD check and also gives the
        // fallback.
        return fallback;
    }
    return number;
}

}  // namespace vh::platform::win
