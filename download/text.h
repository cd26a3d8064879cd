// Texts the engine builds: addresses joined from a base and a path, and byte counts for
// telemetry.
#pragma once

#include <cstdint>
#include <string>

namespace vh::download {

// An empty base gives the path; a base ending in "/" is followed directly by the path;
// otherwise base, "/", path.
std::string JoinUrl(const std::string& base, const std::string& path);

// "%5.2fG" at or above 2^30 bytes, "%5.2fM" at or above 2^20, else "%5.2fKB"; the count is
// taken in single precision.
std::string FormatSize(int64_t bytes);

}  // namespace vh::download
