/*
 * Keeps user fonts as plain files under DataHome()/fonts and checks every name first; registering
 * and unregistering check the name and nothing more.
 */
#include "platform/font_store.h"

#include "platform/files.h"
#include "platform/process_env.h"

namespace vh::platform {
namespace {

// Accepts one path component only: no '/' or NUL, and not "." or "..". The two-character view is
// needed because a plain "\0" literal would end before the NUL.
bool IsBareFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\0", 2)) == std::string::npos;
}

}  // namespace

std::string UserFontFolder() {
    return DataHome() + "/fonts";
}

bool InstallUserFont(const std::string& fileName, std::string_view bytes) {
    if (!IsBareFileName(fileName) || !CreateDirectoryTree(UserFontFolder()))
        return false;
    return ReplaceFileContents(UserFontFolder() + "/" + fileName, bytes);
}

bool RemoveUserFont(const std::string& fileName) {
    if (!IsBareFileName(fileName))
        return false;
    const std::string path = UserFontFolder() + "/" + fileName;
    // Removal also counts as done when the file is already gone.
    return RemoveFile(path) || !PathExists(path);
}

bool RegisterUserFont(const std::string& fileName) {
    return IsBareFileName(fileName);
}

bool UnregisterUserFont(const std::string& fileName) {
    return IsBareFileName(fileName);
}

bool IsUserFontInstalled(const std::string& fileName) {
    return IsBareFileName(fileName) && IsRegularFile(UserFontFolder() + "/" + fileName);
}

}  // namespace vh::platform
