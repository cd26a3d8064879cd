// File moves of the update flow: a rename, or where that cannot work a copy that lands under a
// temporary name and is renamed into place (util::CopyFileReplacing).
#pragma once

#include <string>

namespace vh::flow {

// Renames `from` over `to`; when that fails (another file system), copies and then deletes the
// source.
[[nodiscard]] bool MoveFileReplacing(const std::string& from, const std::string& to);

}  // namespace vh::flow
