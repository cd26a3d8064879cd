/*
 * Turns the launcher's argument list into a LaunchCommand. ParseCommandLine picks one mode from
 * argv[1] and the argument count, then fills either that mode's arguments or the set_language
 * options. Anything it does not recognise leaves the Normal mode with no arguments. LauncherUsage
 * supplies the help text, and ResolveCommandLinePath makes a path named on the command line
 * absolute against the start folder.
 */
#include "app/command_line.h"

#include "platform/files.h"
#include "util/path.h"

namespace vh::app {
namespace {

void SetOption(const std::string& value, std::string& field, bool& present) {
    // A value is kept only when it has 1 to kMaxOptionLength (31) characters. Otherwise both the
    // field and its flag keep their defaults, so a 32-character code reads as if no override was
    // given.
    if (value.empty() || value.size() > kMaxOptionLength)
        return;
    field = value;
    present = true;
}

}  // namespace

LaunchCommand ParseCommandLine(const std::vector<std::string>& argv) {
    LaunchCommand command;
    const size_t count = argv.size();
    // With only the program name, or an empty list, the default Normal command comes back.
    if (count < 2)
        return command;
    const std::string& keyword = argv[1];
    // Replace takes three or four values after the keyword. With three, an empty fourth entry is
    // added, so arguments holds four entries either way.
    if ((count == 5 || count == 6) && keyword == "replace") {
        command.mode = LaunchMode::Replace;
        command.arguments = {argv[2], argv[3], argv[4], count == 6 ? argv[5] : ""};
    } else if (count == 3 && keyword == "make_version") {
        command.mode = LaunchMode::MakeVersion;
        command.arguments = {argv[2]};
    } else if ((count == 3 || count == 4) && keyword == "set_language") {
        SetOption(argv[2], command.options.languageOverride, command.options.hasLanguageOverride);
        if (count == 4) {
            SetOption(argv[3], command.options.textRenderOption,
                      command.options.hasTextRenderOption);
        }
    } else if (count == 2 && (keyword == "--help" || keyword == "-h")) {
        command.mode = LaunchMode::Help;
    } else if (count == 2 && keyword == "--version") {
        command.mode = LaunchMode::Version;
    } else if (keyword == "headless") {
        command.mode = LaunchMode::Headless;
        command.arguments.assign(argv.begin() + 2, argv.end());
    }
    return command;
}

std::string LauncherUsage() {
    return "usage: launcher [set_language LANGUAGE [RENDER]]\n"
           "       launcher headless [options]   (launcher headless --help lists them)\n"
           "       launcher make_version VERSION\n"
           "       launcher --help | -h | --version\n"
           "Without arguments the launcher starts with its window.\n"
           "  set_language LANGUAGE [RENDER]  language code for this start; RENDER \"taa\" or\n"
           "                                  \"text_anti_alias\" smooths text, others do not\n"
           "  make_version VERSION            write launcher_version_map.txt for the files beside\n"
           "                                  the launcher, then exit\n"
           "  headless                        bring the launcher and the game up to date without\n"
           "                                  a window, optionally start the game, then exit\n"
           "  --version                       print the launcher's version\n";
}

std::string ResolveCommandLinePath(const std::string& startFolder, const std::string& path) {
    if (platform::IsAbsolutePath(path))
        return util::NormalizeFolderPath(path);
    // The join always inserts a slash. For example, "game" from "/home/u" becomes "/home/u/game"
    // after normalisation.
    return util::NormalizeFolderPath(startFolder + "/" + path);
}

}  // namespace vh::app
