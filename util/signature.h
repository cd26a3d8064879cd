// SHA-256 digests and Ed25519 signatures: the primitives behind signed releases. Keys and
// signatures cross this interface as raw bytes; formats and trust decisions live above it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vh::util {

using Ed25519PublicKey = std::array<unsigned char, 32>;
using Ed25519Signature = std::array<unsigned char, 64>;

// Incremental SHA-256 for data that arrives in pieces.
class Sha256Hasher {
  public:
    Sha256Hasher();
    ~Sha256Hasher();
    Sha256Hasher(Sha256Hasher&&) noexcept;
    Sha256Hasher& operator=(Sha256Hasher&&) noexcept;

    void Update(const void* data, size_t size);
    // 64 lower-case hex digits of everything fed so far; the hasher starts over afterwards.
    std::string FinishHex();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

std::string Sha256HexOfBytes(std::string_view bytes);
// Digest of a whole file; empty when it cannot be read.
std::string Sha256HexOfFile(const std::string& path);

// True exactly when `signature` is a valid Ed25519 signature of `message` under `publicKey`.
bool VerifyEd25519(const Ed25519PublicKey& publicKey, std::string_view message,
                   const Ed25519Signature& signature);

// A new key pair: the private key as PKCS#8 PEM text. False when the library refuses.
bool GenerateEd25519(std::string& privateKeyPem, Ed25519PublicKey& publicKey);

// Signs with a PEM private key; false, with a message, when the key is not an Ed25519 key.
bool SignEd25519(const std::string& privateKeyPem, std::string_view message,
                 Ed25519Signature& signature, Ed25519PublicKey& publicKey, std::string& error);

}  // namespace vh::util
