#include "platform/memory.h"

#include <sys/mman.h>

#include <new>

namespace vh::platform {

std::unique_ptr<uint8_t[]> AllocateBulk(size_t size) {
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[size]);
    constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
    if (buffer && size >= 4 * kHugePage) {
        // Only whole huge pages inside the buffer; advice the kernel ignores costs nothing.
        const auto start = reinterpret_cast<uintptr_t>(buffer.get());
        const uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
        const uintptr_t last = (start + size) & ~(kHugePage - 1);
        if (last > first) {
            ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
        }
    }
    return buffer;
}

}  // namespace vh::platform
