// launcher-publish release: a game folder into a content root, with patches from earlier
// versions.
#include <cstdio>

#include "manifest/version.h"
#include "tools/publish/arguments.h"
#include "tools/publish/commands.h"
#include "tools/publish/content_root.h"
#include "tools/publish/signing.h"

namespace vh::publish {

// Unlike launcher-release, game versions allow only "_", because each version becomes the folder
// name patchs/VERSION for later releases.
const char* const kReleaseHelp =
    "usage: launcher-publish release --game DIR --version V [--previous DIR:VERSION]...\n"
    "                                --out ROOT [--jobs N] [--quiet]\n"
    "                                [--sign KEY [--signed-at SECS]]\n"
    "  Publishes the game folder DIR as version V (three numbers joined by \"_\") into the new\n"
    "  content root ROOT: every file at its relative path and version_map.txt. For each\n"
    "  --previous game folder DIR of version VERSION it adds patchs/VERSION/<name>.patch for the\n"
    "  files that changed (only where the patch is smaller than the file and both are below\n"
    "  2 GiB) and patchs/VERSION/patch_list.txt. ROOT must not exist or be empty; it appears\n"
    "  only when everything is written.\n"
    "  --jobs N   worker threads (default: one per core)\n"
    "  --sign KEY        sign the version map with the private KEY (launcher-publish keygen),\n"
    "                    writing <map>.sig beside it\n"
    "  --signed-at SECS  signing time, seconds since 1970 (default: now); a launcher refuses\n"
    "                    a map signed before the newest one it has accepted\n"
    "  --quiet    no progress on standard error\n";

namespace {

// Decimal megabytes with one decimal place: 2,500,000 bytes gives "2.5 MB". 32 bytes is room
// enough for any int64_t count.
std::string Megabytes(int64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    return text;
}

}  // namespace

int RunReleaseCommand(const std::vector<std::string>& words) {
    ParsedArguments args;
    std::string error;
    if (!ParseArguments(words,
                        {{"--game", OptionKind::Value},
                         {"--version", OptionKind::Value},
                         {"--previous", OptionKind::List},
                         {"--out", OptionKind::Value},
                         {"--jobs", OptionKind::Value},
                         {"--sign", OptionKind::Value},
                         {"--signed-at", OptionKind::Value},
                         {"--quiet", OptionKind::Flag}},
                        args, error)) {
        return UsageError("release", error);
    }
    if (!args.positional.empty()) {
        return UsageError("release", "unexpected word " + args.positional.front());
    }
    for (const char* required : {"--game", "--version", "--out"}) {
        if (!args.Has(required)) {
            return UsageError("release", std::string(required) + " is required");
        }
    }
    ReleaseRequest request;
    request.gameFolder = args.Value("--game");
    request.version = args.Value("--version");
    request.outFolder = args.Value("--out");
    // --previous is a List option: each occurrence adds one DIR:VERSION in command-line order. The
    // split happens at the last colon, so "C:\old:1_0_0" yields folder "C:\old" and version
    // "1_0_0".
    for (const auto& text : args.Values("--previous")) {
        PreviousVersion previous;
        if (!ParsePreviousVersion(text, previous)) {
            return UsageError("release", "--previous takes DIR:VERSION, not " + text);
        }
        request.previous.push_back(previous);
    }
    // Only the form of the versions is checked here. A duplicate previous version, or one equal to
    // the release, is refused later by PublishRelease's own checks.
    if (!manifest::IsSafeVersionText(request.version)) {
        return UsageError("release",
                          "version \"" + request.version + "\" is not three numbers joined by _");
    }
    for (const auto& previous : request.previous) {
        if (!manifest::IsSafeVersionText(previous.version)) {
            return UsageError("release", "previous version \"" + previous.version +
                                             "\" is not three numbers joined by _");
        }
    }
    int64_t jobs = 0;
    if (args.Has("--jobs") && !ParseBoundedInt(args.Value("--jobs"), 1, 256, jobs)) {
        return UsageError("release", "--jobs takes a number from 1 to 256");
    }
    // 0 without --jobs means one worker per core, both for copying and for making patches.
    request.workers = static_cast<unsigned>(jobs);
    ReleaseSigning signing;
    if (int status = ReadSigningOptions("release", args, signing.privateKeyPem, signing.signedAt);
        status != kExitOk)
        return status;

    Progress progress(args.Has("--quiet") ? nullptr : stderr);
    ReleaseResult result;
    // PublishRelease takes the patch maker as a parameter. The command passes the publisher's own
    // generator.
    if (!PublishRelease(request, MakePatchFile, progress, result, signing)) {
        return Failure("release", result.error);
    }
    // Only the published game files are summed; patches, patch lists and version_map.txt are not
    // counted.
    int64_t bytes = 0;
    for (const auto& [name, entry] : result.files)
        bytes += entry.size;
    progress.Note("published " + request.version + ": " + std::to_string(result.files.size()) +
                  " files, " + Megabytes(bytes) + " in " + request.outFolder);
    // PublishRelease makes one list for each previous version, possibly empty. Each list is
    // summarised against the full size of the same files, e.g. "3 files, 1.2 MB in place of 40.0
    // MB".
    for (const auto& [previous, patches] : result.patchLists) {
        int64_t patchBytes = 0, fileBytes = 0;
        for (const auto& [name, entry] : patches) {
            patchBytes += entry.size;
            // at() finds every name, since each patch list entry was chosen from result.files.
            fileBytes += result.files.at(name).size;
        }
        progress.Note("  patches from " + previous + ": " + std::to_string(patches.size()) +
                      " files, " + Megabytes(patchBytes) + " in place of " + Megabytes(fileBytes));
    }
    return kExitOk;
}

}  // namespace vh::publish
