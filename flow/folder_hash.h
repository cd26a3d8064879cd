// Rebuilds a package's manifest from the files on disk when its version map is missing. The files
// are hashed on all cores, while results, manifest entries and progress reports come out in queue
// order exactly as a one-by-one pass would give them.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "manifest/manifest.h"

namespace vh::flow {

// Hashes every path of `paths` and sets manifest[name] = {md5, size}, where name is the path
// without its first `prefixLength` characters, with "\" turned into "/". A file that cannot be
// opened or read is left out and reports no progress. After each file that was hashed,
// `onProgress` receives (1 - remaining / total) * 90 truncated toward zero, where remaining counts
// the paths after it. `workers` 0 means one per available core.
void HashFilesIntoManifest(const std::vector<std::string>& paths, size_t prefixLength,
                           manifest::VersionManifest& manifest,
                           const std::function<void(int percent)>& onProgress,
                           unsigned workers = 0);

}  // namespace vh::flow
