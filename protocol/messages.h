// The numbered messages between the update flow, the download engine, the game and the main
// window. The numbers are fixed: the game process and a second launcher process send them too.
#pragma once

#include <cstdint>

namespace vh::app {

inline constexpr int32_t MSG_TRAY_ICON = 2025;
inline constexpr int32_t MSG_SHOW_WINDOW = 2026;  // w 1: also start the player's flow
inline constexpr int32_t MSG_HIDE_TO_TRAY = 2027;
inline constexpr int32_t MSG_EXIT_LAUNCHER = 2028;
inline constexpr int32_t MSG_REFRESH_STATE = 2126;
inline constexpr int32_t MSG_CHECK_PROGRESS = 2127;     // l: percent
inline constexpr int32_t MSG_DOWNLOAD_SPEED = 2128;     // w: seconds left, l: bytes per second
inline constexpr int32_t MSG_DOWNLOAD_PROGRESS = 2129;  // w: total bytes, l: bytes done
inline constexpr int32_t MSG_DOWNLOAD_PAUSED = 2130;    // l: 1 paused, 0 running
inline constexpr int32_t MSG_RELOAD_ALL = 2225;
inline constexpr int32_t MSG_RELOAD_CONTENT = 2226;
inline constexpr int32_t MSG_REFRESH_GAME_BUTTON = 2325;
inline constexpr int32_t MSG_PREDLC_PAGE = 2326;  // w: page, l: page argument
inline constexpr int32_t MSG_PREDLC_TICK = 2425;  // every 500 ms from the UI thread
inline constexpr int32_t MSG_GAME_REGISTER = 2525;
inline constexpr int32_t MSG_GAME_QUERY_PREDLC_STAGE = 2526;
inline constexpr int32_t MSG_PREDLC_STAGE = 2527;  // to the game; l: stage
inline constexpr int32_t MSG_GAME_QUERY_PREDLC_SIZE = 2528;
inline constexpr int32_t MSG_PREDLC_SIZE = 2529;  // to the game; w: total bytes, l: bytes done
inline constexpr int32_t MSG_GAME_QUERY_PREDLC_RATE = 2530;
inline constexpr int32_t MSG_PREDLC_RATE = 2531;  // to the game; w: seconds left, l: bytes/s
inline constexpr int32_t MSG_BECAME_LAST_WINDOW = 3025;

// "MSG_DOWNLOAD_PROGRESS" for 2129; nullptr for a number that is not one of the above.
const char* MessageName(int32_t message);

}  // namespace vh::app
