// How a file is cut into byte ranges, and the resume record of a partial file that lists the
// ranges still outstanding. The record lies wherever its caller puts it: the flow keeps game and
// launcher records in a tree of their own, which no server-given file name reaches; files named by
// their digest keep it beside them (the target path followed by ".cfg", ResumeFilePath).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vh::download {

inline constexpr int64_t kRangeSize = 33554432;  // 32 MiB

// One outstanding byte range of a file: `begin` is the next offset to fetch, `end` the last
// offset (inclusive). The range is complete when begin > end.
struct RangeRecord {
    int32_t index = 0;
    int64_t begin = 0;
    int64_t end = 0;
    friend bool operator==(const RangeRecord&, const RangeRecord&) = default;
};

// Ranges of kRangeSize bytes in order, the last one holding the remainder. Empty for size <= 0.
std::vector<RangeRecord> SplitIntoRanges(int64_t size);

// The record beside `target`: for files whose names cannot end in ".cfg" (digests).
std::string ResumeFilePath(const std::string& target);

// Reads the record `record` of `target`. False, touching nothing, when it cannot be read or parsed.
// When it parses but belongs to another MD5, has a malformed entry, or does not fit a file of
// `fileSize` bytes on disk, the partial file and the record are deleted and the result is
// false. Entries with end < begin are finished and skipped; true with no ranges left means
// every range arrived and only the file's digest is still to be checked.
bool LoadResumeRecord(const std::string& target, const std::string& record, const std::string& md5,
                      int64_t fileSize, std::vector<RangeRecord>& ranges);
inline bool LoadResume(const std::string& target, const std::string& md5, int64_t fileSize,
                       std::vector<RangeRecord>& ranges) {
    return LoadResumeRecord(target, ResumeFilePath(target), md5, fileSize, ranges);
}

// Replaces the record atomically (creating the folders); false when it cannot be written.
[[nodiscard]] bool SaveResumeRecord(const std::string& record, const std::string& md5,
                                    const std::vector<RangeRecord>& ranges);
[[nodiscard]] inline bool SaveResume(const std::string& target, const std::string& md5,
                                     const std::vector<RangeRecord>& ranges) {
    return SaveResumeRecord(ResumeFilePath(target), md5, ranges);
}

// The record can be read and parsed and its "md5" equals `md5`.
bool HasResumeRecord(const std::string& record, const std::string& md5);
inline bool HasResumeFile(const std::string& target, const std::string& md5) {
    return HasResumeRecord(ResumeFilePath(target), md5);
}

}  // namespace vh::download
