// The MD5 of a file that arrives in ranges, computed while it arrives. Bytes that continue the
// hashed prefix are hashed as they are written, straight from the receive buffer; bytes that land
// further on are only noted, and read back (from the page cache, as a rule) once the prefix
// reaches them. So a file's digest is ready moments after its last byte instead of one whole
// read of the file later.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "util/md5.h"

namespace vh::download {

class PrefixDigest {
  public:
    PrefixDigest(std::string path, int64_t size);

    // `size` bytes at `offset` reached the file on disk.
    void Written(int64_t offset, const void* data, size_t size);
    // [begin, end) is on disk already (a partial file resumed after a restart).
    void Present(int64_t begin, int64_t end);
    // Reads back and hashes at most `maxBytes` of the noted bytes that continue the prefix;
    // returns how many it hashed.
    int64_t CatchUp(int64_t maxBytes);
    // Noted bytes wait for CatchUp.
    bool HasCatchUpWork() const;
    // Every byte of the file is in the digest (or the file must be hashed whole, below).
    bool Complete() const { return hashed_ == size_ || unreliable_; }
    // Once Complete: the file's digest. When the incremental digest cannot be trusted (bytes
    // rewritten below the prefix, a read-back failed), the file is hashed whole from disk.
    std::string FinishHex();
    int64_t Hashed() const { return hashed_; }

  private:
    void Note(int64_t begin, int64_t end);

    std::string path_;
    int64_t size_ = 0;
    int64_t hashed_ = 0;
    bool unreliable_ = false;
    util::Md5Hasher hasher_;
    std::map<int64_t, int64_t> noted_;  // begin -> end (exclusive), disjoint, all above hashed_
    std::unique_ptr<char[]> readBuffer_;
};

}  // namespace vh::download
