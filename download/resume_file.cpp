#include "download/resume_file.h"

#include <algorithm>
#include <cstdint>

#include "platform/files.h"
#include "util/file_io.h"
#include "util/json.h"
#include "util/path.h"

namespace vh::download {

namespace {

bool ReadRecord(const std::string& record, Json::Value& root) {
    std::string text, error;
    return util::ReadWholeFile(record, text) && util::ParseJsonText(text, root, error);
}

}  // namespace

std::vector<RangeRecord> SplitIntoRanges(int64_t size) {
    std::vector<RangeRecord> ranges;
    for (int64_t begin = 0; begin < size; begin += kRangeSize) {
        int64_t end = std::min(begin + kRangeSize, size) - 1;
        ranges.push_back({static_cast<int32_t>(ranges.size()), begin, end});
    }
    return ranges;
}

std::string ResumeFilePath(const std::string& target) {
    return target + ".cfg";
}

bool LoadResumeRecord(const std::string& target, const std::string& record, const std::string& md5,
                      int64_t fileSize, std::vector<RangeRecord>& ranges) {
    ranges.clear();
    Json::Value root;
    if (!ReadRecord(record, root))
        return false;
    const Json::Value& recordedMd5 = util::JsonMember(root, "md5");
    const Json::Value& list = util::JsonMember(root, "infoList");
    // A record that does not describe the partial file on disk would leave holes that only
    // the final digest check finds, so it counts as no record at all.
    auto partialSize = platform::FileSize(target);
    bool consistent = recordedMd5.isString() && recordedMd5.asString() == md5 && list.isArray() &&
                      partialSize && *partialSize <= fileSize;
    for (Json::ArrayIndex i = 0; consistent && i < list.size(); ++i) {
        auto index = util::JsonInt64(util::JsonMember(list[i], "index"));
        auto begin = util::JsonInt64(util::JsonMember(list[i], "begin"));
        auto end = util::JsonInt64(util::JsonMember(list[i], "end"));
        if (!index || !begin || !end) {
            consistent = false;
        } else if (*end >= *begin) {
            consistent = *begin >= 0 && *end < fileSize && *index >= 0 && *index <= INT32_MAX;
            ranges.push_back({static_cast<int32_t>(*index), *begin, *end});
        }
    }
    if (consistent)
        return true;
    ranges.clear();
    platform::RemoveFile(target);
    platform::RemoveFile(record);
    return false;
}

bool SaveResumeRecord(const std::string& record, const std::string& md5,
                      const std::vector<RangeRecord>& ranges) {
    std::string folder, name;
    if (util::SplitPath(record, folder, name) && !platform::IsDirectoryPath(folder)) {
        util::MakeDirectories(folder);
    }
    Json::Value root(Json::objectValue);
    root["md5"] = md5;
    Json::Value list(Json::arrayValue);
    for (const auto& range : ranges) {
        Json::Value entry(Json::objectValue);
        entry["index"] = range.index;
        entry["begin"] = Json::Int64(range.begin);
        entry["end"] = Json::Int64(range.end);
        list.append(std::move(entry));
    }
    root["infoList"] = std::move(list);
    // The record is rewritten every second while data arrives; it only ever lags the bytes
    // already handed to the file, so surviving a process crash is what it needs. After a power
    // cut the final digest check catches anything the record claims but the disk lost.
    return util::WriteFileAtomically(record, util::SerializeJson(root),
                                     util::Durability::ProcessCrash);
}

bool HasResumeRecord(const std::string& record, const std::string& md5) {
    Json::Value root;
    if (!ReadRecord(record, root))
        return false;
    const Json::Value& recordedMd5 = util::JsonMember(root, "md5");
    return recordedMd5.isString() && recordedMd5.asString() == md5;
}

}  // namespace vh::download
