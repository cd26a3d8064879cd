/*
 * Generates a binary patch from two byte buffers. FindTriples builds a suffix array of the old
 * data through MatchFinder and scans the new data for long matches. It produces control triples of
 * diff length, extra length and old-position jump. BuildPatch writes a header, all triples, all
 * diff bytes and all extra bytes, in that order, through StagedWriter into the container writer.
 * GeneratePatch turns memory exhaustion into a message, and GeneratePatchFile adds size checks,
 * file reading and the atomic write of the result.
 */
#include "tools/publish/patch_generator.h"

#include <divsufsort.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <vector>

#include "patch/container.h"
#include "patch/format.h"
#include "platform/files.h"
#include "util/file_io.h"

namespace vh::publish {
namespace {

using patch::ControlTriple;

// Gives the length of the common prefix of two byte ranges. On little-endian machines it compares
// eight bytes at a time: the lowest set bit of the XOR lies in the first differing byte. If byte 2
// differs, the trailing-zero count is in 16..23, and dividing by 8 gives 2. The byte loop finishes
// the tail, or does all the work on big-endian machines.
int64_t CommonPrefix(const uint8_t* a, int64_t aLength, const uint8_t* b, int64_t bLength) {
    const int64_t n = std::min(aLength, bLength);
    int64_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; i + 8 <= n; i += 8) {
            uint64_t x, y;
            std::memcpy(&x, a + i, 8);
            std::memcpy(&y, b + i, 8);
            if (x != y) {
                return i + std::countr_zero(x ^ y) / 8;
            }
        }
    }
    while (i < n && a[i] == b[i]) {
        ++i;
    }
    return i;
}

// Longest matches of any text against the old file, by binary search over its suffix array.
class MatchFinder {
  public:
    // Sorts all suffixes of the old data once; only the data pointer is kept, so the viewed bytes
    // must outlive the finder.
    explicit MatchFinder(std::string_view old)
        : old_(reinterpret_cast<const uint8_t*>(old.data())),
          size_(static_cast<int64_t>(old.size())),
          suffixes_(old.size()) {
        // An empty old file keeps ok_ true with an empty array, and Longest then returns 0 for
        // every query.
        if (size_ > 0) {
            ok_ = divsufsort(old_, suffixes_.data(), static_cast<saidx_t>(size_)) == 0;
        }
    }

    bool ok() const { return ok_; }

    // Length of the longest prefix of `target` found in the old file, and where.
    int64_t Longest(const uint8_t* target, int64_t length, int64_t& position) const {
        position = 0;
        if (size_ == 0 || length == 0) {
            return 0;
        }
        // The bounds start at the lowest- and highest-ranked suffixes, and their matches with the
        // target are computed in full once.
        int64_t low = 0, high = size_ - 1;
        int64_t lowMatch = MatchAt(low, target, length, 0);
        int64_t highMatch = MatchAt(high, target, length, 0);
        // Halves the rank range until the bounds are adjacent, moving low up when the middle
        // suffix sorts before the target and high down otherwise.
        while (high - low > 1) {
            const int64_t middle = low + (high - low) / 2;
            // Every suffix between the bounds shares at least the smaller bound's match.
            const int64_t known = std::min(lowMatch, highMatch);
            const int64_t match = MatchAt(middle, target, length, known);
            const int64_t start = suffixes_[middle];
            // The middle suffix sorts first when the match stops short of the target's end and
            // either the suffix ends there or its next byte is smaller. A match covering the whole
            // target moves high instead.
            const bool suffixSortsFirst =
                match < length && (start + match == size_ || old_[start + match] < target[match]);
            if (suffixSortsFirst) {
                low = middle;
                lowMatch = match;
            } else {
                high = middle;
                highMatch = match;
            }
        }
        // On a tie the high bound's suffix is chosen.
        if (lowMatch > highMatch) {
            position = suffixes_[low];
            return lowMatch;
        }
        position = suffixes_[high];
        return highMatch;
    }

  private:
    // Skips the first `known` bytes, already shown equal, and compares from there to the end of
    // the suffix or of the target.
    int64_t MatchAt(int64_t rank, const uint8_t* target, int64_t length, int64_t known) const {
        const int64_t start = suffixes_[rank] + known;
        return known + CommonPrefix(old_ + start, size_ - start, target + known, length - known);
    }

    const uint8_t* old_;
    int64_t size_;
    // Start offsets of the old data's suffixes in sorted order, filled by divsufsort.
    std::vector<saidx_t> suffixes_;
    bool ok_ = true;
};

