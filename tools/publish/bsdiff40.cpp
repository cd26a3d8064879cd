/*
 * Converts patches between the classic BSDIFF40 file and the launcher container. The classic file
 * is a 32-byte header followed by three separately bzip2-compressed blocks: control, diff and
 * extra. The container uses the same header layout but stores the blocks uncompressed inside one
 * container that InflatePatch unpacks. Going to the container, each block is decompressed, each
 * control number is decoded and re-encoded, and the header and blocks are appended to a
 * PatchContainerWriter. Going back, the container is inflated and its header checked, then each
 * block is recompressed with bzip2 and the classic header is rebuilt from the compressed sizes.
 */
#include "tools/publish/bsdiff40.h"

#include <bzlib.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "patch/container.h"
#include "patch/format.h"

namespace vh::publish {
namespace {

constexpr char kClassicMagic[8] = {'B', 'S', 'D', 'I', 'F', 'F', '4', '0'};
// The magic is followed by three 8-byte numbers at offsets 8, 16 and 24.
constexpr size_t kClassicHeaderSize = 32;

// Classic numbers keep a 63-bit magnitude; only those within 31 bits carry over.
std::optional<int64_t> DecodeClassicNumber(const char* bytes) {
    // Byte 7 is the most significant and is shifted in first, so the bytes are little-endian.
    // Bytes 05 00 00 00 00 00 00 80 decode to a set sign bit with magnitude 5, which gives -5.
    uint64_t magnitude = 0;
    for (int i = 7; i >= 0; --i) {
        magnitude = magnitude << 8 | static_cast<uint8_t>(bytes[i]);
    }
    const bool negative = (magnitude >> 63) != 0;
    magnitude &= ~(uint64_t{1} << 63);
    // Rejecting anything above kMaxPatchMagnitude here means every number that passes can be
    // re-encoded in the container's width.
    if (magnitude > static_cast<uint64_t>(patch::kMaxPatchMagnitude)) {
        return std::nullopt;
    }
    return negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
}

std::optional<std::string> Bunzip(std::string_view in) {
    bz_stream stream{};
    if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK) {
        return std::nullopt;
    }
    std::string out;
    char buffer[1 << 16];
    // bz_stream takes a non-const pointer, so the const is cast away for the input.
    stream.next_in = const_cast<char*>(in.data());
    stream.avail_in = static_cast<unsigned>(in.size());
    int rc = BZ_OK;
    // Each pass gives bzip2 a fresh 64 KiB buffer and keeps whatever it produced.
    while (rc == BZ_OK) {
        stream.next_out = buffer;
        stream.avail_out = sizeof buffer;
        rc = BZ2_bzDecompress(&stream);
        out.append(buffer, sizeof buffer - stream.avail_out);
        // If all input is used up, the buffer was not filled and the stream has not ended, more
        // calls cannot make progress. rc stays BZ_OK, so the check below returns nullopt.
        if (rc == BZ_OK && stream.avail_in == 0 && stream.avail_out != 0)
            break;  // truncated
    }
    BZ2_bzDecompressEnd(&stream);
    // Only a complete stream succeeds; errors and truncation both end here.
    if (rc != BZ_STREAM_END) {
        return std::nullopt;
    }
    return out;
}

bool Bzip(std::string_view in, std::string& out) {
    bz_stream stream{};
    // Block size 9 is bzip2's largest; the zeros select no diagnostic output and the default work
    // factor.
    if (BZ2_bzCompressInit(&stream, 9, 0, 0) != BZ_OK) {
        return false;
    }
    char buffer[1 << 16];
    int rc = BZ_RUN_OK;
    // The loop keeps going after the input is used up until BZ_FINISH reports the stream end,
    // since finishing can take several 64 KiB buffers.
    while (!in.empty() || rc != BZ_STREAM_END) {
        // At most 1 GiB is offered per call so the count fits avail_in. The call that can take the
        // whole remainder switches to BZ_FINISH.
        const size_t piece = std::min<size_t>(in.size(), 1 << 30);
        stream.next_in = const_cast<char*>(in.data());
        stream.avail_in = static_cast<unsigned>(piece);
        const bool last = piece == in.size();
        stream.next_out = buffer;
        stream.avail_out = sizeof buffer;
        rc = BZ2_bzCompress(&stream, last ? BZ_FINISH : BZ_RUN);
        // Negative codes are errors; breaking leaves rc short of BZ_STREAM_END, so the function
        // returns false.
        if (rc < 0) {
            break;
        }
        // Only the part bzip2 consumed is dropped; the rest is offered again on the next pass.
        in.remove_prefix(piece - stream.avail_in);
        out.append(buffer, sizeof buffer - stream.avail_out);
    }
    BZ2_bzCompressEnd(&stream);
    return rc == BZ_STREAM_END;
}

}  // namespace

