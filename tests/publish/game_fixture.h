// A small generated game in three versions with the changes real releases have: bytes edited
// in place, a block inserted, a file rewritten completely, files added, removed and unchanged.
#pragma once

#include <string>

namespace vh::test {

// Writes version 1, 2 or 3 of the game into `folder` (created when missing).
void WriteGameVersion(const std::string& folder, int version);

}  // namespace vh::test
