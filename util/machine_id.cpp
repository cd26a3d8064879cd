/*
 * Derives the launcher's machine identifier. The raw system id becomes an HMAC-SHA-256 key and the
 * application id is the message. The first 16 digest bytes are marked as a UUID and written as
 * hex, and MachineId computes the result once per process.
 */
#include "util/machine_id.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <mutex>
#include <vector>

#include "platform/machine.h"
#include "util/hex.h"

namespace vh::util {
namespace {

// The id's 16 bytes when it is written as 32 hex digits (dashes ignored); its text otherwise.
std::vector<uint8_t> KeyBytes(const std::string& rawId) {
    // Example: a dashed 36-character GUID leaves 32 digits and therefore 16 key bytes. A text such
    // as "abc" fails the length check, so the raw text itself, including any dashes, becomes the
    // key.
    std::string digits;
    for (char c : rawId) {
        if (c != '-')
            digits += c;
    }
    std::vector<uint8_t> bytes(16);
    if (BytesOfHex(digits, bytes.data(), bytes.size()))
        return bytes;
    return {rawId.begin(), rawId.end()};
}

}  // namespace

std::string AppSpecificMachineId(const std::string& rawId,
                                 const std::array<uint8_t, 16>& applicationId) {
    if (rawId.empty())
        return {};
    const std::vector<uint8_t> key = KeyBytes(rawId);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // A failed HMAC or a digest shorter than 16 bytes gives the same empty result as a missing id.
    if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), applicationId.data(),
             applicationId.size(), digest, &length) == nullptr ||
        length < 16) {
        return {};
    }
    // Version 4, variant 1: the id looks like any other random UUID.
    digest[6] = static_cast<unsigned char>((digest[6] & 0x0f) | 0x40);
    digest[8] = static_cast<unsigned char>((digest[8] & 0x3f) | 0x80);
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < 16; ++i) {
        text += kDigits[digest[i] >> 4];
        text += kDigits[digest[i] & 0x0f];
    }
    return text;
}

std::string MachineId() {
    static std::once_flag once;
    static std::string cached;
    std::call_once(once, [] {
        // An empty result is cached too and stays for the rest of the process.
        cached = AppSpecificMachineId(platform::MachineGuid(), kLauncherApplicationId);
    });
    return cached;
}

}  // namespace vh::util