// How many bytes a match must beat the current alignment by before the scan starts a new
// triple. Classic bsdiff uses 8 with bzip2 behind it; a triple costs 24 bytes, which deflate
// packs less well, and short matches inside new code only trade a few extra bytes for one.
// Measured on binary-like pairs: 32 makes patches about 10% smaller and far fewer triples.
constexpr int64_t kMinMatchGain = 32;

// The bsdiff 4 scan: walks the new file looking for old matches that beat continuing the
// current alignment, and turns each stretch into a triple whose diff part extends the previous
// match forwards and the next one backwards as far as they still agree on at least half the
// bytes.
bool FindTriples(std::string_view oldText, std::string_view newText,
                 std::vector<ControlTriple>& triples) {
    const auto* old = reinterpret_cast<const uint8_t*>(oldText.data());
    const auto* next = reinterpret_cast<const uint8_t*>(newText.data());
    const int64_t oldSize = static_cast<int64_t>(oldText.size());
    const int64_t newSize = static_cast<int64_t>(newText.size());
    MatchFinder finder(oldText);
    if (!finder.ok()) {
        return false;
    }
    // True when the new byte equals the old byte that the alignment `offset` maps it to, and that
    // old position lies inside the file.
    auto alignedMatch = [&](int64_t newPosition, int64_t offset) {
        const int64_t o = newPosition + offset;
        return o >= 0 && o < oldSize && old[o] == next[newPosition];
    };

    // scan and length hold the current match in the new data and position its old start. lastScan
    // and lastPosition mark where the next triple's diff region starts, and lastOffset is old
    // minus new under the previous match.
    int64_t scan = 0, length = 0, position = 0;
    int64_t lastScan = 0, lastPosition = 0, lastOffset = 0;
    while (scan < newSize) {
        int64_t oldScore = 0;
        scan += length;
        // oldScore counts the bytes from scan to scan + length that the previous alignment already
        // reproduces; scored only moves forward, so each byte is counted once as the window grows.
        for (int64_t scored = scan; scan < newSize; ++scan) {
            length = finder.Longest(next + scan, newSize - scan, position);
            for (; scored < scan + length; ++scored) {
                if (alignedMatch(scored, lastOffset)) {
                    ++oldScore;
                }
            }
            // Stops on a match that just continues the current alignment, or on one that beats it
            // by more than kMinMatchGain. A 40-byte match where the alignment already agrees on 5
            // bytes stops, since 40 > 5 + 32.
            if ((length == oldScore && length != 0) || length > oldScore + kMinMatchGain) {
                break;
            }
            // The byte at scan leaves the window as scan advances, so its count is taken back.
            if (alignedMatch(scan, lastOffset)) {
                --oldScore;
            }
        }
        // A match no better than the current alignment is not a new triple: the loop resumes after
        // it under the same alignment.
        if (length == oldScore && scan != newSize) {
            continue;
        }

        // forward is the prefix of the stretch since lastScan, under the previous alignment, that
        // maximizes 2 * same - length, so at least half its bytes agree; 6 equal bytes out of the
        // first 8 score 4.
        int64_t forward = 0;
        for (int64_t i = 0, same = 0, best = 0;
             lastScan + i < scan && lastPosition + i < oldSize;) {
            if (old[lastPosition + i] == next[lastScan + i]) {
                ++same;
            }
            ++i;
            if (same * 2 - i > best * 2 - forward) {
                best = same;
                forward = i;
            }
        }
        // backward is the same measure taken leftwards from the new match. At the end of the data
        // there is no next match, so it stays 0 and the last triple reaches newSize.
        int64_t backward = 0;
        if (scan < newSize) {
            for (int64_t i = 1, same = 0, best = 0; scan >= lastScan + i && position >= i; ++i) {
                if (old[position - i] == next[scan - i]) {
                    ++same;
                }
                if (same * 2 - i > best * 2 - backward) {
                    best = same;
                    backward = i;
                }
            }
        }
        if (lastScan + forward > scan - backward) {
            // The extensions overlap: split the overlap where the forward one stops paying.
            const int64_t overlap = lastScan + forward - (scan - backward);
            int64_t score = 0, bestScore = 0, split = 0;
            // Moves a split point through the overlap, gaining where the forward alignment matches
            // and losing where the backward one does; split ends at the best running score.
            for (int64_t i = 0; i < overlap; ++i) {
                if (next[lastScan + forward - overlap + i] ==
                    old[lastPosition + forward - overlap + i]) {
                    ++score;
                }
                if (next[scan - backward + i] == old[position - backward + i]) {
                    --score;
                }
                if (score > bestScore) {
                    bestScore = score;
                    split = i + 1;
                }
            }
            // After this the forward region ends exactly where the backward one begins.
            forward += split - overlap;
            backward -= split;
        }
        // x is the diff length and y the count of extra bytes stored verbatim between the two
        // regions. z is the jump in old position from the end of this diff region to the start of
        // the next.
        triples.push_back({forward, (scan - backward) - (lastScan + forward),
                           (position - backward) - (lastPosition + forward)});
        lastScan = scan - backward;
        lastPosition = position - backward;
        // The next scan scores candidates against this match's offset.
        lastOffset = position - scan;
    }
    return true;
}

