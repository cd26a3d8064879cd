// launcher-publish: the studio's side of the update system. Each sub-command is one entry of
// the table below and lives in its own cmd_*.cpp file.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/publish/arguments.h"
#include "tools/publish/commands.h"

namespace {

struct Command {
    const char* name;
    const char* summary;
    int (*run)(const std::vector<std::string>& words);
};

const Command kCommands[] = {
    {"manifest", "the manifest (MD5 and size of every file) of a folder",
     vh::publish::RunManifestCommand},
    {"release", "a game folder into a content root, with patches from earlier versions",
     vh::publish::RunReleaseCommand},
    {"launcher-release", "the launcher package into a content root",
     vh::publish::RunLauncherReleaseCommand},
    {"gate", "the gate document served at get/urls", vh::publish::RunGateCommand},
};

void PrintUsage(std::FILE* out) {
    std::fprintf(out,
                 "usage: launcher-publish COMMAND [options]   (COMMAND --help for details)\n\n");
    for (const auto& command : kCommands) {
        std::fprintf(out, "  %-18s %s\n", command.name, command.summary);
    }
    std::fprintf(out,
                 "\nexit status: 0 done, 1 the work failed (unreadable input, unwritable "
                 "output),\n             2 the command line is wrong\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        PrintUsage(stderr);
        return vh::publish::kExitUsage;
    }
    std::string name = argv[1];
    if (name == "--help" || name == "-h" || name == "help") {
        PrintUsage(stdout);
        return vh::publish::kExitOk;
    }
    for (const auto& command : kCommands) {
        if (name == command.name)
            return command.run(std::vector<std::string>(argv + 2, argv + argc));
    }
    std::fprintf(stderr, "launcher-publish: unknown command %s\n\n", name.c_str());
    PrintUsage(stderr);
    return vh::publish::kExitUsage;
}
