// launcher-publish: the studio's tool for preparing releases. A plain table of sub-commands.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/publish/commands.h"

namespace {

struct Command {
    const char* name;
    const char* arguments;
    const char* summary;
    int (*run)(const std::vector<std::string>& arguments);
};

const Command kCommands[] = {
    {"diff", "OLD NEW PATCH", "write a binary patch that turns OLD into NEW (files below 2 GiB)",
     vh::publish::RunDiffCommand},
    {"apply", "OLD NEW PATCH [--in-memory]",
     "apply PATCH to OLD, writing NEW, with the streaming applier or the in-memory one",
     vh::publish::RunApplyCommand},
};

void PrintUsage(std::FILE* out) {
    std::fprintf(out, "usage: launcher-publish COMMAND [ARGUMENTS]\n\ncommands:\n");
    for (const auto& c : kCommands) {
        std::fprintf(out, "  %s %s\n      %s\n", c.name, c.arguments, c.summary);
    }
    std::fprintf(out,
                 "\n'launcher-publish COMMAND --help' shows one command.\n"
                 "exit status: 0 done, 1 failed, 2 usage error\n");
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.empty()) {
        PrintUsage(stderr);
        return vh::publish::kExitUsage;
    }
    if (arguments[0] == "--help" || arguments[0] == "-h" || arguments[0] == "help") {
        PrintUsage(stdout);
        return vh::publish::kExitOk;
    }
    for (const auto& c : kCommands) {
        if (arguments[0] != c.name) {
            continue;
        }
        arguments.erase(arguments.begin());
        for (const auto& a : arguments) {
            if (a == "--help" || a == "-h") {
                std::printf("usage: launcher-publish %s %s\n  %s\n", c.name, c.arguments,
                            c.summary);
                return vh::publish::kExitOk;
            }
        }
        int status = c.run(arguments);
        if (status == vh::publish::kExitUsage) {
            std::fprintf(stderr, "usage: launcher-publish %s %s\n", c.name, c.arguments);
        }
        return status;
    }
    std::fprintf(stderr, "launcher-publish: unknown command '%s'\n", arguments[0].c_str());
    PrintUsage(stderr);
    return vh::publish::kExitUsage;
}
