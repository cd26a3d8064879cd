// Conversion between the classic BSDIFF40 patch file (the same blocks, each compressed with
// bzip2) and the launcher's container, so that patches can be checked against the stock
// bsdiff and bspatch tools in tests and benchmarks.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vh::publish {

// nullopt when the input is malformed or a number does not fit the container's 31 bits.
std::optional<std::string> ContainerFromBsdiff40(std::string_view classic);
std::optional<std::string> Bsdiff40FromContainer(std::string_view container);

}  // namespace vh::publish
