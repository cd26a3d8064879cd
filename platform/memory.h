// Memory for bulk data: large uninitialised buffers that the system may back with huge pages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vh::platform {

// `size` bytes, not initialised; nullptr when the memory is not available. Buffers of many
// megabytes are marked for huge pages, which saves most of the page faults of filling them
// (not on Windows, where large pages take a privilege players do not hold).
std::unique_ptr<uint8_t[]> AllocateBulk(size_t size);

}  // namespace vh::platform
