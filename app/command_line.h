// What the command line asks the launcher to do, decided before anything else runs.
#pragma once

#include <string>
#include <vector>

namespace vh::app {

// Options recorded by "set_language"; read by the settings load and the font set-up.
struct LaunchOptions {
    std::string languageOverride;
    bool hasLanguageOverride = false;
    std::string textRenderOption;
    bool hasTextRenderOption = false;
};

enum class LaunchMode {
    Normal,       // the windowed launcher (set_language only fills the options)
    MakeVersion,  // write launcher_version_map.txt and exit
    Replace,      // second half of the self-update
    Headless,     // the update flow without windows
    Help,         // print the usage and exit
    Version,      // print the launcher's version and exit
};

struct LaunchCommand {
    LaunchMode mode = LaunchMode::Normal;
    LaunchOptions options;
    // MakeVersion: {version}; Replace: {source, target, program, launcher process id (empty
    // when an older launcher gave none)}; Headless: the options after the keyword.
    std::vector<std::string> arguments;
};

// The longest language code or render option kept; longer values are ignored.
inline constexpr size_t kMaxOptionLength = 31;

// Dispatches on the argument count (argv[0] included) and argv[1], compared exactly.
LaunchCommand ParseCommandLine(const std::vector<std::string>& argv);

// What "launcher --help" prints.
std::string LauncherUsage();

// A folder or file named on the command line, made absolute against `startFolder` (the working
// folder the launcher was started in, taken before it changes into its own) and normalised: no
// "." segments, no doubled or trailing "/". ".." is kept: with symbolic links only the file
// system knows what it leads to.
std::string ResolveCommandLinePath(const std::string& startFolder, const std::string& path);

}  // namespace vh::app
