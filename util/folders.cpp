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

std::string DefaultInstallFolder() {
    static const std::string folder = platform::ModuleFolder() + "Varnholt Game";
    return folder;
}

}  // namespace vh::util
