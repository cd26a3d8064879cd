/*
 * Keeps the apply journal in step with the disk. A journal key is the version and MD5 of the
 * temporary version map's text, and a journal's file list counts only when its key matches. Before
 * a download, ReconcileJournalledFiles and DropFilesAlreadyInPlace let the files on disk decide
 * what stays in the update. An apply then loads its record with LoadApplyRecord and rewrites it
 * with SaveApplyRecord. Both disk checks rest on InPlace, which compares size before hashing.
 */
#include "flow/journal.h"

#include "flow/flow_text.h"
#include "manifest/documents.h"
#include "manifest/names.h"
#include "manifest/version.h"
#include "platform/files.h"
#include "util/file_io.h"
#include "util/json.h"
#include "util/md5.h"
#include "util/path.h"

namespace vh::flow {

namespace {

// True only when the file's size equals the entry's size and its content matches the entry's MD5.
// Size is compared first, so a file of another size is never hashed. The digest and size written
// into `hex` and `size` are not used.
bool InPlace(const std::string& folder, const std::string& name,
             const manifest::ManifestEntry& entry) {
    const std::string path = util::JoinPath(folder, name);
    std::string hex;
    int64_t size = 0;
    return platform::FileSize(path) == entry.size &&
           util::FileMatchesMd5(path, entry.md5, hex, size);
}

}  // namespace

JournalKey JournalKeyOf(const std::string& tmpMapPath) {
    std::string text;
    // An unreadable map gives a key with both members empty, and ReconcileJournalledFiles never
    // reports such a key as matching.
    if (!util::ReadWholeFile(tmpMapPath, text))
        return {};
    return {ManifestTextVersion(text), util::Md5HexOfBytes(text)};
}

bool ReconcileJournalledFiles(const std::string& journalPath, const JournalKey& key,
                              const std::string& folder, const manifest::VersionManifest& remote,
                              manifest::VersionManifest& update) {
    JournalKey journalled;
    std::vector<std::string> files;
    if (!manifest::ReadApplyList(journalPath, journalled.version, files, &journalled.manifestMd5)) {
        return false;
    }
    for (const auto& file : files) {
        auto entry = remote.find(file);
        // The "version" entry and names that are not safe relative names are never looked up on
        // disk.
        if (entry == remote.end() || file == "version" || !manifest::IsSafeRelativeName(file))
            continue;
        if (InPlace(folder, file, entry->second)) {
            update.erase(file);
        } else {
            update[file] = entry->second;
        }
    }
    // Even a journal whose key equals `key` is deleted when the key has no MD5, because the map it
    // came from could not be read.
    if (journalled == key && !key.manifestMd5.empty())
        return true;
    platform::RemoveFile(journalPath);
    return false;
}

void DropFilesAlreadyInPlace(const std::string& folder, manifest::VersionManifest& update) {
    for (auto it = update.begin(); it != update.end();) {
        if (InPlace(folder, it->first, it->second)) {
            it = update.erase(it);
        } else {
            ++it;
        }
    }
}

ApplyRecord LoadApplyRecord(const std::string& journalPath, const JournalKey& key) {
    ApplyRecord record;
    if (manifest::ReadApplyList(journalPath, record.key.version, record.fileList,
                                &record.key.manifestMd5) &&
        !(record.key == key)) {
        record.fileList.clear();
    }
    record.key = key;
    return record;
}

bool SaveApplyRecord(const std::string& journalPath, const ApplyRecord& record, bool evenEmpty) {
    // A version that cannot name a folder counts as saved, so the caller goes on without a
    // journal.
    if (!manifest::IsSafeVersionText(record.key.version))
        return true;
    if (record.fileList.empty() && evenEmpty) {
        Json::Value root(Json::objectValue);
        root["version"] = record.key.version;
        root["manifestMd5"] = record.key.manifestMd5;
        root["fileList"] = Json::Value(Json::arrayValue);
        return util::WriteJsonFile(journalPath, root);
    }
    return manifest::WriteApplyList(journalPath, record.key.version, record.fileList,
                                    record.key.manifestMd5);
}

void RemoveDownloadLeftovers(const std::string& downloadFolder, const std::string& recordFolder) {
    util::DeleteTree(downloadFolder);
    util::DeleteTree(recordFolder);
}

}  // namespace vh::flow
