// Process entry of the launcher: working directory, command-line modes, then the launcher.
#include <cstdio>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "game/self_update.h"
#include "manifest/generator.h"
#include "platform/files.h"
#include "shell/headless.h"
#include "shell/run_launcher.h"

int main(int argc, char** argv) {
    // Every relative path of the launcher (save/, update/, ...) is relative to its own folder.
    vh::platform::SetCurrentDirectory(vh::platform::ModuleFolder());

    std::vector<std::string> arguments(argv, argv + argc);
    vh::app::LaunchCommand command = vh::app::ParseCommandLine(arguments);
    switch (command.mode) {
        case vh::app::LaunchMode::MakeVersion:
            vh::manifest::MakeVersion(".", command.arguments[0]);
            return 0;
        case vh::app::LaunchMode::Replace:
            vh::game::RunReplaceMode(command.arguments[0], command.arguments[1],
                                     command.arguments[2]);
            return 0;
        case vh::app::LaunchMode::Headless:
            return vh::app::RunHeadless(command.arguments);
        case vh::app::LaunchMode::Normal:
            return vh::app::RunLauncher(command.options);
    }
    return 0;
}
