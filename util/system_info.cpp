#include "util/system_info.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/machine.h"

namespace vh::util {

bool GetDiskSpace(const std::string& path, uint64_t& totalBytes, uint64_t& freeBytes) {
    auto space = platform::QueryDiskSpace(path);
    if (!space)
        return false;
    totalBytes = space->total;
    freeBytes = space->availableToUser;
    return true;
}

bool CurrentUtcDateTime(std::string& date, std::string& time) {
    platform::UtcDateTime now = platform::CurrentUtc();
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%4d-%02d-%02d", now.year, now.month, now.day);
    date = buffer;
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", now.hour, now.minute, now.second);
    time = buffer;
    return true;
}

bool LocalIpv4Addresses(std::vector<std::string>& out) {
    out = platform::LocalIpv4List();
    return !out.empty();
}

uint16_t HardwareAddressChecksum(const std::vector<uint8_t>& address) {
    if (address.empty())
        return 0;
    if (address.size() == 1)
        return address[0];
    uint32_t sum = 0;
    size_t i = 0;
    for (; i + 1 < address.size(); i += 2)
        sum += address[i] | (address[i + 1] << 8);
    if (i < address.size())
        sum += address[i];
    return static_cast<uint16_t>(sum & 0xffff);
}

std::string ComposeMachineId(const std::string& hostName, const uint32_t cpuid[4],
                             const std::vector<std::vector<uint8_t>>& adapters) {
    std::string id = hostName;
    uint64_t cpuSum = 0;
    for (int i = 0; i < 4; ++i)
        cpuSum += (cpuid[i] & 0xffff) + (cpuid[i] >> 16);
    id += std::to_string(cpuSum);
    if (!adapters.empty()) {
        uint32_t value = HardwareAddressChecksum(adapters[0]);
        if (adapters.size() > 1) {
            uint32_t second = HardwareAddressChecksum(adapters[1]);
            uint32_t low = std::min(value, second), high = std::max(value, second);
            value = (low << 16) | high;
        }
        id += std::to_string(value);
    }
    if (id.size() > 259)
        id.resize(259);
    return id;
}

std::string MachineId() {
    static std::once_flag once;
    static std::string cached;
    std::call_once(once, [] {
        auto cpuid = platform::CpuidLeaf0();
        cached = ComposeMachineId(platform::HostName(), cpuid.data(),
                                  platform::AdapterHardwareAddresses());
    });
    return cached;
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
