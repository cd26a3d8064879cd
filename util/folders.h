// The launcher's fixed folders, relative to the launcher folder (the working directory).
#pragma once

#include <string>

namespace vh::util {

std::string SaveFolder();         // ./save
std::string UpdateFolder();       // ./update
std::string ExceptionFolder();    // ./exception
std::string PredownloadFolder();  // ./update/predownload
// The launcher folder followed by "Varnholt Game".
std::string DefaultInstallFolder();

}  // namespace vh::util