std::optional<std::string> ContainerFromBsdiff40(std::string_view classic) {
    if (classic.size() < kClassicHeaderSize ||
        std::memcmp(classic.data(), kClassicMagic, sizeof kClassicMagic) != 0) {
        return std::nullopt;
    }
    // The header fields are the compressed control length, the compressed diff length and the size
    // of the new file.
    auto controlCompressed = DecodeClassicNumber(classic.data() + 8);
    auto diffCompressed = DecodeClassicNumber(classic.data() + 16);
    auto newSize = DecodeClassicNumber(classic.data() + 24);
    // The two compressed lengths must fit inside the input after the header; the extra block takes
    // whatever remains.
    if (!controlCompressed || !diffCompressed || !newSize || *controlCompressed < 0 ||
        *diffCompressed < 0 || *newSize < 0 ||
        kClassicHeaderSize + *controlCompressed + *diffCompressed > classic.size()) {
        return std::nullopt;
    }
    std::string_view rest = classic.substr(kClassicHeaderSize);
    auto control = Bunzip(rest.substr(0, *controlCompressed));
    auto diff = Bunzip(rest.substr(*controlCompressed, *diffCompressed));
    auto extra = Bunzip(rest.substr(*controlCompressed + *diffCompressed));
    if (!control || !diff || !extra) {
        return std::nullopt;
    }

    // Classic control numbers use the same sign-magnitude bytes; re-encoding drops any high
    // magnitude bytes and rejects values the container cannot hold.
    for (size_t at = 0; at + 8 <= control->size(); at += 8) {
        // Each 8-byte control number is decoded in place.
        auto value = DecodeClassicNumber(control->data() + at);
        if (!value) {
            return std::nullopt;
        }
        // The container number has the same 8-byte width, so it overwrites the classic one without
        // moving any later number.
        patch::EncodePatchNumber(*value, reinterpret_cast<uint8_t*>(control->data() + at));
    }
    uint8_t header[patch::kPatchHeaderSize];
    std::memcpy(header, patch::kPatchMagic, sizeof patch::kPatchMagic);
    // The container header records uncompressed block lengths, where the classic header recorded
    // compressed ones.
    patch::EncodePatchNumber(static_cast<int64_t>(control->size()), header + 8);
    patch::EncodePatchNumber(static_cast<int64_t>(diff->size()), header + 16);
    patch::EncodePatchNumber(*newSize, header + 24);

    patch::PatchContainerWriter writer;
    // The extra block has no length in the header; it is everything after the diff block.
    if (!writer.Append(header, sizeof header) || !writer.Append(control->data(), control->size()) ||
        !writer.Append(diff->data(), diff->size()) ||
        !writer.Append(extra->data(), extra->size())) {
        return std::nullopt;
    }
    return writer.Finish();
}

std::optional<std::string> Bsdiff40FromContainer(std::string_view container) {
    // The first four bytes give the declared decompressed length in little-endian order;
    // compressed data starts at byte 8, and bytes 4 to 7 are not read here.
    if (container.size() < 8) {
        return std::nullopt;
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(container.data());
    uint32_t declaredLength = 0;
    for (int i = 3; i >= 0; --i) {
        declaredLength = declaredLength << 8 | bytes[i];
    }
    patch::DecompressedPatch inflated;
    if (patch::InflatePatch(declaredLength, bytes + 8, static_cast<int64_t>(container.size()) - 8,
                            inflated) != patch::kContainerRead) {
        return std::nullopt;
    }
    patch::PatchHeader header;
    if (patch::ParsePatchHeader(inflated.data(), inflated.length, header) !=
            patch::HeaderStatus::Ok ||
        patch::kPatchHeaderSize + header.controlLength + header.diffLength > inflated.length) {
        return std::nullopt;
    }
    std::string_view body(reinterpret_cast<const char*>(inflated.data()),
                          static_cast<size_t>(inflated.length));
    const int64_t diffStart = patch::kPatchHeaderSize + header.controlLength;
    std::string control, diff, extra;
    if (!Bzip(body.substr(patch::kPatchHeaderSize, header.controlLength), control) ||
        !Bzip(body.substr(diffStart, header.diffLength), diff) ||
        !Bzip(body.substr(diffStart + header.diffLength), extra)) {
        return std::nullopt;
    }
    // The header is a placeholder until the blocks are compressed, because the classic header
    // needs their compressed sizes.
    std::string out(kClassicHeaderSize, '\0');
    out.append(control).append(diff).append(extra);
    std::memcpy(out.data(), kClassicMagic, sizeof kClassicMagic);
    auto* head = reinterpret_cast<uint8_t*>(out.data());
    // The same sign-magnitude encoder writes the classic numbers.
    patch::EncodePatchNumber(static_cast<int64_t>(control.size()), head + 8);
    patch::EncodePatchNumber(static_cast<int64_t>(diff.size()), head + 16);
    patch::EncodePatchNumber(header.newSize, head + 24);
    return out;
}

}  // namespace vh::publish
