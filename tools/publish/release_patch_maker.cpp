#include "tools/publish/release_patch_maker.h"

#include <cstdio>

namespace vh::publish {

// Placeholder until the patch generator is part of the build: a release with previous versions
// fails instead of shipping without patches.
PatchMaker ReleasePatchMaker() {
    return [](const std::string&, const std::string&, const std::string&) {
        std::fprintf(stderr, "launcher-publish: this build has no patch generator yet\n");
        return false;
    };
}

}  // namespace vh::publish
