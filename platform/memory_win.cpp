#include "platform/memory.h"

#include <new>

namespace vh::platform {

// Large pages on Windows need a privilege players do not hold; plain memory it is.
std::unique_ptr<uint8_t[]> AllocateBulk(size_t size) {
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[size]);
}

}  // namespace vh::platform
