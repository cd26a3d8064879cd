// MD5 digests (RFC 1321) of streams and files, as 32 lower-case hexadecimal digits.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace vh::util {

// Incremental MD5 for data that arrives in pieces (downloads, patch output).
class Md5Hasher {
  public:
    Md5Hasher();
    ~Md5Hasher();
    Md5Hasher(Md5Hasher&&) noexcept;
    Md5Hasher& operator=(Md5Hasher&&) noexcept;

    void Update(const void* data, size_t size);
    // Digest of everything fed so far; the hasher starts over afterwards.
    std::string FinishHex();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

std::string Md5HexOfBytes(std::string_view bytes);

// Reads the open file from its current position to the end. False on a read error.
bool Md5HexOfStream(platform::File& file, std::string& hex, int64_t& byteCount);

// Clears the outputs, then hashes the file. True exactly when it could be read and its digest
// equals `expectedHex` byte for byte (so an upper-case expectation never matches).
bool FileMatchesMd5(const std::string& path, const std::string& expectedHex, std::string& hex,
                    int64_t& byteCount);

// Digest of a whole file; empty when it cannot be read.
std::string Md5HexOfFile(const std::string& path, int64_t* byteCount = nullptr);

}  // namespace vh::util