// Feeds the container writer through a staging buffer, so small pieces cost no zlib call each.
class StagedWriter {
  public:
    explicit StagedWriter(patch::PatchContainerWriter& writer) : writer_(writer) {}
    // Returns room for count bytes at the end of the staging buffer, flushing first if they would
    // not fit. The pointer is valid only until the next Claim, Put or Flush, so callers fill it
    // before asking for more. A request larger than the capacity is still served: the buffer is
    // emptied and then grows.
    uint8_t* Claim(size_t count) {
        if (staging_.size() + count > kCapacity) {
            Flush();
        }
        size_t at = staging_.size();
        staging_.resize(at + count);
        return staging_.data() + at;
    }
    void Put(const uint8_t* data, size_t count) {
        while (count > 0) {
            // Copying in capacity-sized pieces keeps an arbitrarily long run from growing the
            // buffer beyond its capacity.
            size_t piece = std::min(count, kCapacity);
            std::memcpy(Claim(piece), data, piece);
            data += piece;
            count -= piece;
        }
    }
    bool Flush() {
        // A failed Append is remembered: ok_ stays false for every later flush. That includes
        // flushes made inside Claim, whose result is ignored, so the final Flush reports any
        // earlier failure.
        ok_ = writer_.Append(staging_.data(), staging_.size()) && ok_;
        staging_.clear();
        return ok_;
    }

  private:
    static constexpr size_t kCapacity = size_t{1} << 20;
    patch::PatchContainerWriter& writer_;
    std::vector<uint8_t> staging_;
    bool ok_ = true;
};

// The diff bytes: new minus old, where the old file has a byte at that offset.
void SubtractOld(const uint8_t* next, const uint8_t* old, int64_t oldSize, int64_t oldPosition,
                 int64_t count, uint8_t* out) {
    // Fast path when the whole range lies inside the old data.
    if (oldPosition >= 0 && oldPosition + count <= oldSize) {
        for (int64_t i = 0; i < count; ++i) {
            // Bytes subtract modulo 256: new 0x05 over old 0x07 gives 0xFE.
            out[i] = static_cast<uint8_t>(next[i] - old[oldPosition + i]);
        }
        return;
    }
    for (int64_t i = 0; i < count; ++i) {
        const int64_t o = oldPosition + i;
        // Old positions outside the file count as zero, so the new byte is stored unchanged.
        out[i] = static_cast<uint8_t>(next[i] - (o >= 0 && o < oldSize ? old[o] : 0));
    }
}

