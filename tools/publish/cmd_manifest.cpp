// launcher-publish manifest DIR VERSION: the manifest of a folder, to standard output or a file.
#include <cstdio>

#include "tools/publish/arguments.h"
#include "tools/publish/commands.h"
#include "tools/publish/content_root.h"
#include "tools/publish/folder_manifest.h"
#include "util/file_io.h"

namespace vh::publish {

const char* const kManifestHelp =
    "usage: launcher-publish manifest DIR VERSION [--out FILE] [--jobs N] [--quiet]\n"
    "  Writes the manifest of every file below DIR (MD5 and size, listed layout) with the\n"
    "  version VERSION (three numbers joined by \"_\" or \".\"), to standard output or FILE.\n"
    "  --jobs N   hashing threads (default: one per core)\n"
    "  --quiet    no progress on standard error\n";

int RunManifestCommand(const std::vector<std::string>& words) {
    ParsedArguments args;
    std::string error;
    if (!ParseArguments(words,
                        {{"--out", OptionKind::Value},
                         {"--jobs", OptionKind::Value},
                         {"--quiet", OptionKind::Flag}},
                        args, error)) {
        return UsageError("manifest", error);
    }
    // Options are parsed out first, so exactly two plain words must remain: the folder, then the
    // version.
    if (args.positional.size() != 2) {
        return UsageError("manifest", "expects a folder and a version");
    }
    const std::string& folder = args.positional[0];
    const std::string& version = args.positional[1];
    if (!IsLauncherVersionText(version)) {
        return UsageError("manifest", "version \"" + version + "\" is not a version triple");
    }
    // 0 without --jobs is passed straight to BuildFolderManifest and means one thread per core.
    int64_t jobs = 0;
    if (args.Has("--jobs") && !ParseBoundedInt(args.Value("--jobs"), 1, 256, jobs)) {
        return UsageError("manifest", "--jobs takes a number from 1 to 256");
    }

    Progress progress(args.Has("--quiet") ? nullptr : stderr);
    manifest::VersionManifest files;
    if (!BuildFolderManifest(folder, static_cast<unsigned>(jobs), progress, files, error)) {
        return Failure("manifest", error);
    }
    std::string text = manifest::FormatManifest(files, version);
    // On standard output a newline follows the text. The --out file receives the text exactly as
    // FormatManifest returned it.
    if (!args.Has("--out")) {
        std::fputs(text.c_str(), stdout);
        std::fputc('\n', stdout);
        // The fputs and fputc results are not checked. A failed write to standard output, such as
        // a closed pipe, surfaces only through fflush and becomes kExitFailure.
        return std::fflush(stdout) == 0 ? kExitOk : kExitFailure;
    }
    // A file that cannot be written is reported with its path as a failure, not as a usage error.
    if (!util::WriteFileAtomically(args.Value("--out"), text)) {
        return Failure("manifest", args.Value("--out") + ": cannot write the file");
    }
    return kExitOk;
}

}  // namespace vh::publish
