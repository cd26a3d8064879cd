/*
 * Builds the launcher's fixed folder paths with JoinPath. All but DefaultInstallFolder start from
 * ".", so they follow the current working directory at each call.
 */
#include "util/folders.h"

#include "platform/files.h"
#include "util/path.h"

namespace vh::util {

std::string SaveFolder() {
    return JoinPath(".", "save");
}
std::string UpdateFolder() {
    return JoinPath(".", "update");
}
std::string ExceptionFolder() {
    return JoinPath(".", "exception");
}
std::string PredownloadFolder() {
    return JoinPath(UpdateFolder(), "predownload");
}

std::string GameDownloadFolder(const std::string& updateFolder) {
    return JoinPath(updateFolder, "game");
}
std::string LauncherDownloadFolder(const std::string& updateFolder) {
    return JoinPath(updateFolder, "launcher");
}
std::string GameRecordFolder(const std::string& updateFolder) {
    return JoinPath(updateFolder, "records/game");
}
std::string LauncherRecordFolder(const std::string& updateFolder) {
    return JoinPath(updateFolder, "records/launcher");
}

std::string DefaultInstallFolder() {
    // Computed on the first call and kept for the process. The name is appended to ModuleFolder()
    // directly, with no separator added here.
    static const std::string folder = platform::ModuleFolder() + "Varnholt Game";
    return folder;
}

}  // namespace vh::util
