// The signing options the release and gate commands share.
#include "tools/publish/arguments.h"
#include "tools/publish/commands.h"
#include "tools/publish/signing.h"

namespace vh::publish {

int ReadSigningOptions(const std::string& command, const ParsedArguments& args,
                       std::string& privateKeyPem, int64_t& signedAt) {
    privateKeyPem.clear();
    signedAt = SigningTimeNow();
    if (args.Has("--signed-at") &&
        !ParseBoundedInt(args.Value("--signed-at"), 0, int64_t(1) << 50, signedAt))
        return UsageError(command, "--signed-at takes a number of seconds since 1970");
    if (!args.Has("--sign")) {
        if (args.Has("--signed-at"))
            return UsageError(command, "--signed-at needs --sign");
        return kExitOk;
    }
    std::string error;
    if (!ReadSigningKey(args.Value("--sign"), privateKeyPem, error))
        return Failure(command, error);
    // A key that cannot sign is found out before hours of publishing.
    std::string probe;
    if (!manifest::SignReleaseDocument(privateKeyPem, "{}", manifest::ReleaseTarget::Game, "0_0_0",
                                       0, probe, error))
        return Failure(command, args.Value("--sign") + ": " + error);
    return kExitOk;
}

}  // namespace vh::publish
