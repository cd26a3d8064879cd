#include "flow/file_ops.h"

#include "platform/files.h"
#include "util/file_io.h"
#include "util/path.h"

namespace vh::flow {

bool MoveFileReplacing(const std::string& from, const std::string& to) {
    if (platform::RenameFile(from, to))
        return true;
    if (!util::CopyFileReplacing(from, to))
        return false;
    platform::RemoveFile(from);
    return true;
}

bool MakeParentFolders(const std::string& path) {
    std::string directory, name;
    if (!util::SplitPath(path, directory, name))
        return true;
    return util::MakeDirectories(directory);
}

}  // namespace vh::flow
