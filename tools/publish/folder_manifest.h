// The manifest of a folder as the publisher sees it: every plain file below it by its
// "/"-separated relative name, with its MD5 and size, hashed on several threads.
#pragma once

#include <string>
#include <vector>

#include "manifest/manifest.h"
#include "tools/publish/progress.h"

namespace vh::publish {

// Relative names of the plain files below `folder`, sorted byte-wise. The launcher's own
// bookkeeping at the top ("version_map.txt", "tmp_version_map.txt") is left out, so that an
// installed game folder publishes like a clean one. Symbolic links are not followed. False,
// with a message, when the folder cannot be read or a name is one the launcher would refuse.
bool ListFolderFiles(const std::string& folder, std::vector<std::string>& names,
                     std::string& error);

// Hashes the named files below `folder` on `workers` threads (0 = one per core). False, with
// the first unreadable file named, when any file cannot be read.
bool HashFolderFiles(const std::string& folder, const std::vector<std::string>& names,
                     unsigned workers, Progress& progress, manifest::VersionManifest& files,
                     std::string& error);

// ListFolderFiles, then HashFolderFiles.
bool BuildFolderManifest(const std::string& folder, unsigned workers, Progress& progress,
                         manifest::VersionManifest& files, std::string& error);

}  // namespace vh::publish
