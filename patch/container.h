// The patch file: the decompressed patch's length L (unsigned 32-bit), the compressed length C
// (signed 32-bit), then C bytes of one zlib stream that inflates to the decompressed patch.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"

struct z_stream_s;

namespace vh::patch {

// Largest decompressed patch accepted; it bounds what a hostile container can make us allocate
// (the retry buffer is twice this).
inline constexpr int64_t kMaxDecompressedPatch = int64_t{1} << 31;

// Results of ReadPatchContainer.
inline constexpr int32_t kContainerRead = 1;
inline constexpr int32_t kContainerLengthUnreadable = -1;
inline constexpr int32_t kContainerLengthShort = -2;
inline constexpr int32_t kContainerCompressedLengthUnreadable = -3;
inline constexpr int32_t kContainerCompressedLengthShort = -4;
inline constexpr int32_t kContainerDataUnreadable = -5;
inline constexpr int32_t kContainerDataShort = -6;
inline constexpr int32_t kContainerInflateFailed = -7;

struct DecompressedPatch {
    std::unique_ptr<uint8_t[]> bytes;
    int64_t length = 0;  // L from the container
    const uint8_t* data() const { return bytes.get(); }
};

// Reads the container from the start of `patchFile` and inflates it. A stream that inflates to
// more than L bytes is cut to L (up to 2 x L is accepted); one that cannot fill L bytes, or an
// L above kMaxDecompressedPatch, is an inflate failure. Returns one of the results above.
int32_t ReadPatchContainer(platform::File& patchFile, DecompressedPatch& out);

// The inflation step of ReadPatchContainer on compressed bytes already in memory: kContainerRead
// or kContainerInflateFailed.
int32_t InflatePatch(uint32_t declaredLength, const uint8_t* compressed, int64_t compressedLength,
                     DecompressedPatch& out);

// Builds a container from decompressed patch bytes appended in order.
class PatchContainerWriter {
  public:
    explicit PatchContainerWriter(int compressionLevel = 9);
    ~PatchContainerWriter();
    PatchContainerWriter(const PatchContainerWriter&) = delete;
    PatchContainerWriter& operator=(const PatchContainerWriter&) = delete;

    bool Append(const void* data, size_t size);
    // The whole container; nullopt when compression failed or L or C do not fit their fields.
    std::optional<std::string> Finish();

  private:
    bool Deflate(int flush);

    std::unique_ptr<z_stream_s> stream_;
    bool ok_ = false;
    uint64_t inputLength_ = 0;
    std::string output_;
};

std::optional<std::string> PackPatchContainer(std::string_view decompressed,
                                              int compressionLevel = 9);

}  // namespace vh::patch
