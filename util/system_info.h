// Disk space, UTC date and time, and the system facts telemetry reports.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vh::util {

// Space of the file system holding `path` (or its nearest existing folder).
bool GetDiskSpace(const std::string& path, uint64_t& totalBytes, uint64_t& freeBytes);

// "YYYY-MM-DD" and "HH:MM:SS" in UTC.
bool CurrentUtcDateTime(std::string& date, std::string& time);

// The machine's IPv4 addresses; true when there is at least one.
bool LocalIpv4Addresses(std::vector<std::string>& out);

// Host name, then the sum of the 16-bit halves of CPUID leaf 0, then the checksum value of
// the first two adapters' hardware addresses. Computed once per process.
std::string MachineId();

// Checksum of one hardware address: little-endian 16-bit words summed modulo 65536, an odd
// last byte added on its own.
uint16_t HardwareAddressChecksum(const std::vector<uint8_t>& address);

// Builds the identifier from its parts (MachineId passes this machine's facts).
std::string ComposeMachineId(const std::string& hostName, const uint32_t cpuid[4],
                             const std::vector<std::vector<uint8_t>>& adapters);

// Kernel release, e.g. "6.1.0-18-amd64".
std::string OsVersionString();
// The distribution's pretty name, e.g. "Debian GNU/Linux 12 (bookworm)".
std::string OsProductName();
std::string CpuName();

}  // namespace vh::util
