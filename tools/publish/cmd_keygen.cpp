// launcher-publish keygen: a key pair for signing releases.
#include <cstdio>

#include "tools/publish/arguments.h"
#include "tools/publish/commands.h"
#include "tools/publish/signing.h"

namespace vh::publish {

// Usage text for keygen, printed with the command's usage errors.
const char* const kKeygenHelp =
    "usage: launcher-publish keygen --out NAME [--comment TEXT]\n"
    "  Writes a new Ed25519 key pair for signing releases: NAME, the private key (PEM, readable\n"
    "  by its owner only; keep it off the content servers), and NAME.pub, the public key as one\n"
    "  line for the launcher's release_keys.txt. Existing files are never replaced.\n";

int RunKeygenCommand(const std::vector<std::string>& words) {
    ParsedArguments args;
    std::string error;
    if (!ParseArguments(words, {{"--out", OptionKind::Value}, {"--comment", OptionKind::Value}},
                        args, error)) {
        return UsageError("keygen", error);
    }
    if (!args.positional.empty())
        return UsageError("keygen", "unexpected word " + args.positional.front());
    if (!args.Has("--out"))
        return UsageError("keygen", "--out is required");
    const std::string comment = args.Value("--comment");
    // Either a carriage return or a line feed is rejected, since the public key file must be a
    // single line.
    if (comment.find_first_of("\r\n") != std::string::npos)
        return UsageError("keygen", "--comment takes one line");
    const std::string privatePath = args.Value("--out");
    // WriteKeyPair creates both files, and its error text is passed on as a failure.
    if (!WriteKeyPair(privatePath, privatePath + ".pub", comment, error))
        return Failure("keygen", error);
    std::fprintf(stderr, "private key %s, public key %s.pub\n", privatePath.c_str(),
                 privatePath.c_str());
    return kExitOk;
}

}  // namespace vh::publish
