#include "patch/new_file.h"

namespace vh::patch {

NewFileOpen OpenNewFile(const platform::File& oldFile, const std::string& newPath,
                        platform::File& newFile) {
    newFile = platform::File::OpenForUpdate(newPath);
    if (!newFile.IsOpen())
        return NewFileOpen::Failed;
    const auto oldIdentity = oldFile.Identity();
    const auto newIdentity = newFile.Identity();
    if (!oldIdentity || !newIdentity) {
        newFile.Close();
        return NewFileOpen::Failed;
    }
    if (*oldIdentity == *newIdentity) {
        newFile.Close();
        return NewFileOpen::SameAsOld;
    }
    // Only a regular file has a length to cut; a device such as /dev/null takes writes as it is.
    if (newIdentity->regular && !newFile.Truncate(0)) {
        newFile.Close();
        return NewFileOpen::Failed;
    }
    return NewFileOpen::Opened;
}

}  // namespace vh::patch
