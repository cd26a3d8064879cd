// Taking a file the pre-download already fetched (named by its MD5 in the version's pre-download
// folder) instead of downloading it again. A partial file travels with its resume record (beside
// it as "<md5>.cfg" in the pre-download folder, in the target's record folder after the move), so
// the download engine continues it where the pre-download stopped.
#pragma once

#include <string>

namespace vh::flow {

// Moves sourceFolder/md5 to destinationFolder/name (its record to recordFolder/name). True when a
// complete file whose MD5 matches now lies there; false when the file still needs the download
// engine, which then resumes or checks whatever lies at the destination. A complete source whose
// bytes do not match its digest is deleted and never moved: it is fetched again. `name` must
// already have passed the name check and `md5` must be a plain digest.
bool AdoptPreDownloadedFile(const std::string& sourceFolder, const std::string& destinationFolder,
                            const std::string& recordFolder, const std::string& name,
                            const std::string& md5);

// The "md5" a resume record names, or empty.
std::string ResumeRecordMd5(const std::string& path);

}  // namespace vh::flow
