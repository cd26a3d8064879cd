// Fuzzes the generator: whatever the two files, its patch must rebuild the new one.
//
// Input: 2 bytes (little-endian) old-file length, the old file, then the new file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "patch/apply.h"
#include "patch/container.h"
#include "tools/publish/patch_generator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    // The old length is capped by what follows: with bytes 0x10, 0x00 and 8 bytes after them, the
    // old file takes all 8 and the new file is empty.
    const size_t oldLength = std::min<size_t>(data[0] | data[1] << 8, size - 2);
    const char* old = reinterpret_cast<const char*>(data + 2);
    const std::string_view next(old + oldLength, size - 2 - oldLength);

    std::string error;
    auto patch = vh::publish::GeneratePatch(std::string_view(old, oldLength), next, error);
    // Generation must succeed for any pair of files.
    if (!patch) {
        abort();
    }
    const auto* container = reinterpret_cast<const uint8_t*>(patch->container.data());
    uint32_t declared = 0;
    // The container's first four bytes, read little-endian, give the declared decompressed length;
    // the body starts at byte 8.
    for (int i = 3; i >= 0; --i) {
        declared = declared << 8 | container[i];
    }
    vh::patch::DecompressedPatch body;
    // Inflating the generator's own container must succeed.
    if (vh::patch::InflatePatch(declared, container + 8,
                                static_cast<int64_t>(patch->container.size()) - 8,
                                body) != vh::patch::kContainerRead) {
        abort();
    }
    // The rebuild is written into a fresh buffer and must match the new file byte for byte over
    // its whole length.
    std::string rebuilt(next.size() + 1, '\0');
    if (vh::patch::ApplyPatchToBuffer(
            data + 2, static_cast<int64_t>(oldLength), reinterpret_cast<uint8_t*>(rebuilt.data()),
            static_cast<int64_t>(next.size()), body.data(), body.length) != 0 ||
        std::memcmp(rebuilt.data(), next.data(), next.size()) != 0) {
        std::fprintf(stderr, "the generated patch does not rebuild the new file\n");
        abort();
    }
    return 0;
}
