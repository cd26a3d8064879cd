/*
 * Builds zip archives with minizip. `WriteZip` creates a fresh archive and, for each entry, opens,
 * writes and closes one deflated member. `PackageEntries` turns a folder tree's regular files into
 * entries, substituting the given bytes for the names listed in a map, so its result can go
 * straight to `WriteZip`.
 */
#include "tests/support/zip_writer.h"

#include <minizip/zip.h>

#include <filesystem>

#include "util/file_io.h"

namespace vh::test {

bool WriteZip(const std::string& target, const std::vector<ZipEntry>& entries) {
    // APPEND_STATUS_CREATE makes a new archive at `target`.
    zipFile zip = zipOpen64(target.c_str(), APPEND_STATUS_CREATE);
    if (!zip)
        return false;
    bool ok = true;
    for (const ZipEntry& entry : entries) {
        zip_fileinfo info{};
        // Deflate at level 6, with zip64 headers requested by the final 1. Once `ok` is false, the
        // short-circuit skips every later step and entry.
        ok = ok && zipOpenNewFileInZip64(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0,
                                         nullptr, Z_DEFLATED, 6, 1) == ZIP_OK;
        ok = ok && zipWriteInFileInZip(zip, entry.bytes.data(),
                                       static_cast<unsigned>(entry.bytes.size())) == ZIP_OK;
        ok = ok && zipCloseFileInZip(zip) == ZIP_OK;
    }
    // `zipClose` runs even after a failed entry, so the handle is released; the result is true
    // only when the close and every entry succeeded.
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

std::vector<ZipEntry> PackageEntries(const std::string& packageDir,
                                     const std::map<std::string, std::string>& replaced) {
    std::vector<ZipEntry> entries;
    const std::filesystem::path root(packageDir);
    // Without an error_code this iterator throws if `packageDir` cannot be opened. Entry order
    // follows the directory listing.
    for (const auto& file : std::filesystem::recursive_directory_iterator(root)) {
        if (!file.is_regular_file())
            continue;
        // `generic_string` gives '/'-separated names, e.g. root/a/b.txt becomes "a/b.txt", which
        // is also the key looked up in `replaced`.
        ZipEntry entry{std::filesystem::relative(file.path(), root).generic_string(), {}};
        const auto swap = replaced.find(entry.name);
        // A replaced name takes its bytes without reading the file. A name in `replaced` with no
        // file on disk adds nothing, and a file that cannot be read is silently left out.
        if (swap != replaced.end())
            entry.bytes = swap->second;
        else if (!util::ReadWholeFile(file.path().string(), entry.bytes))
            continue;
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace vh::test
