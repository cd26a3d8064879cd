// Fuzzes both appliers with the same old file and decompressed patch, and checks that they
// agree: the same patches succeed and give the same new file.
//
// Input: 2 bytes (little-endian) old-file length, the old file, then the decompressed patch,
// which the harness wraps into a container so that mutations reach the appliers.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/scratch_files.h"
#include "patch/apply.h"
#include "patch/container.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const vh::fuzz::ScratchFolder scratch;
    if (size < 2) {
        return 0;
    }
    const size_t oldLength = std::min<size_t>(data[0] | data[1] << 8, size - 2);
    const uint8_t* old = data + 2;
    const uint8_t* body = old + oldLength;
    const size_t bodyLength = size - 2 - oldLength;

    auto container = vh::patch::PackPatchContainer(
        std::string_view(reinterpret_cast<const char*>(body), bodyLength), 1);
    if (!container) {
        abort();
    }
    const std::string oldPath = scratch.Write("old", old, oldLength);
    const std::string patchPath = scratch.Write(
        "patch", reinterpret_cast<const uint8_t*>(container->data()), container->size());
    const std::string streamedPath = scratch / "streamed";
    const std::string inMemoryPath = scratch / "in_memory";
    if (!vh::util::WriteWholeFile(inMemoryPath, "")) {
        abort();
    }

    int32_t detail = 0;
    const int32_t streamed = vh::patch::ApplyPatchFile(oldPath, streamedPath, patchPath, detail);
    const int32_t inMemory = vh::patch::ApplyPatchInMemory(oldPath, inMemoryPath, patchPath);
    if ((streamed == 0) != (inMemory == 0)) {
        std::fprintf(stderr, "appliers disagree: streaming %d/%d, in-memory %d\n", streamed, detail,
                     inMemory);
        abort();
    }
    if (streamed == 0) {
        std::string a, b;
        if (!vh::util::ReadWholeFile(streamedPath, a) ||
            !vh::util::ReadWholeFile(inMemoryPath, b) || a != b) {
            std::fprintf(stderr, "appliers wrote different files\n");
            abort();
        }
    }
    return 0;
}
