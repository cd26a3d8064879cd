#include "flow/journal.h"

#include "manifest/documents.h"
#include "manifest/version.h"
#include "platform/files.h"
#include "util/json.h"
#include "util/md5.h"
#include "util/path.h"

namespace vh::flow {

bool DropJournalledFiles(const std::string& journalPath, const std::string& targetVersion,
                         manifest::VersionManifest& update) {
    std::string version;
    std::vector<std::string> files;
    if (!manifest::ReadApplyList(journalPath, version, files))
        return false;
    if (version != targetVersion) {
        platform::RemoveFile(journalPath);
        return false;
    }
    for (const auto& file : files)
        update.erase(file);
    return true;
}

void DropFilesAlreadyInPlace(const std::string& folder, manifest::VersionManifest& update) {
    for (auto it = update.begin(); it != update.end();) {
        const std::string path = util::JoinPath(folder, it->first);
        std::string hex;
        int64_t size = 0;
        if (platform::FileSize(path) == it->second.size &&
            util::FileMatchesMd5(path, it->second.md5, hex, size)) {
            it = update.erase(it);
        } else {
            ++it;
        }
    }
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

bool SaveApplyRecord(const std::string& journalPath, const ApplyRecord& record, bool evenEmpty) {
    if (!manifest::IsSafeVersionText(record.version))
        return true;
    if (record.fileList.empty() && evenEmpty) {
        Json::Value root(Json::objectValue);
        root["version"] = record.version;
        root["fileList"] = Json::Value(Json::arrayValue);
        return util::WriteJsonFile(journalPath, root);
    }
    return manifest::WriteApplyList(journalPath, record.version, record.fileList);
}

}  // namespace vh::flow
