// The streaming applier: one pass over the old and the new file through two fixed buffers.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "patch/add_bytes.h"
#include "patch/apply.h"
#include "patch/container.h"
#include "patch/format.h"
#include "patch/new_file.h"
#include "platform/files.h"
#include "platform/memory.h"

namespace vh::patch {

namespace {

// The old file seen through the second work buffer, split into slots that each cache one
// aligned block. Old data is read mostly forwards, but triples may step back a little or jump
// to a moved block; a miss costs one block read, never a refill of the whole buffer.
class OldFileCache {
  public:
    static constexpr int64_t kBlockSize = int64_t{1} << 20;
    static constexpr int64_t kMaxSlots = kWorkBufferSize / kBlockSize;

    // A buffer of this size serves the file: whole blocks up to a work buffer, or just the file
    // when it fits in one block.
    static int64_t BufferSizeFor(int64_t fileSize) {
        if (fileSize <= kBlockSize) {
            return std::max<int64_t>(fileSize, 1);
        }
        const int64_t blocks = (fileSize + kBlockSize - 1) / kBlockSize;
        return std::min(kMaxSlots, blocks) * kBlockSize;
    }

    OldFileCache(platform::File& file, int64_t size, uint8_t* buffer)
        : file_(file),
          size_(size),
          buffer_(buffer),
          slots_(std::max<int64_t>(1, BufferSizeFor(size) / kBlockSize)) {
        std::fill(std::begin(blockInSlot_), std::end(blockInSlot_), -1);
    }

    int64_t size() const { return size_; }

    // Old bytes from `position` (inside the file) to the end of its block, at most `count`;
    // nullptr on a read error or a file that got shorter.
    const uint8_t* Bytes(int64_t position, int64_t count, int64_t& available) {
        const int64_t block = position / kBlockSize;
        const int64_t slot = block % slots_;
        uint8_t* data = buffer_ + slot * kBlockSize;
        if (blockInSlot_[slot] != block) {
            const int64_t start = block * kBlockSize;
            const int64_t length = std::min(kBlockSize, size_ - start);
            blockInSlot_[slot] = -1;
            if (file_.ReadAt(data, static_cast<size_t>(length), start) != length) {
                return nullptr;
            }
            blockInSlot_[slot] = block;
        }
        const int64_t offset = position - block * kBlockSize;
        available = std::min({count, kBlockSize - offset, size_ - position});
        return data + offset;
    }

  private:
    platform::File& file_;
    int64_t size_;
    uint8_t* buffer_;
    int64_t slots_;
    int64_t blockInSlot_[kMaxSlots];
};

// New bytes collected in the first work buffer and written when it is full, so that many small
// triples do not each cost a write.
class NewFileWriter {
  public:
    // No more than the new file's size is ever waiting, and no more than the patch's diff and
    // extra data can produce, so a small file or patch needs less buffer.
    static int64_t BufferSizeFor(const PatchHeader& header, int64_t patchLength) {
        const int64_t diffStart = kPatchHeaderSize + header.controlLength;
        const int64_t producible =
            (patchLength - diffStart) + (patchLength - diffStart - header.diffLength);
        return std::clamp<int64_t>(std::min(header.newSize, producible), 1, kWorkBufferSize);
    }

    NewFileWriter(platform::File& file, uint8_t* buffer, int64_t capacity)
        : file_(file), buffer_(buffer), capacity_(capacity) {}

    // Room for up to `wanted` bytes, flushing first when the buffer is full; nullptr when that
    // write failed.
    uint8_t* Reserve(int64_t wanted, int64_t& granted) {
        if (filled_ == capacity_ && !Flush()) {
            return nullptr;
        }
        granted = std::min(wanted, capacity_ - filled_);
        return buffer_ + filled_;
    }
    void Commit(int64_t count) { filled_ += count; }

    bool Flush() {
        bool written = file_.WriteAll(buffer_, static_cast<size_t>(filled_));
        filled_ = 0;
        return written;
    }

  private:
    platform::File& file_;
    uint8_t* buffer_;
    int64_t capacity_;
    int64_t filled_ = 0;
};

class StreamingApplier {
  public:
    StreamingApplier(const DecompressedPatch& patch, const PatchHeader& header, OldFileCache& old,
                     NewFileWriter& out, CancelFlag cancel)
        : patch_(patch.data()),
          length_(patch.length),
          newSize_(header.newSize),
          controlPosition_(kPatchHeaderSize),
          diffPosition_(kPatchHeaderSize + header.controlLength),
          extraPosition_(kPatchHeaderSize + header.controlLength + header.diffLength),
          old_(old),
          out_(out),
          cancel_(cancel) {}

    // The detail: 0 when every triple was applied and written.
    int32_t Run() {
        int32_t detail = ApplyTriples();
        // Whatever was produced reaches the file, also after a failure. A failed final write
        // is charged to the step that produced the bytes still waiting.
        if (!out_.Flush() && detail == 0) {
            detail = lastStep_;
        }
        return detail;
    }

  private:
    bool Cancelled() const {
        return cancel_ != nullptr && cancel_->load(std::memory_order_relaxed);
    }

    int32_t ApplyTriples() {
        while (newPosition_ < newSize_) {
            ControlTriple t;
            switch (ReadControlTriple(patch_, length_, controlPosition_, t)) {
                case TripleStatus::Truncated:
                    return kControlTruncated;
                case TripleStatus::Invalid:
                    return kBadTriple;
                case TripleStatus::Ok:
                    break;
            }
            if (t.x > newSize_ - newPosition_) {
                return kBadTriple;
            }
            if (!DiffStep(t.x)) {
                return kDiffStepFailed;
            }
            if (t.y > newSize_ - newPosition_ - t.x) {
                return kExtraPastEnd;
            }
            if (!ExtraStep(t.y)) {
                return kExtraStepFailed;
            }
            if (Cancelled()) {
                return kStoppedForExit;
            }
            oldPosition_ += t.x + t.z;
            newPosition_ += t.x + t.y;
        }
        return 0;
    }

