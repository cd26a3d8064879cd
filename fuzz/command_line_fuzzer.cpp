// Fuzzes the command line: the launcher's dispatch, the headless options and the paths named on
// it. Input: the arguments after the program name, separated by NUL bytes. Options the headless
// parser accepts, written out again, parse to the same options; paths come back absolute and
// normalised, and normalising again changes nothing.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "shell/headless_options.h"

namespace {

// Writes parsed options back out as arguments in one fixed order, each value in the argument after
// its option; flags appear only when set, and "--no-launcher-update" only when the update is off,
// so reparsing must give back every field Same compares.
std::vector<std::string> Canonical(const vh::app::HeadlessOptions& options) {
    std::vector<std::string> out;
    if (options.gamePath) {
        out.insert(out.end(), {"--game-path", *options.gamePath});
    }
    for (const auto& gate : options.gates) {
        out.insert(out.end(), {"--gate", gate});
    }
    if (!options.caFile.empty()) {
        out.insert(out.end(), {"--ca-file", options.caFile});
    }
    if (!options.launcherUpdate) {
        out.push_back("--no-launcher-update");
    }
    // Each flag name is paired with its field, so the loop emits every set flag once, in this
    // table's order.
    const std::pair<bool, const char*> flags[] = {{options.repair, "--repair"},
                                                  {options.play, "--play"},
                                                  {options.predownload, "--predownload"},
                                                  {options.json, "--json"},
                                                  {options.help, "--help"}};
    for (const auto& [set, name] : flags) {
        if (set) {
            out.push_back(name);
        }
    }
    // An unset limit writes nothing, so the reparse must leave it unset as well; a set one is
    // written in decimal.
    if (options.limitKib) {
        out.insert(out.end(), {"--limit", std::to_string(*options.limitKib)});
    }
    if (options.predownloadLimitKib) {
        out.insert(out.end(),
                   {"--predownload-limit", std::to_string(*options.predownloadLimitKib)});
    }
    return out;
}

// Compares every field Canonical writes; both must cover the same fields for the round trip to
// check them.
bool Same(const vh::app::HeadlessOptions& a, const vh::app::HeadlessOptions& b) {
    return a.gamePath == b.gamePath && a.gates == b.gates && a.caFile == b.caFile &&
           a.launcherUpdate == b.launcherUpdate && a.repair == b.repair && a.play == b.play &&
           a.predownload == b.predownload && a.limitKib == b.limitKib &&
           a.predownloadLimitKib == b.predownloadLimitKib && a.json == b.json && a.help == b.help;
}

void CheckPath(const std::string& path) {
    // Relative paths are resolved against a base folder whose name holds a space, a non-ASCII
    // letter and a "#".
    const std::string resolved = vh::app::ResolveCommandLinePath("/home/pläyer/Game #1", path);
    // Normal means absolute, with no doubled slash, no "/./", no trailing slash and no trailing
    // "/."; the size guards let the root "/" alone pass.
    const bool normal =
        !resolved.empty() && resolved.front() == '/' && resolved.find("//") == std::string::npos &&
        resolved.find("/./") == std::string::npos &&
        (resolved.size() < 2 || resolved.back() != '/') &&
        (resolved.size() < 2 || resolved.compare(resolved.size() - 2, 2, "/.") != 0);
    // An absolute, normalised result must ignore any other base and come back unchanged when
    // resolved again against "/elsewhere".
    if (!normal || vh::app::ResolveCommandLinePath("/elsewhere", resolved) != resolved) {
        std::fprintf(stderr, "\"%s\" resolved to \"%s\"\n", path.c_str(), resolved.c_str());
        abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Input bytes are split on NUL into arguments after a fixed program path: "a\0b" gives two
    // arguments, a trailing NUL adds an empty one, and empty input gives none.
    std::vector<std::string> argv = {"/opt/varnholt/launcher"};
    if (size > 0) {
        argv.emplace_back();
        for (size_t i = 0; i < size; ++i) {
            if (data[i] == 0) {
                argv.emplace_back();
            } else {
                argv.back() += static_cast<char>(data[i]);
            }
        }
    }

    const vh::app::LaunchCommand command = vh::app::ParseCommandLine(argv);
    const auto& options = command.options;
    // Language and text-render overrides, when present, must be non-empty and no longer than
    // kMaxOptionLength.
    if ((options.hasLanguageOverride &&
         (options.languageOverride.empty() ||
          options.languageOverride.size() > vh::app::kMaxOptionLength)) ||
        (options.hasTextRenderOption &&
         (options.textRenderOption.empty() ||
          options.textRenderOption.size() > vh::app::kMaxOptionLength))) {
        abort();
    }
    if (command.mode == vh::app::LaunchMode::Headless) {
        // In headless mode the kept arguments are all of argv from index 2, everything after the
        // argument that chose the mode.
        if (std::vector<std::string>(argv.begin() + 2, argv.end()) != command.arguments) {
            abort();
        }
        const vh::app::HeadlessParseResult parsed =
            vh::app::ParseHeadlessOptions(command.arguments);
        // A parse either succeeds with an empty error or fails with a message; both or neither
        // aborts.
        if (parsed.ok == !parsed.error.empty()) {
            abort();
        }
        if (parsed.ok) {
            const vh::app::HeadlessParseResult again =
                vh::app::ParseHeadlessOptions(Canonical(parsed.options));
            if (!again.ok || !Same(again.options, parsed.options)) {
                std::fprintf(stderr, "headless options written out parse differently\n");
                abort();
            }
            // A game path that was given must not be empty.
            if (parsed.options.gamePath && parsed.options.gamePath->empty()) {
                abort();
            }
        }
    }
    // Every argument, options and mode word included, is checked as a path, so resolving must cope
    // with any text.
    for (size_t i = 1; i < argv.size(); ++i) {
        CheckPath(argv[i]);
    }
    return 0;
}
