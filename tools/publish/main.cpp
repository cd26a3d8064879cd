// launcher-publish: the studio's tool for preparing releases. A plain table of sub-commands.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/publish/commands.h"

namespace {

// One sub-command: its name as typed, the arguments line and summary shown in the general usage,
// and the function that runs it on the arguments after the name.
struct Command {
    const char* name;
    const char* arguments;
    const char* summary;
    const char* help;  // the full usage; nullptr when the arguments line says it all
    // Returns the process exit status; a kExitUsage result also makes main print this command's
    // usage to stderr.
    int (*run)(const std::vector<std::string>& arguments);
};

// Searched in order by exact name, and listed in this same order by PrintUsage.
const Command kCommands[] = {
    {"diff", "OLD NEW PATCH", "write a binary patch that turns OLD into NEW (files below 2 GiB)",
     nullptr, vh::publish::RunDiffCommand},
    {"apply", "OLD NEW PATCH [--in-memory]",
     "apply PATCH to OLD, writing NEW, with the streaming applier or the in-memory one", nullptr,
     vh::publish::RunApplyCommand},
    {"manifest", "DIR VERSION [--out FILE] [--jobs N] [--quiet]",
     "the manifest (MD5 and size of every file) of a folder", vh::publish::kManifestHelp,
     vh::publish::RunManifestCommand},
    {"release", "--game DIR --version V [--previous DIR:VERSION]... --out ROOT [options]",
     "a game folder as a content root, with patches from earlier versions",
     vh::publish::kReleaseHelp, vh::publish::RunReleaseCommand},
    {"launcher-release", "--dir DIR --version V --out ROOT [options]",
     "the launcher package as a content root", vh::publish::kLauncherReleaseHelp,
     vh::publish::RunLauncherReleaseCommand},
    {"gate", "--dlc URL... [--predlc URL...] [--launcher-dlc URL...] [options]",
     "the gate document served at get/urls", vh::publish::kGateHelp, vh::publish::RunGateCommand},
    {"keygen", "--out NAME [--comment TEXT]", "a key pair for signing releases",
     vh::publish::kKeygenHelp, vh::publish::RunKeygenCommand},
};

void PrintUsage(std::FILE* out) {
    std::fprintf(out, "usage: launcher-publish COMMAND [ARGUMENTS]\n\ncommands:\n");
    for (const auto& c : kCommands) {
        std::fprintf(out, "  %s %s\n      %s\n", c.name, c.arguments, c.summary);
    }
    std::fprintf(out,
                 "\n'launcher-publish COMMAND --help' shows one command.\n"
                 "exit status: 0 done, 1 failed (the work could not be done), 2 usage error\n");
}

// Prints the full help text when there is one, otherwise a usage line built from the table entry.
void PrintCommandUsage(std::FILE* out, const Command& c) {
    if (c.help != nullptr) {
        std::fputs(c.help, out);
    } else {
        std::fprintf(out, "usage: launcher-publish %s %s\n  %s\n", c.name, c.arguments, c.summary);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    // With no command at all, usage goes to stderr and the status marks a usage error.
    if (arguments.empty()) {
        PrintUsage(stderr);
        return vh::publish::kExitUsage;
    }
    // Help asked for on its own goes to stdout and succeeds.
    if (arguments[0] == "--help" || arguments[0] == "-h" || arguments[0] == "help") {
        PrintUsage(stdout);
        return vh::publish::kExitOk;
    }
    for (const auto& c : kCommands) {
        if (arguments[0] != c.name)
            continue;
        // Drops the command name so run() sees only its own arguments.
        arguments.erase(arguments.begin());
        // Any "--help" or "-h" among the remaining arguments wins, even where it would be the
        // value of another option, and the command is not run.
        for (const auto& a : arguments) {
            if (a == "--help" || a == "-h") {
                PrintCommandUsage(stdout, c);
                return vh::publish::kExitOk;
            }
        }
        int status = c.run(arguments);
        if (status == vh::publish::kExitUsage) {
            PrintCommandUsage(stderr, c);
        }
        return status;
    }
    // Reached only when no table entry matched the first argument.
    std::fprintf(stderr, "launcher-publish: unknown command '%s'\n", arguments[0].c_str());
    PrintUsage(stderr);
    return vh::publish::kExitUsage;
}
