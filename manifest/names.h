// The check every file name from a server or a list file passes before it touches the disk.
#pragma once

#include <string>

namespace vh::manifest {

// True for a relative "/"-separated name that stays inside its folder: not empty, no leading
// "/", no "\", no NUL, and no empty, "." or ".." segment.
bool IsSafeRelativeName(const std::string& name);

}  // namespace vh::manifest
