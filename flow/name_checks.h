// Checks on names that arrive from servers and list files before they touch the disk.
#pragma once

#include <optional>
#include <string>

#include "manifest/manifest.h"

namespace vh::flow {

// The first entry name (in key order) that is not a safe relative name; nullopt when all are.
std::optional<std::string> FindUnsafeName(const manifest::VersionManifest& manifest);

// 32 lower-case hexadecimal digits: the only form in which a digest may name a file.
bool IsMd5Text(const std::string& text);

}  // namespace vh::flow
