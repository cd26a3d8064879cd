// Disk space, UTC date and time, and the system facts telemetry reports (the machine
// identifier is util/machine_id.h).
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

// Kernel release, e.g. "6.1.0-18-amd64".
std::string OsVersionString();
// The distribution's pretty name, e.g. "Debian GNU/Linux 12 (bookworm)".
std::string OsProductName();
std::string CpuName();

}  // namespace vh::util
