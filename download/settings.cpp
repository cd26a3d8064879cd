#include "download/settings.h"

namespace vh::download {

namespace {
constexpr char kDefaultGateUrl[] = "https://gate.varnholt.invalid/";
// The token is a deployment value; this one only keeps the documented form.
constexpr char kDefaultTrackUrl[] =
    "https://track.varnholt.invalid/track/json_track?token=0123456789abcdef01234567";
constexpr char kDefaultAttributionUrl[] = "https://attribution.varnholt.invalid/v1/adjust";
}  // namespace

std::vector<std::string> DefaultGateUrls() {
    return {kDefaultGateUrl, kDefaultGateUrl};
}
std::string DefaultTrackUrl() {
    return kDefaultTrackUrl;
}
std::string DefaultAttributionUrl() {
    return kDefaultAttributionUrl;
}

}  // namespace vh::download
