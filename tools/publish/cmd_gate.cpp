// launcher-publish gate: the document the gate serves at get/urls.
#include <cstdint>
#include <cstdio>

#include "tools/publish/arguments.h"
#include "tools/publish/commands.h"
#include "tools/publish/gate_document.h"
#include "tools/publish/signing.h"
#include "util/file_io.h"

namespace vh::publish {

// Usage text for the gate command; the option names here must match the spec list in
// RunGateCommand.
const char* const kGateHelp =
    "usage: launcher-publish gate --dlc URL... [--predlc URL...] [--launcher-dlc URL...]\n"
    "                             [--patch-option N] [--web-extra-param] [--predlc-check]\n"
    "                             [--activity URL] [--force-update-launcher]\n"
    "                             [--inline-manifest FILE [--sign KEY]] [--out FILE]\n"
    "  Writes the gate answer (to FILE, or standard output):\n"
    "  --dlc URL...              content roots of the game version to install (\"DlcAddr\")\n"
    "  --predlc URL...           content roots of the next version to pre-download\n"
    "  --launcher-dlc URL...     content roots of the launcher package\n"
    "  --patch-option N          0 whole files (default), 1 patches applied in memory,\n"
    "                            2 patches applied from disk\n"
    "  --web-extra-param         \"UseWebExtraParam\": true\n"
    "  --predlc-check            \"PreDlcCheck\": true (check pre-downloaded files again)\n"
    "  --activity URL            \"ActivityAddr\"\n"
    "  --force-update-launcher   \"ForceUpdateLauncher\" (present means forced)\n"
    "  --inline-manifest FILE    hand out this version_map.txt inline (\"CDN\")\n"
    "  --sign KEY                sign the inline manifest (\"CDNSignature\") with the private KEY\n"
    "  --signed-at SECS          its signing time, seconds since 1970 (default: now)\n"
    "  Several addresses of one list must serve the same files; they are tried in order.\n";

// The order of steps matters. The options are parsed and the addresses checked before any file is
// read, the manifest is read before it can be signed, and the document is built only after every
// option is settled. The result goes to standard output, or is written atomically to --out.
int RunGateCommand(const std::vector<std::string>& words) {
    ParsedArguments args;
    std::string error;
    // List options take one or more addresses each and may be repeated, so all their values end up
    // in one list.
    if (!ParseArguments(words,
                        {{"--dlc", OptionKind::List},
                         {"--predlc", OptionKind::List},
                         {"--launcher-dlc", OptionKind::List},
                         {"--patch-option", OptionKind::Value},
                         {"--web-extra-param", OptionKind::Flag},
                         {"--predlc-check", OptionKind::Flag},
                         {"--activity", OptionKind::Value},
                         {"--force-update-launcher", OptionKind::Flag},
                         {"--inline-manifest", OptionKind::Value},
                         {"--sign", OptionKind::Value},
                         {"--signed-at", OptionKind::Value},
                         {"--out", OptionKind::Value}},
                        args, error)) {
        return UsageError("gate", error);
    }
    // The gate command takes no positional words.
    if (!args.positional.empty()) {
        return UsageError("gate", "unexpected word " + args.positional.front());
    }
    GateOptions options;
    options.dlcAddresses = args.Values("--dlc");
    options.preDlcAddresses = args.Values("--predlc");
    options.launcherDlcAddresses = args.Values("--launcher-dlc");
    // Only --dlc is required; the pre-download and launcher lists may stay empty.
    if (options.dlcAddresses.empty())
        return UsageError("gate", "--dlc is required");
    // Iterating over pointers to the three lists lets one check cover every address given.
    for (const auto* list :
         {&options.dlcAddresses, &options.preDlcAddresses, &options.launcherDlcAddresses}) {
        for (const auto& address : *list) {
            if (!IsContentAddress(address)) {
                return UsageError("gate", address + " is not an http:// or https:// address");
            }
        }
    }
    int64_t patchOption = 0;
    // When --patch-option is absent the value stays 0. Any value from 0 to INT32_MAX is accepted,
    // so the narrowing cast below cannot overflow.
    if (args.Has("--patch-option") &&
        !ParseBoundedInt(args.Value("--patch-option"), 0, INT32_MAX, patchOption)) {
        return UsageError("gate", "--patch-option takes a number from 0 up");
    }
    options.patchOption = static_cast<int32_t>(patchOption);
    options.useWebExtraParam = args.Has("--web-extra-param");
    options.preDlcCheck = args.Has("--predlc-check");
    options.forceUpdateLauncher = args.Has("--force-update-launcher");
    // Value gives an empty string when --activity is absent, so the address check runs only when
    // the option was given.
    options.activityAddress = args.Value("--activity");
    if (args.Has("--activity") && !IsContentAddress(options.activityAddress)) {
        return UsageError("gate", "--activity takes an http:// or https:// address");
    }
    if (args.Has("--inline-manifest") &&
        !util::ReadWholeFile(args.Value("--inline-manifest"), options.inlineManifest)) {
        return Failure("gate", args.Value("--inline-manifest") + ": cannot read the file");
    }

    std::string signingKey;
    int64_t signedAt = 0;
    // ReadSigningOptions fills in the key and signing time; any status other than kExitOk is
    // returned as it is.
    if (int status = ReadSigningOptions("gate", args, signingKey, signedAt); status != kExitOk)
        return status;
    // An inline manifest file that is empty also lands here, because only the content read is
    // checked.
    if (!signingKey.empty() && options.inlineManifest.empty())
        return UsageError("gate", "--sign signs the inline manifest: give --inline-manifest");
    // The signature is made for the Game release target and stored in inlineSignature, which the
    // gate document then carries.
    if (!signingKey.empty() &&
        !SignVersionMap(signingKey, options.inlineManifest, manifest::ReleaseTarget::Game, signedAt,
                        options.inlineSignature, error)) {
        return Failure("gate", args.Value("--inline-manifest") + ": " + error);
    }

    std::string document;
    if (!BuildGateDocument(options, document, error))
        return Failure("gate", error);
    // Output to the terminal gains a final newline, and a failed flush turns into a failure exit
    // so that write errors are not lost.
    if (!args.Has("--out")) {
        std::fputs(document.c_str(), stdout);
        std::fputc('\n', stdout);
        return std::fflush(stdout) == 0 ? kExitOk : kExitFailure;
    }
    // Only --out goes through WriteFileAtomically, so the output file is not left half-written.
    if (!util::WriteFileAtomically(args.Value("--out"), document)) {
        return Failure("gate", args.Value("--out") + ": cannot write the file");
    }
    return kExitOk;
}

}  // namespace vh::publish
