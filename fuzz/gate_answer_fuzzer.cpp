// Fuzzes both readings of the gate's answer (a launcher run's nested "Others" document, a game
// run's addresses and inline "CDN" manifest) and the download-address reader beside them.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "flow/gate_answer.h"
#include "manifest/documents.h"
#include "manifest/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);

    const vh::flow::LauncherGateAnswer launcher = vh::flow::ReadLauncherGateAnswer(body);
    if (!launcher.readable && (launcher.patchOption || launcher.useWebExtraParam ||
                               launcher.preDlcCheck || launcher.transToGame || launcher.cdnUrls ||
                               launcher.activityAddr || launcher.forceUpdateLauncher)) {
        // Options come only from a nested document that could be read.
        abort();
    }
    if (!launcher.cdnUrls && (launcher.activityAddr || launcher.forceUpdateLauncher)) {
        abort();
    }

    const vh::flow::GameGateAnswer game = vh::flow::ReadGameGateAnswer(body);
    if (!game.error.empty() && !game.cdnUrls.empty()) {
        abort();
    }
    if (!game.error.empty() && (game.inlineManifest || !game.inlineManifestText.empty())) {
        abort();
    }
    if (game.inlineManifest) {
        // The manifest kept is the one its kept text describes: the journal keys on that text.
        vh::manifest::VersionManifest reread;
        std::string error;
        if (!vh::manifest::ParseManifest(game.inlineManifestText, reread, error) ||
            reread != *game.inlineManifest) {
            std::fprintf(stderr, "inline manifest differs from its text\n");
            abort();
        }
    } else if (!game.inlineManifestText.empty()) {
        abort();
    }

    std::vector<std::string> addresses, preAddresses;
    std::string error;
    const bool found = vh::manifest::ParseDlcAddresses(body, addresses, preAddresses, error);
    if (found != !addresses.empty() || (!found && (error.empty() || !preAddresses.empty()))) {
        abort();
    }
    return 0;
}
