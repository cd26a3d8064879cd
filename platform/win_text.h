// Windows only, private to platform/: the Windows headers with the names that clash with ours
// taken back, and the conversions between the launcher's UTF-8 paths and the system's UTF-16.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

// windows.h maps these to their A/W variants; the launcher has functions of the same names.
#undef CreateDirectory
#undef RemoveDirectory
#undef SetCurrentDirectory

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"

namespace vh::platform::win {

std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);
// A UTF-8 path with "/" or "\" separators as the system takes it ("\" only).
std::wstring WidePath(std::string_view utf8);
// A system path as the launcher spells it ("/" only).
std::string NarrowPath(std::wstring_view utf16);

inline HANDLE AsHandle(NativeHandle handle) {
    return reinterpret_cast<HANDLE>(handle);
}
inline NativeHandle AsNative(HANDLE handle) {
    return reinterpret_cast<NativeHandle>(handle);
}

// A string value under HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER (64-bit view); empty when missing.
std::wstring ReadRegistryString(HKEY root, const wchar_t* key, const wchar_t* value);
// A DWORD value; `fallback` when missing.
uint32_t ReadRegistryNumber(HKEY root, const wchar_t* key, const wchar_t* value, uint32_t fallback);

}  // namespace vh::platform::win
