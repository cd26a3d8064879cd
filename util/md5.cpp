/*
 * Computes MD5 digests as lower-case hex through OpenSSL's EVP interface. Md5Hasher owns one
 * digest context through its Impl. The byte and stream helpers each feed a fresh hasher and finish
 * it, and the file helpers open the file and pass it to Md5HexOfStream.
 */
#include "util/md5.h"

#include <openssl/evp.h>

#include <vector>

#include "util/hex.h"

namespace vh::util {
namespace {

// Large blocks keep the read calls out of the profile; the digest itself sets the pace.
constexpr size_t kReadBlock = 1 << 20;

struct ContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

struct Md5Hasher::Impl {
    std::unique_ptr<EVP_MD_CTX, ContextDeleter> context{EVP_MD_CTX_new()};
    Impl() { EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr); }
};

Md5Hasher::Md5Hasher() : impl_(std::make_unique<Impl>()) {}
Md5Hasher::~Md5Hasher() = default;
Md5Hasher::Md5Hasher(Md5Hasher&&) noexcept = default;
Md5Hasher& Md5Hasher::operator=(Md5Hasher&&) noexcept = default;

void Md5Hasher::Update(const void* data, size_t size) {
    EVP_DigestUpdate(impl_->context.get(), data, size);
}

// The context is re-initialised after finishing, so the same hasher can start a new digest. An MD5
// digest is 16 bytes, which gives 32 hex digits.
std::string Md5Hasher::FinishHex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned size = 0;
    EVP_DigestFinal_ex(impl_->context.get(), digest, &size);
    EVP_DigestInit_ex(impl_->context.get(), EVP_md5(), nullptr);
    return HexOfBytes(digest, size);
}

std::string Md5HexOfBytes(std::string_view bytes) {
    Md5Hasher hasher;
    hasher.Update(bytes.data(), bytes.size());
    return hasher.FinishHex();
}

// `byteCount` counts the bytes hashed. After a read error it holds the bytes read so far, `hex`
// stays empty and the result is false.
bool Md5HexOfStream(platform::File& file, std::string& hex, int64_t& byteCount) {
    hex.clear();
    byteCount = 0;
    if (!file.IsOpen())
        return false;
    file.AdviseSequentialRead();
    std::vector<unsigned char> buffer(kReadBlock);
    Md5Hasher hasher;
    for (;;) {
        int64_t n = file.Read(buffer.data(), buffer.size());
        if (n < 0)
            return false;
        if (n == 0)
            break;
        hasher.Update(buffer.data(), static_cast<size_t>(n));
        byteCount += n;
    }
    hex = hasher.FinishHex();
    return true;
}

bool FileMatchesMd5(const std::string& path, const std::string& expectedHex, std::string& hex,
                    int64_t& byteCount) {
    hex.clear();
    byteCount = 0;
    platform::File file = platform::File::OpenForRead(path);
    if (!file.IsOpen())
        return false;
    if (!Md5HexOfStream(file, hex, byteCount))
        return false;
    // This is an exact string compare, so `expectedHex` must be lower case to match. On a
    // mismatch, `hex` still carries the computed digest.
    return hex == expectedHex;
}

std::string Md5HexOfFile(const std::string& path, int64_t* byteCount) {
    platform::File file = platform::File::OpenForRead(path);
    std::string hex;
    int64_t count = 0;
    if (!Md5HexOfStream(file, hex, count))
        return {};
    // `byteCount` is written only on success.
    if (byteCount != nullptr)
        *byteCount = count;
    return hex;
}

}  // namespace vh::util
