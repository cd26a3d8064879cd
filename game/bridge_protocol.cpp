/*
 * Implements the bridge's wire helpers: the filter on message numbers a game may send, the
 * translation of a Frame to and from its 24 bytes, and the socket name for one installation and
 * user. Both frame functions go through uint64 one byte at a time, so for any three int64 values
 * decoding an encoded frame gives the same values back.
 */
#include "game/bridge_protocol.h"

#include "platform/local_socket.h"
#include "util/md5.h"
#include "util/path.h"

namespace vh::game {

bool IsGameToLauncherMessage(int64_t msg) {
    return msg == MSG_GAME_REGISTER || msg == MSG_GAME_QUERY_PREDLC_STAGE ||
           msg == MSG_GAME_QUERY_PREDLC_SIZE || msg == MSG_GAME_QUERY_PREDLC_RATE;
}

std::array<unsigned char, kFrameSize> EncodeFrame(const Frame& frame) {
    std::array<unsigned char, kFrameSize> bytes{};
    const int64_t values[3] = {frame.msg, frame.w, frame.l};
    for (size_t field = 0; field < 3; ++field) {
        // Shifting an unsigned copy keeps negative values well defined: -1 becomes eight 0xFF
        // bytes.
        auto value = static_cast<uint64_t>(values[field]);
        for (size_t i = 0; i < 8; ++i)
            bytes[field * 8 + i] = static_cast<unsigned char>(value >> (8 * i));
    }
    return bytes;
}

// Reads exactly kFrameSize bytes, so the caller must have that many at bytes.
Frame DecodeFrame(const unsigned char* bytes) {
    int64_t values[3];
    for (size_t field = 0; field < 3; ++field) {
        uint64_t value = 0;
        for (size_t i = 0; i < 8; ++i)
            value |= static_cast<uint64_t>(bytes[field * 8 + i]) << (8 * i);
        values[field] = static_cast<int64_t>(value);
    }
    return Frame{values[0], values[1], values[2]};
}

std::string GameBridgeName(const std::string& launcherFolder) {
    // The game learns the name from its environment, so it need not be predictable, and must
    // not be: another user could otherwise hold it first.
    return "_KWX_LAUNCHER_BRIDGE_" + std::to_string(platform::CurrentUid()) + "_" +
           util::Md5HexOfBytes(util::NormalizePath(launcherFolder, true)) + "_" +
           platform::RandomToken();
}

}  // namespace vh::game
