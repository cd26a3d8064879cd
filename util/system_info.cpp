/*
 * Exposes platform queries for disk space, UTC time, addresses and system names as strings and
 * output parameters. Each function forwards to a single platform call and keeps no state.
 */
#include "util/system_info.h"

#include <cstdio>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/machine.h"

namespace vh::util {

bool GetDiskSpace(const std::string& path, uint64_t& totalBytes, uint64_t& freeBytes) {
    auto space = platform::QueryDiskSpace(path);
    if (!space)
        return false;
    totalBytes = space->total;
    // The free figure is the space available to the current user.
    freeBytes = space->availableToUser;
    return true;
}

bool CurrentUtcDateTime(std::string& date, std::string& time) {
    platform::UtcDateTime now = platform::CurrentUtc();
    char buffer[32];
    // A 32-byte buffer fits both formats. "%4d" pads a short year with spaces, not zeros.
    std::snprintf(buffer, sizeof buffer, "%4d-%02d-%02d", now.year, now.month, now.day);
    date = buffer;
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", now.hour, now.minute, now.second);
    time = buffer;
    return true;
}

bool LocalIpv4Addresses(std::vector<std::string>& out) {
    // out is replaced wholesale, so earlier contents are lost.
    out = platform::LocalIpv4List();
    return !out.empty();
}

std::string OsVersionString() {
    return platform::KernelRelease();
}
std::string OsProductName() {
    return platform::OsPrettyName();
}
std::string CpuName() {
    return platform::CpuModelName();
}

}  // namespace vh::util
