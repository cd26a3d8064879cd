#include "app/command_line.h"

namespace vh::app {
namespace {

void SetOption(const std::string& value, std::string& field, bool& present) {
    if (value.empty() || value.size() > kMaxOptionLength)
        return;
    field = value;
    present = true;
}

}  // namespace

LaunchCommand ParseCommandLine(const std::vector<std::string>& argv) {
    LaunchCommand command;
    const size_t count = argv.size();
    if (count < 2)
        return command;
    const std::string& keyword = argv[1];
    if (count == 5 && keyword == "replace") {
        command.mode = LaunchMode::Replace;
        command.arguments = {argv[2], argv[3], argv[4]};
    } else if (count == 3 && keyword == "make_version") {
        command.mode = LaunchMode::MakeVersion;
        command.arguments = {argv[2]};
    } else if ((count == 3 || count == 4) && keyword == "set_language") {
        SetOption(argv[2], command.options.languageOverride, command.options.hasLanguageOverride);
        if (count == 4) {
            SetOption(argv[3], command.options.textRenderOption,
                      command.options.hasTextRenderOption);
        }
    } else if (keyword == "headless") {
        command.mode = LaunchMode::Headless;
        command.arguments.assign(argv.begin() + 2, argv.end());
    }
    return command;
}

}  // namespace vh::app
