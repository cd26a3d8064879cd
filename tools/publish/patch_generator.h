// The publisher's patch generator: bsdiff-style matching over a suffix array of the old file,
// written as the launcher's patch container (uncompressed blocks inside one zlib stream).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vh::publish {

// Patch numbers keep 31 bits, so both files must stay below 2 GiB.
inline constexpr int64_t kMaxPatchableFileSize = (int64_t{1} << 31) - 1;

struct GeneratedPatch {
    std::string container;  // the patch file's bytes
    int64_t triples = 0;
    int64_t decompressedLength = 0;
};

// nullopt with a message in `error` when a file is too large or the patch does not fit the
// container's fields.
std::optional<GeneratedPatch> GeneratePatch(std::string_view oldData, std::string_view newData,
                                            std::string& error);

// Reads both files, refusing either of 2 GiB or more before reading it, and writes the patch
// (replaced atomically).
std::optional<GeneratedPatch> GeneratePatchFile(const std::string& oldPath,
                                                const std::string& newPath,
                                                const std::string& patchPath, std::string& error);

}  // namespace vh::publish
