// Fuzzes the readers of signed releases: the signature file a server sends beside a version map,
// and the launcher's key file. A signature that reads must write back as it read; nothing an
// input says can make a document verify under a key its author does not hold.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "manifest/release_signature.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    vh::manifest::ReleaseSignature signature;
    std::string error;
    if (vh::manifest::ParseReleaseSignature(text, signature, error)) {
        vh::manifest::ReleaseSignature again;
        if (!vh::manifest::ParseReleaseSignature(vh::manifest::FormatReleaseSignature(signature),
                                                 again, error) ||
            vh::manifest::CanonicalSignedText(again) !=
                vh::manifest::CanonicalSignedText(signature) ||
            again.signature != signature.signature) {
            std::fprintf(stderr, "a signature reads back differently\n");
            abort();
        }
        // A fixed key nobody holds the private half of: no input may verify under it.
        vh::manifest::ReleaseKey key;
        key.publicKey.fill(0x5a);
        key.id = signature.keyId;
        int64_t when = 0;
        if (vh::manifest::VerifyReleaseDocument({key}, text, text, signature.target,
                                                signature.version, when, error)) {
            std::fprintf(stderr, "a forged signature verified\n");
            abort();
        }
    }

    std::vector<vh::manifest::ReleaseKey> keys;
    if (vh::manifest::ParseReleaseKeys(text, keys, error)) {
        if (keys.empty() || keys.size() > vh::manifest::kMaxReleaseKeys)
            abort();
        for (const auto& key : keys) {
            if (key.id != vh::manifest::ReleaseKeyId(key.publicKey))
                abort();
        }
    } else if (!keys.empty()) {
        abort();  // a refused key file must trust nothing
    }
    return 0;
}
