// File moves and copies of the update flow: a copy lands under a temporary name and is renamed
// into place, so the target is the old or the new file, never half of one.
#pragma once

#include <string>

namespace vh::flow {

// Copies `from` over `to` (replacing it) keeping the source's permission bits.
bool CopyFileReplacing(const std::string& from, const std::string& to);

// Renames `from` over `to`; when that fails (another file system), copies and then deletes the
// source.
bool MoveFileReplacing(const std::string& from, const std::string& to);

// Creates the folders above `path` when missing.
bool MakeParentFolders(const std::string& path);

}  // namespace vh::flow
