// launcher-publish launcher-release: the launcher package into a content root.
#include <cstdio>

#include "tools/publish/arguments.h"
#include "tools/publish/commands.h"
#include "tools/publish/content_root.h"
#include "tools/publish/signing.h"

namespace vh::publish {

// Printed for --help and after any usage error this command returns, so the options it describes
// have to match the table handed to ParseArguments below.
const char* const kLauncherReleaseHelp =
    "usage: launcher-publish launcher-release --dir DIR --version V --out ROOT [--jobs N]\n"
    "                                         [--sign KEY [--signed-at SECS]]\n"
    "                                         [--quiet]\n"
    "  Publishes the launcher package found in DIR (the launcher executable, resources.zip, the\n"
    "  fonts and everything under cef/) as version V (three numbers joined by \"_\" or \".\")\n"
    "  into the new content root ROOT, with launcher_version_map.txt. ROOT must not exist or be\n"
    "  empty.\n"
    "  --jobs N   worker threads (default: one per core)\n"
    "  --sign KEY        sign the version map with the private KEY (launcher-publish keygen),\n"
    "                    writing <map>.sig beside it\n"
    "  --signed-at SECS  signing time, seconds since 1970 (default: now); a launcher refuses\n"
    "                    a map signed before the newest one it has accepted\n"
    "  --quiet    no progress on standard error\n";

int RunLauncherReleaseCommand(const std::vector<std::string>& words) {
    ParsedArguments args;
    std::string error;
    if (!ParseArguments(words,
                        {{"--dir", OptionKind::Value},
                         {"--version", OptionKind::Value},
                         {"--out", OptionKind::Value},
                         {"--jobs", OptionKind::Value},
                         {"--sign", OptionKind::Value},
                         {"--signed-at", OptionKind::Value},
                         {"--quiet", OptionKind::Flag}},
                        args, error)) {
        return UsageError("launcher-release", error);
    }
    if (!args.positional.empty()) {
        return UsageError("launcher-release", "unexpected word " + args.positional.front());
    }
    // Only these three have no default. The first one missing ends the command with a usage error
    // before any file is read.
    for (const char* required : {"--dir", "--version", "--out"}) {
        if (!args.Has(required)) {
            return UsageError("launcher-release", std::string(required) + " is required");
        }
    }
    LauncherReleaseRequest request;
    request.launcherFolder = args.Value("--dir");
    request.version = args.Value("--version");
    request.outFolder = args.Value("--out");
    // Either separator is accepted: "1.2.3" passes because IsLauncherVersionText rewrites it to
    // "1_2_3". PublishLauncherRelease repeats the same test, so this early check only turns a bad
    // version into a usage error instead of a failure.
    if (!IsLauncherVersionText(request.version)) {
        return UsageError("launcher-release",
                          "version \"" + request.version + "\" is not a version triple");
    }
    // Without --jobs this stays 0, which the request reads as one worker per core.
    int64_t jobs = 0;
    if (args.Has("--jobs") && !ParseBoundedInt(args.Value("--jobs"), 1, 256, jobs)) {
        return UsageError("launcher-release", "--jobs takes a number from 1 to 256");
    }
    request.workers = static_cast<unsigned>(jobs);
    ReleaseSigning signing;
    // Returns kExitOk or the exit code to hand back. Without --sign the key text stays empty and
    // the map is published unsigned.
    if (int status =
            ReadSigningOptions("launcher-release", args, signing.privateKeyPem, signing.signedAt);
        status != kExitOk)
        return status;

    // A null stream makes Progress print nothing, which is how --quiet works.
    Progress progress(args.Has("--quiet") ? nullptr : stderr);
    manifest::VersionManifest files;
    // On failure the staging folder has already been deleted, and ROOT was never renamed into
    // place.
    if (!PublishLauncherRelease(request, progress, files, error, signing)) {
        return Failure("launcher-release", error);
    }
    // The count covers the copied package files only. launcher_version_map.txt and its signature
    // are not entries of the manifest.
    progress.Note("published launcher " + request.version + ": " + std::to_string(files.size()) +
                  " files in " + request.outFolder);
    return kExitOk;
}

}  // namespace vh::publish
