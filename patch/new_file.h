// Opening the file an applier writes: never the old file it reads, under whatever name.
#pragma once

#include <string>

#include "platform/files.h"

namespace vh::patch {

enum class NewFileOpen { Opened, SameAsOld, Failed };

// Opens (creating) `newPath` for writing and empties it, unless it is `oldFile` itself (the same
// path, a hard link or a symbolic link to it): emptying it would destroy the old data before it
// is read, so then nothing is touched and the result is SameAsOld.
NewFileOpen OpenNewFile(const platform::File& oldFile, const std::string& newPath,
                        platform::File& newFile);

}  // namespace vh::patch
