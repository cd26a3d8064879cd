#include "flow/journal.h"

#include "manifest/documents.h"
#include "manifest/version.h"
#include "platform/files.h"

namespace vh::flow {

void DropJournalledFiles(const std::string& journalPath, const std::string& targetVersion,
                         manifest::VersionManifest& update) {
    std::string version;
    std::vector<std::string> files;
    if (!manifest::ReadApplyList(journalPath, version, files))
        return;
    if (version != targetVersion) {
        platform::RemoveFile(journalPath);
        return;
    }
    for (const auto& file : files)
        update.erase(file);
}

ApplyRecord LoadApplyRecord(const std::string& journalPath, const std::string& targetVersion) {
    ApplyRecord record;
    if (manifest::ReadApplyList(journalPath, record.version, record.fileList) &&
        record.version != targetVersion) {
        record.fileList.clear();
    }
    record.version = targetVersion;
    return record;
}

bool SaveApplyRecord(const std::string& journalPath, const ApplyRecord& record) {
    if (!manifest::IsSafeVersionText(record.version))
        return true;
    return manifest::WriteApplyList(journalPath, record.version, record.fileList);
}

}  // namespace vh::flow
