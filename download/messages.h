// Main-window messages the download engine sends: progress, speed and the pause state.
#pragma once

#include <cstdint>

namespace vh::download {

// first value: seconds left; second value: aggregate speed in bytes per second
inline constexpr uint32_t MSG_DOWNLOAD_SPEED = 2128;
// first value: totalBytes; second value: doneBytes
inline constexpr uint32_t MSG_DOWNLOAD_PROGRESS = 2129;
// first value: 0; second value: 1 paused, 0 running
inline constexpr uint32_t MSG_DOWNLOAD_PAUSED = 2130;

}  // namespace vh::download
