// Fuzzes the resume record beside a partial download. A record that parses is either taken (and
// then fits the file and survives a save and a reload unchanged) or deleted with its partial
// file; one that does not parse leaves both files as they were.
//
// Input: 1 byte for the partial file's size, 1 for the expected file size, then the record.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "download/resume_file.h"
#include "fuzz/scratch_files.h"
#include "platform/files.h"
#include "util/file_io.h"
#include "util/json.h"

namespace {

constexpr const char* kMd5 = "0cc175b9c0f1b6a831c399e269772661";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    static const vh::fuzz::ScratchFolder scratch;
    const std::string target = scratch / "Data #1 ü.pak";
    const std::string partial(data[0], 'p');
    const int64_t fileSize = data[1];
    const std::string record(reinterpret_cast<const char*>(data + 2), size - 2);
    if (!vh::util::WriteWholeFile(target, partial) ||
        !vh::util::WriteWholeFile(vh::download::ResumeFilePath(target), record)) {
        abort();
    }

    std::vector<vh::download::RangeRecord> ranges;
    const bool taken = vh::download::LoadResume(target, kMd5, fileSize, ranges);
    Json::Value root;
    std::string error;
    const bool parses = vh::util::ParseJsonText(record, root, error);
    std::string partialNow, recordNow;
    const bool partialKept = vh::util::ReadWholeFile(target, partialNow);
    const bool recordKept =
        vh::util::ReadWholeFile(vh::download::ResumeFilePath(target), recordNow);

    if (!parses) {
        if (taken || !partialKept || !recordKept || partialNow != partial || recordNow != record) {
            std::fprintf(stderr, "an unreadable record changed the files\n");
            abort();
        }
        return 0;
    }
    if (!taken) {
        if (!ranges.empty() || partialKept || recordKept) {
            std::fprintf(stderr, "a refused record was left behind\n");
            abort();
        }
        return 0;
    }
    if (!partialKept || !recordKept || partialNow != partial ||
        static_cast<int64_t>(partial.size()) > fileSize ||
        !vh::download::HasResumeFile(target, kMd5)) {
        abort();
    }
    for (const auto& range : ranges) {
        if (range.index < 0 || range.begin < 0 || range.begin > range.end ||
            range.end >= fileSize) {
            std::fprintf(stderr, "a taken range does not fit the file\n");
            abort();
        }
    }
    if (!vh::download::SaveResume(target, kMd5, ranges)) {
        abort();
    }
    std::vector<vh::download::RangeRecord> reloaded;
    if (!vh::download::LoadResume(target, kMd5, fileSize, reloaded) || reloaded != ranges) {
        std::fprintf(stderr, "a saved record reads back differently\n");
        abort();
    }
    return 0;
}
