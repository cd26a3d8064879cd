// Plain words for a failed game run, printed by the headless mode under the error dialog's text:
// which file or request failed, at which address, and why.
#pragma once

#include <cstdint>
#include <string>

#include "flow/state.h"

namespace vh::app {

struct RunFailure {
    flow::ErrorCategory category = flow::ErrorCategory::None;
    int32_t code = 0;
    std::string message;  // the error state's message, e.g. "Request Failed:..." or "0,404"
    std::string detail;   // the request address, the file name or the failed files
    // The address the download engine last asked for the failed file or request; empty when
    // unknown.
    std::string transferAddress;
};

// One or two sentences starting "What failed: "; empty when there is nothing to add.
std::string ExplainRunFailure(const RunFailure& failure);

}  // namespace vh::app
