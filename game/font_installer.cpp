/*
 * Implements the folder installer: files are copied into one folder and, only when built by the
 * default constructor, also unregistered and registered with the platform around each change.
 */
#include "game/font_installer.h"

#include "platform/files.h"
#include "platform/font_store.h"
#include "util/file_io.h"
#include "util/path.h"

namespace vh::game {

UserFontFolder::UserFontFolder() : folder_(platform::UserFontFolder()), registers_(true) {}

bool UserFontFolder::Install(const std::string& sourcePath, const std::string& name) {
    util::MakeDirectories(folder_);
    if (registers_)
        platform::UnregisterUserFont(name);  // a loaded font's file cannot be replaced
    // Succeeds only when the copy succeeds and, with registration on, the registering too; the
    // result of MakeDirectories is not checked.
    return util::CopyFileReplacing(sourcePath, util::JoinPath(folder_, name)) &&
           (!registers_ || platform::RegisterUserFont(name));
}

void UserFontFolder::Uninstall(const std::string& name) {
    if (registers_)
        platform::UnregisterUserFont(name);
    std::string path = util::JoinPath(folder_, name);
    if (platform::IsRegularFile(path))
        platform::RemoveFile(path);
}

}  // namespace vh::game
