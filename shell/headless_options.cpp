/*
 * Turns the words after "headless" into HeadlessOptions in one left-to-right pass and stops at the
 * first problem, leaving the usage error filled in and ok false. An option that takes a value
 * reads the next argument through a shared lambda, which also moves the loop index past that value
 * so it is never read again as an option. The two KiB limits go on through ParseKib. HeadlessUsage
 * returns the matching help text, including the exit statuses.
 */
#include "shell/headless_options.h"

#include <charconv>

namespace vh::app {

namespace {

// Accepts only a whole, non-negative decimal number. "512" gives 512. "512k", "1.5", "", "+5",
// "-1" and values beyond int64_t give nullopt, because from_chars must succeed, consume every
// character, and the result must not be negative.
std::optional<int64_t> ParseKib(const std::string& text) {
    int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 0)
        return std::nullopt;
    return value;
}

}  // namespace

HeadlessParseResult ParseHeadlessOptions(const std::vector<std::string>& arguments) {
    HeadlessParseResult result;
    HeadlessOptions& options = result.options;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        // Takes the next argument as this option's value and moves i past it. When the option is
        // the last argument, it sets the error and returns false, and the caller then returns with
        // ok still false. The value is taken as it stands, so "--gate --json" makes "--json" the
        // gate.
        auto value = [&](std::string& out) {
            if (i + 1 >= arguments.size()) {
                result.error = option + " needs a value";
                return false;
            }
            out = arguments[++i];
            return true;
        };
        // Reads a value, then requires ParseKib to accept it. On rejection out is left empty and
        // the error quotes the text, so "--limit 1.5" reports that --limit needs a whole number of
        // KiB, not "1.5".
        auto limit = [&](std::optional<int64_t>& out) {
            std::string text;
            if (!value(text))
                return false;
            out = ParseKib(text);
            if (!out)
                result.error = option + " needs a whole number of KiB, not \"" + text + "\"";
            return out.has_value();
        };
        std::string text;
        if (option == "--game-path") {
            if (!value(text))
                return result;
            // Only the game path refuses an empty value; --gate and --ca-file take an empty string
            // as given.
            if (text.empty()) {
                result.error = "--game-path needs a folder";
                return result;
            }
            options.gamePath = text;
        } else if (option == "--gate") {
            if (!value(text))
                return result;
            // Repeated --gate options add each address in order, while every other option simply
            // overwrites, so the last one wins.
            options.gates.push_back(text);
        } else if (option == "--ca-file") {
            if (!value(options.caFile))
                return result;
        } else if (option == "--no-launcher-update") {
            options.launcherUpdate = false;
        } else if (option == "--repair") {
            options.repair = true;
        } else if (option == "--play") {
            options.play = true;
        } else if (option == "--predownload") {
            options.predownload = true;
        } else if (option == "--limit") {
            if (!limit(options.limitKib))
                return result;
        } else if (option == "--predownload-limit") {
            if (!limit(options.predownloadLimitKib))
                return result;
        } else if (option == "--json") {
            options.json = true;
        } else if (option == "--help" || option == "-h") {
            // --help only sets a flag and parsing goes on, so a later unknown option still makes
            // the whole result a usage error.
            options.help = true;
        } else {
            result.error = "unknown option \"" + option + "\"";
            return result;
        }
    }
    // ok is set only after every argument has been consumed; an empty argument list gives ok with
    // all defaults.
    result.ok = true;
    return result;
}

std::string HeadlessUsage() {
    return "usage: launcher headless [options]\n"
           "Brings the launcher and the game up to date without a window, then exits.\n"
           "  --game-path DIR          game folder (made absolute and saved)\n"
           "  --gate URL               gate base address for this run (repeatable)\n"
           "  --ca-file FILE           extra CA certificates trusted for this run\n"
           "  --no-launcher-update     take the deployment's options from the gate, but fetch\n"
           "                           no launcher file\n"
           "  --repair                 check every game file again before the game run\n"
           "  --play                   start the game when the game run ends well\n"
           "  --predownload            then pre-download the next version and wait for it\n"
           "  --limit KIB              download speed limit for this run\n"
           "  --predownload-limit KIB  pre-download speed limit for this run\n"
           "  --json                   one JSON object per line instead of a progress bar\n"
           "  --help                   this text\n"
           "Exit status: 0 all runs ended well, 1 the game run failed (or --play could not\n"
           "start the game), 2 usage error,\n"
           "3 the pre-download failed, 4 another launcher runs from this folder.\n";
}

}  // namespace vh::app
