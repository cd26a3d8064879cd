/*
 * Reads and writes the patch container, which is two little-endian 32-bit length fields followed
 * by one zlib stream. ReadPatchContainer reads both fields and the compressed bytes from the file,
 * then hands them to InflatePatch, which checks the declared length against fixed limits before
 * sizing a buffer by it. PatchContainerWriter goes the other way: Append feeds input through
 * deflate into an output string that starts with eight placeholder bytes, and Finish ends the
 * stream and writes the two lengths into them. Once Finish has run, later Append and Finish calls
 * fail.
 */
#include "patch/container.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <new>

#include "platform/memory.h"

namespace vh::patch {
namespace {

// Deflate cannot expand input by more than this factor (a 258-byte match in two bits), so an L
// beyond it can never be filled and is refused before anything is allocated for it.
constexpr uint64_t kMaxInflateRatio = 1032;

// Byte 0 is the least significant, so bytes 10 00 00 00 give 16.
uint32_t LoadLittleEndian32(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

void StoreLittleEndian32(uint32_t value, char* out) {
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<char>(value >> (8 * i));
    }
}

// One-shot inflation into `capacity` bytes; Z_OK with the inflated count, or zlib's error.
int InflateInto(const uint8_t* compressed, int64_t compressedLength, uint64_t capacity,
                std::unique_ptr<uint8_t[]>& buffer, uint64_t& inflated) {
    buffer = platform::AllocateBulk(capacity);
    if (!buffer) {
        return Z_MEM_ERROR;
    }
    // uncompress takes `produced` as the room in the buffer and sets it to the number of bytes it
    // wrote.
    uLongf produced = capacity;
    int rc = uncompress(buffer.get(), &produced, compressed, static_cast<uLong>(compressedLength));
    inflated = produced;
    return rc;
}

}  // namespace

int32_t ReadPatchContainer(platform::File& patchFile, DecompressedPatch& out) {
    uint8_t field[4];
    // A negative count is a read error and a smaller one is a file under four bytes long, and each
    // gets its own result.
    int64_t got = patchFile.ReadAt(field, sizeof field, 0);
    if (got < 0) {
        return kContainerLengthUnreadable;
    }
    if (got < 4) {
        return kContainerLengthShort;
    }
    const uint32_t declaredLength = LoadLittleEndian32(field);

    got = patchFile.ReadAt(field, sizeof field, 4);
    if (got < 0) {
        return kContainerCompressedLengthUnreadable;
    }
    if (got < 4) {
        return kContainerCompressedLengthShort;
    }
    // C is a signed field, so a stored value with its top bit set turns negative here and is
    // refused.
    const int64_t compressedLength = static_cast<int32_t>(LoadLittleEndian32(field));
    if (compressedLength < 0) {
        return kContainerDataUnreadable;
    }

    // A length beyond the file is known to be short before a buffer is sized by it.
    if (auto size = patchFile.Size(); size && compressedLength > *size - 8) {
        return kContainerDataShort;
    }
    std::unique_ptr<uint8_t[]> compressed(new (std::nothrow) uint8_t[compressedLength + 1]);
    if (!compressed) {
        return kContainerDataUnreadable;
    }
    got = patchFile.ReadAt(compressed.get(), static_cast<size_t>(compressedLength), 8);
    if (got < 0) {
        return kContainerDataUnreadable;
    }
    if (got < compressedLength) {
        return kContainerDataShort;
    }

    return InflatePatch(declaredLength, compressed.get(), compressedLength, out);
}

int32_t InflatePatch(uint32_t declaredLength, const uint8_t* compressed, int64_t compressedLength,
                     DecompressedPatch& out) {
    // With C = 100, an L above 103200 is refused; with C = 0, any L but zero is.
    if (declaredLength > static_cast<uint64_t>(kMaxDecompressedPatch) ||
        declaredLength > kMaxInflateRatio * static_cast<uint64_t>(compressedLength)) {
        return kContainerInflateFailed;
    }
    std::unique_ptr<uint8_t[]> buffer;
    uint64_t inflated = 0;
    // The first try allows 1000 bytes beyond L. If zlib still runs out of room it returns
    // Z_BUF_ERROR, and the retry allows 2 x L; the first buffer is released before the second is
    // allocated, so the two are never held together.
    int rc = InflateInto(compressed, compressedLength, uint64_t{declaredLength} + 1000, buffer,
                         inflated);
    if (rc == Z_BUF_ERROR) {
        buffer.reset();
        rc = InflateInto(compressed, compressedLength, 2 * uint64_t{declaredLength}, buffer,
                         inflated);
    }
    // Fewer bytes than L would leave the tail of the patch undefined.
    if (rc != Z_OK || inflated < declaredLength) {
        return kContainerInflateFailed;
    }
    // Only the first L bytes count as the patch, even when more were inflated.
    out.bytes = std::move(buffer);
    out.length = declaredLength;
    return kContainerRead;
}

PatchContainerWriter::PatchContainerWriter(int compressionLevel)
    : stream_(std::make_unique<z_stream_s>()), output_(8, '\0') {
    // make_unique value-initialises the stream, so zalloc, zfree and opaque are null, as
    // deflateInit expects for its default allocator; if init fails, ok_ stays false and every
    // later call fails.
    ok_ = deflateInit(stream_.get(), compressionLevel) == Z_OK;
}

PatchContainerWriter::~PatchContainerWriter() {
    if (ok_) {
        deflateEnd(stream_.get());
    }
}

// Loops deflate through a 64 KiB staging array. Without Z_FINISH, a staging array left partly
// empty means all input was taken. With Z_FINISH, only Z_STREAM_END succeeds, and Z_BUF_ERROR with
// nothing produced means no further progress.
bool PatchContainerWriter::Deflate(int flush) {
    char staging[1 << 16];
    for (;;) {
        stream_->next_out = reinterpret_cast<Bytef*>(staging);
        stream_->avail_out = sizeof staging;
        int rc = deflate(stream_.get(), flush);
        if (rc == Z_STREAM_ERROR) {
            return false;
        }
        const size_t produced = sizeof staging - stream_->avail_out;
        output_.append(staging, produced);
        if (flush == Z_FINISH) {
            if (rc == Z_STREAM_END) {
                return true;
            }
            if (rc == Z_BUF_ERROR && produced == 0) {
                return false;
            }
        } else if (stream_->avail_out != 0) {
            return true;  // all input taken
        }
    }
}

bool PatchContainerWriter::Append(const void* data, size_t size) {
    const auto* in = static_cast<const Bytef*>(data);
    while (ok_ && size > 0) {
        // avail_in is a uInt, so larger input goes in as pieces, and a piece not fully consumed
        // counts as failure.
        size_t piece = std::min<size_t>(size, std::numeric_limits<uInt>::max() / 2);
        stream_->next_in = const_cast<Bytef*>(in);
        stream_->avail_in = static_cast<uInt>(piece);
        ok_ = Deflate(Z_NO_FLUSH) && stream_->avail_in == 0;
        in += piece;
        size -= piece;
        inputLength_ += piece;
    }
    return ok_;
}

std::optional<std::string> PatchContainerWriter::Finish() {
    if (!ok_) {
        return std::nullopt;
    }
    stream_->next_in = nullptr;
    stream_->avail_in = 0;
    bool finished = Deflate(Z_FINISH);
    // The stream is ended whether or not finishing worked, and ok_ is cleared so the destructor
    // does not end it a second time.
    deflateEnd(stream_.get());
    ok_ = false;
    // The eight placeholder bytes at the front are not part of C.
    const uint64_t compressedLength = output_.size() - 8;
    if (!finished || inputLength_ > static_cast<uint64_t>(kMaxDecompressedPatch) ||
        inputLength_ > std::numeric_limits<uint32_t>::max() ||
        compressedLength > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
        return std::nullopt;
    }
    StoreLittleEndian32(static_cast<uint32_t>(inputLength_), output_.data());
    StoreLittleEndian32(static_cast<uint32_t>(compressedLength), output_.data() + 4);
    return std::move(output_);
}

std::optional<std::string> PackPatchContainer(std::string_view decompressed, int compressionLevel) {
    PatchContainerWriter writer(compressionLevel);
    if (!writer.Append(decompressed.data(), decompressed.size())) {
        return std::nullopt;
    }
    return writer.Finish();
}

}  // namespace vh::patch
