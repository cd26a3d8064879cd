#include "flow/file_ops.h"

#include <sys/stat.h>

#include <vector>

#include "platform/files.h"
#include "util/path.h"

namespace vh::flow {

bool CopyFileReplacing(const std::string& from, const std::string& to) {
    platform::File source = platform::File::OpenForRead(from);
    if (!source.IsOpen())
        return false;
    struct stat info {};
    unsigned mode = 0644;
    if (::fstat(source.Descriptor(), &info) == 0)
        mode = info.st_mode & 0777;
    const std::string temporary = to + ".copying";
    platform::File target = platform::File::CreateForWrite(temporary, mode);
    if (!target.IsOpen())
        return false;
    std::vector<char> buffer(1 << 20);
    for (;;) {
        int64_t count = source.Read(buffer.data(), buffer.size());
        if (count < 0 || (count > 0 && !target.WriteAll(buffer.data(), size_t(count)))) {
            target.Close();
            platform::RemoveFile(temporary);
            return false;
        }
        if (count == 0)
            break;
    }
    target.Close();
    if (!platform::RenameFile(temporary, to)) {
        platform::RemoveFile(temporary);
        return false;
    }
    return true;
}

bool MoveFileReplacing(const std::string& from, const std::string& to) {
    if (platform::RenameFile(from, to))
        return true;
    if (!CopyFileReplacing(from, to))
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
