/*
 * Keeps a running MD5 of a file written in ranges: bytes that continue the hashed prefix are
 * hashed on arrival, others are noted in noted_ and read back by CatchUp once the prefix reaches
 * them. A rewrite below the prefix or a failed read-back sets unreliable_, which stops tracking
 * and makes FinishHex hash the file whole.
 */
#include "download/prefix_digest.h"

#include <algorithm>

#include "platform/files.h"

namespace vh::download {

namespace {
constexpr size_t kReadBlock = 1 << 20;
}  // namespace

PrefixDigest::PrefixDigest(std::string path, int64_t size) : path_(std::move(path)), size_(size) {}

void PrefixDigest::Written(int64_t offset, const void* data, size_t size) {
    const int64_t end = offset + static_cast<int64_t>(size);
    // Once unreliable_ is set nothing more is tracked; FinishHex rereads the file anyway.
    if (size == 0 || unreliable_)
        return;
    if (offset < hashed_) {
        // Bytes the digest already holds were written again; they may differ now.
        unreliable_ = true;
        return;
    }
    // Hashing directly must not carry hashed_ past the start of a noted interval: with hashed_ 100
    // and noted [150,200), a write of [100,180) is noted instead, merging into [100,200) for
    // CatchUp.
    if (offset == hashed_ && (noted_.empty() || noted_.begin()->first >= end)) {
        hasher_.Update(data, size);
        hashed_ = end;
        return;
    }
    Note(offset, end);
}

void PrefixDigest::Present(int64_t begin, int64_t end) {
    // With hashed_ 500 and size_ 1000, Present(0, 1200) notes only [500,1000).
    begin = std::max(begin, hashed_);
    end = std::min(end, size_);
    if (begin < end)
        Note(begin, end);
}

void PrefixDigest::Note(int64_t begin, int64_t end) {
    // Merge with the neighbours it touches or overlaps.
    auto next = noted_.upper_bound(begin);
    if (next != noted_.begin()) {
        auto previous = std::prev(next);
        if (previous->second >= begin) {
            begin = previous->first;
            end = std::max(end, previous->second);
            noted_.erase(previous);
        }
    }
    while (next != noted_.end() && next->first <= end) {
        end = std::max(end, next->second);
        next = noted_.erase(next);
    }
    noted_[begin] = end;
}

bool PrefixDigest::HasCatchUpWork() const {
    return !unreliable_ && !noted_.empty() && noted_.begin()->first <= hashed_;
}

int64_t PrefixDigest::CatchUp(int64_t maxBytes) {
    int64_t done = 0;
    if (!HasCatchUpWork())
        return 0;
    platform::File file = platform::File::OpenForRead(path_);
    if (!file.IsOpen()) {
        unreliable_ = true;
        return 0;
    }
    if (!readBuffer_)
        readBuffer_ = std::make_unique<char[]>(kReadBlock);
    while (done < maxBytes && HasCatchUpWork()) {
        auto first = noted_.begin();
        // Each read stops at the interval's end, the remaining budget or one block.
        const int64_t want =
            std::min({first->second - hashed_, maxBytes - done, static_cast<int64_t>(kReadBlock)});
        const int64_t got = file.ReadAt(readBuffer_.get(), static_cast<size_t>(want), hashed_);
        if (got != want) {
            unreliable_ = true;  // the whole-file check decides, and fails on a short file
            return done;
        }
        hasher_.Update(readBuffer_.get(), static_cast<size_t>(got));
        hashed_ += got;
        done += got;
        if (hashed_ >= first->second)
            noted_.erase(first);
    }
    return done;
}

std::string PrefixDigest::FinishHex() {
    if (unreliable_)
        return util::Md5HexOfFile(path_);
    return hasher_.FinishHex();
}

}  // namespace vh::download
