#include "tools/publish/release_patch_maker.h"

namespace vh::publish {

// Placeholder until the patch generator is part of the build: a release with previous versions
// fails instead of shipping without patches.
PatchMaker ReleasePatchMaker() {
    return [](const std::string&, const std::string&, const std::string&, std::string& error) {
        error = "this build has no patch generator yet";
        return false;
    };
}

}  // namespace vh::publish
