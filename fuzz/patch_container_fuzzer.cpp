// Fuzzes the container reader with whole patch files.
#include <cstdint>
#include <cstdlib>

#include "fuzz/scratch_files.h"
#include "patch/container.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const vh::fuzz::ScratchFolder scratch;
    vh::platform::File file = vh::platform::File::OpenForRead(scratch.Write("patch", data, size));
    vh::patch::DecompressedPatch patch;
    int32_t result = vh::patch::ReadPatchContainer(file, patch);
    if (result == vh::patch::kContainerRead) {
        // Every byte handed out must lie inside the buffer.
        volatile uint8_t sink = 0;
        for (int64_t i = 0; i < patch.length; ++i) {
            sink = sink ^ patch.data()[i];
        }
        if (patch.length < 0 || patch.length > vh::patch::kMaxDecompressedPatch) {
            abort();
        }
    } else if (result > 0 || result < vh::patch::kContainerInflateFailed) {
        abort();
    }
    return 0;
}
