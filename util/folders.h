// The launcher's fixed folders, relative to the launcher folder (the working directory).
#pragma once

#include <string>

namespace vh::util {

std::string SaveFolder();         // ./save
std::string UpdateFolder();       // ./update
std::string ExceptionFolder();    // ./exception
std::string PredownloadFolder();  // ./update/predownload
// Inside update/: each target downloads into a folder of its own, and the resume records of a
// target's downloads lie in a tree of their own beside them (the record of <files>/<name> is
// <records>/<name>). No server-given name reaches another target's files, a journal in update/
// itself, or a record.
std::string GameDownloadFolder(const std::string& updateFolder);      // <update>/game
std::string LauncherDownloadFolder(const std::string& updateFolder);  // <update>/launcher
std::string GameRecordFolder(const std::string& updateFolder);        // <update>/records/game
std::string LauncherRecordFolder(const std::string& updateFolder);    // <update>/records/launcher
// The launcher folder followed by "Varnholt Game".
std::string DefaultInstallFolder();

}  // namespace vh::util
