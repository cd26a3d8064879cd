// Ownership of one system handle (a file descriptor on POSIX systems, a HANDLE on Windows):
// closed exactly once, movable, never copied.
#pragma once

#include <cstdint>
#ifndef _WIN32
#include <unistd.h>
#endif

namespace vh::platform {

// What the system names an open file, socket or event by. On Windows the HANDLE's value as an
// integer, so that no header outside platform/ needs the Windows headers.
#ifdef _WIN32
using NativeHandle = intptr_t;
#else
using NativeHandle = int;
#endif
inline constexpr NativeHandle kInvalidHandle = -1;

namespace detail {
#ifdef _WIN32
void CloseNativeHandle(NativeHandle handle);  // CloseHandle, in files_win.cpp
#else
inline void CloseNativeHandle(NativeHandle handle) {
    ::close(handle);
}
#endif
}  // namespace detail

class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(NativeHandle fd) : fd_(fd == 0 && kNullIsInvalid ? kInvalidHandle : fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.fd_) { other.fd_ = kInvalidHandle; }
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            Reset();
            fd_ = other.fd_;
            other.fd_ = kInvalidHandle;
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { Reset(); }

    NativeHandle Get() const { return fd_; }
#ifdef _WIN32
    bool IsValid() const {
        return fd_ != kInvalidHandle;
    }
#else
    bool IsValid() const {
        return fd_ >= 0;
    }
#endif
    void Reset(NativeHandle fd = kInvalidHandle) {
        if (IsValid())
            detail::CloseNativeHandle(fd_);
        fd_ = fd == 0 && kNullIsInvalid ? kInvalidHandle : fd;
    }

  private:
    // Windows calls that create objects report failure as a null handle, those that open files
    // as INVALID_HANDLE_VALUE (-1); both are "no handle" here. 0 is a valid descriptor on POSIX.
#ifdef _WIN32
    static constexpr bool kNullIsInvalid = true;
#else
    static constexpr bool kNullIsInvalid = false;
#endif
    NativeHandle fd_ = kInvalidHandle;
};

}  // namespace vh::platform
