// The one identifier of this machine that leaves it: an application-specific keyed hash of the
// system's machine id, never the raw id and never the host name.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace vh::util {

// The launcher's fixed application id, the key that makes its identifier its own: another
// program hashing the same machine id under its own application id gets an unrelated value.
inline constexpr std::array<uint8_t, 16> kLauncherApplicationId = {
    0x08, 0xb7, 0x47, 0xa6, 0xcc, 0x84, 0x4c, 0xfd, 0x9b, 0x18, 0xc2, 0x72, 0xb5, 0x72, 0x10, 0xc9};

// HMAC-SHA-256 keyed with the machine id's 16 bytes over the application id's 16 bytes; the
// first 16 bytes of the result, marked as a version 4 UUID, as 32 lower-case hex digits (the
// form of /etc/machine-id) — what systemd's sd_id128_get_machine_app_specific derives, so
// `systemd-id128 machine-id --app-specific=<application id>` shows the same value. `rawId` is
// 32 hex digits, dashes allowed (a Windows MachineGuid); any other non-empty text is used as
// the key byte for byte. Empty when `rawId` is empty.
std::string AppSpecificMachineId(const std::string& rawId,
                                 const std::array<uint8_t, 16>& applicationId);

// AppSpecificMachineId of platform::MachineGuid() under kLauncherApplicationId, computed once
// per process: the "pc_id", "idfa", "uuid" and "udid" the launcher sends. Empty when the
// system has no machine id.
std::string MachineId();

}  // namespace vh::util
