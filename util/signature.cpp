/*
 * Provides SHA-256 hashing of memory and files, and Ed25519 key generation, signing and
 * verification, on top of OpenSSL. Each OpenSSL object is held in a unique_ptr with a matching
 * free function, so every early return releases it. Sha256Hasher hides its digest context behind
 * Impl and re-initialises it after each FinishHex, so one hasher can produce several digests in
 * turn. The Ed25519 functions pass keys and signatures as fixed-size byte arrays and use
 * RawPublicKey to extract the 32 public bytes.
 */
#include "util/signature.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <vector>

#include "platform/files.h"
#include "util/hex.h"

namespace vh::util {
namespace {

// Files are read in 1 MiB blocks, so memory use does not grow with file size.
constexpr size_t kReadBlock = 1 << 20;

struct ContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct KeyContextDeleter {
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
struct BioDeleter {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using KeyPointer = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using BioPointer = std::unique_ptr<BIO, BioDeleter>;

// length goes in as the array's capacity and comes back as the bytes written. Any size other than
// exactly 32 is treated as failure.
bool RawPublicKey(EVP_PKEY* key, Ed25519PublicKey& publicKey) {
    size_t length = publicKey.size();
    return EVP_PKEY_get_raw_public_key(key, publicKey.data(), &length) == 1 &&
           length == publicKey.size();
}

}  // namespace

struct Sha256Hasher::Impl {
    std::unique_ptr<EVP_MD_CTX, ContextDeleter> context{EVP_MD_CTX_new()};
    // The context member is constructed before this body runs, so the digest is initialised on a
    // context that already exists.
    Impl() { EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr); }
};

Sha256Hasher::Sha256Hasher() : impl_(std::make_unique<Impl>()) {}
Sha256Hasher::~Sha256Hasher() = default;
Sha256Hasher::Sha256Hasher(Sha256Hasher&&) noexcept = default;
Sha256Hasher& Sha256Hasher::operator=(Sha256Hasher&&) noexcept = default;

void Sha256Hasher::Update(const void* data, size_t size) {
    EVP_DigestUpdate(impl_->context.get(), data, size);
}

std::string Sha256Hasher::FinishHex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned size = 0;
    EVP_DigestFinal_ex(impl_->context.get(), digest, &size);
    // Re-initialising here resets the hasher after a digest. size is 32 for SHA-256, which gives
    // 64 hex digits.
    EVP_DigestInit_ex(impl_->context.get(), EVP_sha256(), nullptr);
    return HexOfBytes(digest, size);
}

std::string Sha256HexOfBytes(std::string_view bytes) {
    Sha256Hasher hasher;
    hasher.Update(bytes.data(), bytes.size());
    return hasher.FinishHex();
}

std::string Sha256HexOfFile(const std::string& path) {
    platform::File file = platform::File::OpenForRead(path);
    if (!file.IsOpen())
        return "";
    file.AdviseSequentialRead();
    std::vector<unsigned char> buffer(kReadBlock);
    Sha256Hasher hasher;
    for (;;) {
        int64_t n = file.Read(buffer.data(), buffer.size());
        // On a read error the partial hash is discarded and "". An empty file still returns the
        // digest of zero bytes, which keeps it distinct from a failure.
        if (n < 0)
            return "";
        if (n == 0)
            break;
        hasher.Update(buffer.data(), static_cast<size_t>(n));
    }
    return hasher.FinishHex();
}

bool VerifyEd25519(const Ed25519PublicKey& publicKey, std::string_view message,
                   const Ed25519Signature& signature) {
    KeyPointer key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey.data(), publicKey.size()));
    std::unique_ptr<EVP_MD_CTX, ContextDeleter> context(EVP_MD_CTX_new());
    // Ed25519 hashes the message itself, so no digest type is passed. The one-shot
    // EVP_DigestVerify is used instead of update calls. A setup failure also yields false, so
    // false does not tell a bad signature from a library error.
    if (!key || !context ||
        EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    return EVP_DigestVerify(context.get(), signature.data(), signature.size(),
                            reinterpret_cast<const unsigned char*>(message.data()),
                            message.size()) == 1;
}

bool GenerateEd25519(std::string& privateKeyPem, Ed25519PublicKey& publicKey) {
    std::unique_ptr<EVP_PKEY_CTX, KeyContextDeleter> context(
        EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr));
    EVP_PKEY* made = nullptr;
    if (!context || EVP_PKEY_keygen_init(context.get()) != 1 ||
        EVP_PKEY_keygen(context.get(), &made) != 1)
        return false;
    // From here on the generated key is owned by KeyPointer and freed on every return.
    KeyPointer key(made);
    BioPointer bio(BIO_new(BIO_s_mem()));
    // No cipher is given, so the PEM private key is written unencrypted.
    if (!bio ||
        PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return false;
    char* data = nullptr;
    long length = BIO_get_mem_data(bio.get(), &data);
    if (length <= 0)
        return false;
    // data points into the BIO's memory, so it is copied before bio is freed. If RawPublicKey then
    // fails, privateKeyPem has already been filled.
    privateKeyPem.assign(data, static_cast<size_t>(length));
    return RawPublicKey(key.get(), publicKey);
}

bool SignEd25519(const std::string& privateKeyPem, std::string_view message,
                 Ed25519Signature& signature, Ed25519PublicKey& publicKey, std::string& error) {
    // This is a read-only BIO over the caller's string, which must outlive bio.
    BioPointer bio(BIO_new_mem_buf(privateKeyPem.data(), static_cast<int>(privateKeyPem.size())));
    KeyPointer key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    // Any key that parses as PEM but is of another type, such as RSA, is rejected here.
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_ED25519) {
        error = "not an Ed25519 private key in PEM form";
        return false;
    }
    std::unique_ptr<EVP_MD_CTX, ContextDeleter> context(EVP_MD_CTX_new());
    // length is an in/out size, and the check below demands exactly 64 signature bytes. The public
    // key is returned so the caller can see which key signed.
    size_t length = signature.size();
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(context.get(), signature.data(), &length,
                       reinterpret_cast<const unsigned char*>(message.data()),
                       message.size()) != 1 ||
        length != signature.size() || !RawPublicKey(key.get(), publicKey)) {
        error = "the signing library refused the key";
        return false;
    }
    return true;
}

}  // namespace vh::util
