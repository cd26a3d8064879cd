// Process entry of the launcher: working directory, command-line modes, then the launcher.
#include <cstdio>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/launcher_context.h"
#include "game/self_update.h"
#include "manifest/generator.h"
#include "manifest/manifest.h"
#include "platform/files.h"
#include "platform/process_env.h"
#include "shell/headless.h"
#include "shell/run_launcher.h"
#ifdef VH_HAVE_WINDOWS
#include "shell/run_windowed.h"
#endif

int main(int argc, char** argv) {
    // Before anything sets a variable for the launcher itself: the programs it starts (the
    // game, the self-updater) get the environment it was started with.
    vh::platform::CaptureStartEnvironment();
    // Paths on the command line mean what they meant where the launcher was started.
    const std::string startFolder = vh::platform::CurrentDirectory();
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
                                     command.arguments[2], command.arguments[3]);
            return 0;
        case vh::app::LaunchMode::Headless:
            return vh::app::RunHeadless(command.arguments, startFolder);
        case vh::app::LaunchMode::Help:
            std::fputs(vh::app::LauncherUsage().c_str(), stdout);
            return 0;
        case vh::app::LaunchMode::Version:
            std::printf("launcher %s\n",
                        vh::manifest::ReadVersionString("launcher_version_map.txt",
                                                        vh::app::kDefaultLauncherVersion)
                            .c_str());
            return 0;
        case vh::app::LaunchMode::Normal:
#ifdef VH_HAVE_WINDOWS
            return vh::app::RunWindowed(command.options, argc, argv);
#else
            return vh::app::RunLauncher(command.options);
#endif
    }
    return 0;
}
