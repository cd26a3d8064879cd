// Texts the engine builds: addresses joined from a base and an encoded path, and byte counts
// for telemetry.
#pragma once

#include <cstdint>
#include <string>

namespace vh::download {

// An empty base gives the path; a base ending in "/" is followed directly by the path;
// otherwise base, "/", path.
std::string JoinUrl(const std::string& base, const std::string& path);

// A relative name as the path of an address: "/" separates segments and stays, the unreserved
// characters of RFC 3986 (letters, digits, "-", ".", "_", "~") stay, every other byte of the
// UTF-8 name becomes %XX (blanks, "#", "?", "%" itself, "+", non-ASCII letters).
std::string EncodeUrlPath(const std::string& name);
// A query value: every byte but the unreserved characters of RFC 3986 as %XX, "/" included.
std::string EncodeUrlComponent(const std::string& text);

// "%5.2fG" at or above 2^30 bytes, "%5.2fM" at or above 2^20, else "%5.2fKB"; the count is
// taken in single precision.
std::string FormatSize(int64_t bytes);

}  // namespace vh::download
