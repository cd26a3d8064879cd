// launcher-publish diff OLD NEW PATCH
#include <cstdio>

#include "tools/publish/commands.h"
#include "tools/publish/patch_generator.h"

namespace vh::publish {

// Takes exactly OLD, NEW and PATCH. GeneratePatchFile writes the patch to the third path and
// returns its sizes, which are printed to standard output; on failure its error goes to standard
// error.
int RunDiffCommand(const std::vector<std::string>& arguments) {
    if (arguments.size() != 3) {
        return kExitUsage;
    }
    std::string error;
    auto patch = GeneratePatchFile(arguments[0], arguments[1], arguments[2], error);
    if (!patch) {
        std::fprintf(stderr, "diff: %s\n", error.c_str());
        return kExitFailure;
    }
    // The casts let int64_t values print with %lld whatever type int64_t aliases.
    std::printf("diff: wrote %s: %zu bytes (%lld decompressed, %lld triples)\n",
                arguments[2].c_str(), patch->container.size(),
                static_cast<long long>(patch->decompressedLength),
                static_cast<long long>(patch->triples));
    return kExitOk;
}

}  // namespace vh::publish
