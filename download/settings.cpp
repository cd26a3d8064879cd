/*
 * Supplies the built-in gate list: the same default address, given twice.
 */
#include "download/settings.h"

namespace vh::download {

namespace {
constexpr char kDefaultGateUrl[] = "https://gate.varnholt.invalid/";
}  // namespace

std::vector<std::string> DefaultGateUrls() {
    return {kDefaultGateUrl, kDefaultGateUrl};
}

}  // namespace vh::download
