// launcher-publish apply OLD NEW PATCH [--in-memory]
#include <cstdio>

#include "patch/apply.h"
#include "tools/publish/commands.h"

namespace vh::publish {

// OLD, NEW and PATCH are taken in the order given, and "--in-memory" may appear anywhere among
// them. Any other word count is a usage error with no message. Success means the applier returned
// 0.
int RunApplyCommand(const std::vector<std::string>& arguments) {
    std::vector<std::string> paths;
    bool inMemory = false;
    for (const auto& a : arguments) {
        if (a == "--in-memory") {
            inMemory = true;
        } else {
            paths.push_back(a);
        }
    }
    if (paths.size() != 3) {
        return kExitUsage;
    }

    int32_t result = 0;
    if (inMemory) {
        // The applier's diagnostics do not always end a line.
        bool openLine = false;
        // Diagnostics go straight to standard error as they arrive, and the callback remembers
        // whether the last chunk ended its line.
        result =
            patch::ApplyPatchInMemory(paths[0], paths[1], paths[2], [&](std::string_view text) {
                std::fwrite(text.data(), 1, text.size(), stderr);
                openLine = !text.empty() && text.back() != '\n';
            });
        // Closes an unfinished diagnostic line so that the result line starts on its own.
        if (openLine)
            std::fputc('\n', stderr);
        std::fprintf(stderr, "apply: in-memory result %d\n", result);
    } else {
        int32_t detail = 0;
        // The streaming applier also reports a detail code, which is printed next to the result.
        result = patch::ApplyPatchFile(paths[0], paths[1], paths[2], detail);
        std::fprintf(stderr, "apply: streaming result %d detail %d\n", result, detail);
    }
    return result == 0 ? kExitOk : kExitFailure;
}

}  // namespace vh::publish