    bool DiffStep(int64_t x) {
        for (int64_t done = 0; done < x;) {
            const int64_t chunk = std::min(x - done, kWorkBufferSize);
            if (chunk > length_ - diffPosition_) {
                return false;
            }
            if (!AddOldBytes(patch_ + diffPosition_, oldPosition_ + done, chunk)) {
                return false;
            }
            diffPosition_ += chunk;
            done += chunk;
            if (done < x && Cancelled()) {
                return false;
            }
        }
        return true;
    }

    bool ExtraStep(int64_t y) {
        for (int64_t done = 0; done < y;) {
            const int64_t chunk = std::min(y - done, kWorkBufferSize);
            if (chunk > length_ - extraPosition_) {
                return false;
            }
            if (!CopyBytes(patch_ + extraPosition_, chunk)) {
                return false;
            }
            extraPosition_ += chunk;
            done += chunk;
        }
        return true;
    }

    bool CopyBytes(const uint8_t* source, int64_t count) {
        lastStep_ = kExtraStepFailed;
        while (count > 0) {
            int64_t room = 0;
            uint8_t* target = out_.Reserve(count, room);
            if (target == nullptr) {
                return false;
            }
            std::memcpy(target, source, static_cast<size_t>(room));
            out_.Commit(room);
            source += room;
            count -= room;
        }
        return true;
    }

    // Diff bytes plus the old bytes at `oldStart` onwards; where the old file has no byte the
    // diff byte stands alone.
    bool AddOldBytes(const uint8_t* diff, int64_t oldStart, int64_t count) {
        lastStep_ = kDiffStepFailed;
        while (count > 0) {
            int64_t room = 0;
            uint8_t* target = out_.Reserve(count, room);
            if (target == nullptr) {
                return false;
            }
            int64_t run = room;
            if (oldStart < 0) {
                run = std::min(run, -oldStart);
                std::memcpy(target, diff, static_cast<size_t>(run));
            } else if (oldStart >= old_.size()) {
                std::memcpy(target, diff, static_cast<size_t>(run));
            } else {
                int64_t available = 0;
                const uint8_t* oldBytes = old_.Bytes(oldStart, run, available);
                if (oldBytes == nullptr) {
                    return false;
                }
                run = available;
                AddBytes(target, diff, oldBytes, static_cast<size_t>(run));
            }
            out_.Commit(run);
            diff += run;
            oldStart += run;
            count -= run;
        }
        return true;
    }

    const uint8_t* patch_;
    const int64_t length_;
    const int64_t newSize_;
    int64_t controlPosition_;
    int64_t diffPosition_;
    int64_t extraPosition_;
    int64_t newPosition_ = 0;
    int64_t oldPosition_ = 0;
    int32_t lastStep_ = kDiffStepFailed;
    OldFileCache& old_;
    NewFileWriter& out_;
    CancelFlag cancel_;
};

}  // namespace

int32_t ApplyPatchFile(const std::string& oldPath, const std::string& newPath,
                       const std::string& patchPath, int32_t& detail, CancelFlag cancel) {
    DecompressedPatch patch;
    {
        platform::File patchFile = platform::File::OpenForRead(patchPath);
        if (!patchFile.IsOpen()) {
            detail = errno;
            return kPatchUnreadable;
        }
        if (ReadPatchContainer(patchFile, patch) != kContainerRead) {
            return kPatchUnreadable;
        }
    }
    PatchHeader header;
    if (ParsePatchHeader(patch.data(), patch.length, header) != HeaderStatus::Ok) {
        return kPatchCorrupt;
    }

    platform::File oldFile = platform::File::OpenForRead(oldPath);
    std::optional<int64_t> oldSize = oldFile.Size();
    if (!oldFile.IsOpen() || !oldSize) {
        return kOldFileUnreadable;
    }
    platform::File newFile;
    switch (OpenNewFile(oldFile, newPath, newFile)) {
        case NewFileOpen::Opened:
            break;
        case NewFileOpen::SameAsOld:
            return kNewFileIsOldFile;
        case NewFileOpen::Failed:
            return kNewFileUncreatable;
    }
    detail = 0;

    if (header.controlLength > patch.length - kPatchHeaderSize) {
        return kControlBlockPastEnd;
    }
    if (header.diffLength > patch.length - kPatchHeaderSize - header.controlLength) {
        return kDiffBlockPastEnd;
    }
    // Work buffers of kWorkBufferSize bytes, or less when the files are smaller.
    const int64_t newCapacity = NewFileWriter::BufferSizeFor(header, patch.length);
    std::unique_ptr<uint8_t[]> newBuffer = platform::AllocateBulk(newCapacity);
    if (!newBuffer) {
        return kNewBufferUnavailable;
    }
    std::unique_ptr<uint8_t[]> oldBuffer =
        platform::AllocateBulk(OldFileCache::BufferSizeFor(*oldSize));
    if (!oldBuffer) {
        return kOldBufferUnavailable;
    }

    OldFileCache old(oldFile, *oldSize, oldBuffer.get());
    NewFileWriter out(newFile, newBuffer.get(), newCapacity);
    detail = StreamingApplier(patch, header, old, out, cancel).Run();
    return detail == 0 ? kPatchApplied : kApplyFailed;
}

}  // namespace vh::patch