std::optional<GeneratedPatch> BuildPatch(std::string_view oldData, std::string_view newData,
                                         std::string& error) {
    if (static_cast<int64_t>(oldData.size()) > kMaxPatchableFileSize ||
        static_cast<int64_t>(newData.size()) > kMaxPatchableFileSize) {
        error = "files of 2 GiB or more cannot be patched";
        return std::nullopt;
    }
    const auto* old = reinterpret_cast<const uint8_t*>(oldData.data());
    const auto* next = reinterpret_cast<const uint8_t*>(newData.data());
    const int64_t oldSize = static_cast<int64_t>(oldData.size());
    std::vector<ControlTriple> triples;
    if (!FindTriples(oldData, newData, triples)) {
        error = "building the suffix array failed";
        return std::nullopt;
    }

    // The diff section's length is the sum of all x values.
    int64_t diffLength = 0;
    for (const auto& t : triples) {
        diffLength += t.x;
    }
    const int64_t controlLength = static_cast<int64_t>(triples.size()) * patch::kControlTripleSize;
    // The x and y values of the triples cover the new data once from start to end. So diff plus
    // extra bytes total the new size, and the decompressed patch is the header, the control
    // section and that size.
    const int64_t decompressedLength =
        patch::kPatchHeaderSize + controlLength + static_cast<int64_t>(newData.size());
    if (controlLength > patch::kMaxPatchMagnitude ||
        decompressedLength > patch::kMaxDecompressedPatch) {
        error = "the patch would exceed the container's 2 GiB limit";
        return std::nullopt;
    }

    patch::PatchContainerWriter writer;
    StagedWriter out(writer);
    // The magic comes first, then the control length, diff length and new size as patch numbers at
    // offsets 8, 16 and 24.
    uint8_t* header = out.Claim(patch::kPatchHeaderSize);
    std::memcpy(header, patch::kPatchMagic, sizeof patch::kPatchMagic);
    patch::EncodePatchNumber(controlLength, header + 8);
    patch::EncodePatchNumber(diffLength, header + 16);
    patch::EncodePatchNumber(static_cast<int64_t>(newData.size()), header + 24);
    // The sections follow in the order the header's lengths describe: all triples, then all diff
    // bytes, then all extra bytes.
    for (const auto& t : triples) {
        uint8_t* field = out.Claim(patch::kControlTripleSize);
        patch::EncodePatchNumber(t.x, field);
        patch::EncodePatchNumber(t.y, field + 8);
        patch::EncodePatchNumber(t.z, field + 16);
    }
    int64_t newPosition = 0, oldPosition = 0;
    for (const auto& t : triples) {
        for (int64_t done = 0; done < t.x;) {
            // Diff bytes go out in pieces of at most 64 KiB, so each Claim stays well under the 1
            // MiB staging capacity.
            const int64_t piece = std::min<int64_t>(t.x - done, int64_t{1} << 16);
            SubtractOld(next + newPosition + done, old, oldSize, oldPosition + done, piece,
                        out.Claim(static_cast<size_t>(piece)));
            done += piece;
        }
        newPosition += t.x + t.y;
        // In both files the position first moves past the diff region. The new position then skips
        // the extra bytes, and the old position jumps by z.
        oldPosition += t.x + t.z;
    }
    newPosition = 0;
    for (const auto& t : triples) {
        // The extra bytes are copied from the new data right after each diff region.
        out.Put(next + newPosition + t.x, static_cast<size_t>(t.y));
        newPosition += t.x + t.y;
    }
    std::optional<std::string> container;
    // Finish runs only when every staged append succeeded; a failure in either step gives the same
    // message.
    if (out.Flush()) {
        container = writer.Finish();
    }
    if (!container) {
        error = "compressing the patch failed";
        return std::nullopt;
    }
    return GeneratedPatch{std::move(*container), static_cast<int64_t>(triples.size()),
                          decompressedLength};
}

}  // namespace

std::optional<GeneratedPatch> GeneratePatch(std::string_view oldData, std::string_view newData,
                                            std::string& error) {
    try {
        // The suffix array and buffers grow with the inputs, so running out of memory becomes a
        // message instead of an exception.
        return BuildPatch(oldData, newData, error);
    } catch (const std::bad_alloc&) {
        error = "out of memory";
        return std::nullopt;
    }
}

std::optional<GeneratedPatch> GeneratePatchFile(const std::string& oldPath,
                                                const std::string& newPath,
                                                const std::string& patchPath, std::string& error) {
    std::string oldData, newData;
    for (const auto* path : {&oldPath, &newPath}) {
        // Sizes are checked before reading, so an oversized file is refused without being loaded.
        std::optional<int64_t> size = platform::FileSize(*path);
        if (!size) {
            error = "cannot read " + *path;
            return std::nullopt;
        }
        if (*size > kMaxPatchableFileSize) {
            error = *path + " is 2 GiB or larger (" + std::to_string(*size) +
                    " bytes); patches handle files below 2 GiB only";
            return std::nullopt;
        }
    }
    try {
        // Each file is read whole into memory, hence the bad_alloc guard.
        if (!util::ReadWholeFile(oldPath, oldData) || !util::ReadWholeFile(newPath, newData)) {
            error = "cannot read " + oldPath + " or " + newPath;
            return std::nullopt;
        }
    } catch (const std::bad_alloc&) {
        error = "out of memory";
        return std::nullopt;
    }
    std::optional<GeneratedPatch> result = GeneratePatch(oldData, newData, error);
    // When generation fails, GeneratePatch has already set the message. The patch file is written
    // only for a successful result, and a failed write discards that result.
    if (result && !util::WriteFileAtomically(patchPath, result->container)) {
        error = "cannot write " + patchPath;
        return std::nullopt;
    }
    return result;
}

}  // namespace vh::publish
