/*
 * Moves a file by rename, or else by a replacing copy and then removal of the source; only the
 * copy's success counts.
 */
#include "flow/file_ops.h"

#include "platform/files.h"
#include "util/file_io.h"

namespace vh::flow {

bool MoveFileReplacing(const std::string& from, const std::string& to) {
    if (platform::RenameFile(from, to))
        return true;
    if (!util::CopyFileReplacing(from, to))
        return false;
    platform::RemoveFile(from);
    return true;
}

}  // namespace vh::flow
