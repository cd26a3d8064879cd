// The wire format between the launcher and the game: message numbers and fixed-size frames
// over a local socket (docs/GAME_BRIDGE.md is the game team's description of it).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace vh::game {

// Game -> launcher.
inline constexpr int64_t MSG_GAME_REGISTER = 2525;
inline constexpr int64_t MSG_GAME_QUERY_PREDLC_STAGE = 2526;
inline constexpr int64_t MSG_GAME_QUERY_PREDLC_SIZE = 2528;
inline constexpr int64_t MSG_GAME_QUERY_PREDLC_RATE = 2530;
// Launcher -> game.
inline constexpr int64_t MSG_PREDLC_STAGE = 2527;  // w: 0, l: stage (0 none ... 4 finished)
inline constexpr int64_t MSG_PREDLC_SIZE = 2529;   // w: total bytes, l: bytes done
inline constexpr int64_t MSG_PREDLC_RATE = 2531;   // w: seconds left, l: bytes per second
// Launcher -> game: show the window in its normal state and bring it to the front.
inline constexpr int64_t MSG_GAME_ACTIVATE = 2532;

// True for the messages a game may send; the launcher drops every other number it receives.
bool IsGameToLauncherMessage(int64_t msg);

// One message: three signed 64-bit integers, little-endian, in the order msg, w, l.
inline constexpr size_t kFrameSize = 24;
struct Frame {
    int64_t msg = 0;
    int64_t w = 0;
    int64_t l = 0;
};
std::array<unsigned char, kFrameSize> EncodeFrame(const Frame& frame);
Frame DecodeFrame(const unsigned char* bytes);

// The environment variable through which a game started by the launcher learns the bridge's
// address (an abstract local-socket name).
inline constexpr const char* kBridgeVariable = "VARNHOLT_LAUNCHER_BRIDGE";

// The bridge address of the launcher installed in `launcherFolder`, for the current user: two
// installations, or two users, never share a bridge. A fresh random part each call: another
// user cannot take the name first.
std::string GameBridgeName(const std::string& launcherFolder);

}  // namespace vh::game
