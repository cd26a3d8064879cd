#include "util/machine_id.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <mutex>
#include <vector>

#include "platform/machine.h"

namespace vh::util {
namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The id's 16 bytes when it is written as 32 hex digits (dashes ignored); its text otherwise.
std::vector<uint8_t> KeyBytes(const std::string& rawId) {
    std::vector<uint8_t> bytes;
    int high = -1;
    for (char c : rawId) {
        if (c == '-')
            continue;
        const int value = HexValue(c);
        if (value < 0 || bytes.size() == 16)
            return {rawId.begin(), rawId.end()};
        if (high < 0) {
            high = value;
        } else {
            bytes.push_back(static_cast<uint8_t>(high << 4 | value));
            high = -1;
        }
    }
    if (bytes.size() != 16 || high >= 0)
        return {rawId.begin(), rawId.end()};
    return bytes;
}

}  // namespace

std::string AppSpecificMachineId(const std::string& rawId,
                                 const std::array<uint8_t, 16>& applicationId) {
    if (rawId.empty())
        return {};
    const std::vector<uint8_t> key = KeyBytes(rawId);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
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
        cached = AppSpecificMachineId(platform::MachineGuid(), kLauncherApplicationId);
    });
    return cached;
}

}  // namespace vh::util
