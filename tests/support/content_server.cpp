/*
 * Runs scripts/content-server.sh through bash to start or stop the server. From the start
 * command's output it takes the lines starting with HTTPS_URL= and CA_FILE=, keeping the text
 * after each prefix (10 and 8 characters).
 */
#include "tests/support/content_server.h"

#include "tests/support/run_process.h"
#include "util/text.h"

namespace vh::test {
namespace {

const std::string kScript = std::string(VH_SOURCE_DIR) + "/scripts/content-server.sh";

}  // namespace

ContentServer StartContentServer(const std::string& root, const std::string& gateFile,
                                 const std::string& stateFolder) {
    ProcessResult started = RunProcess({"/bin/bash", kScript, "start", "--root", root, "--gate",
                                        gateFile, "--state", stateFolder});
    ContentServer server;
    server.output = started.output;
    // A failed start leaves url empty, which is how callers tell, and keeps the script's output
    // for the message.
    if (started.exitCode != 0)
        return server;
    for (const auto& line : util::SplitString(started.output, "\n")) {
        if (line.rfind("HTTPS_URL=", 0) == 0)
            server.url = line.substr(10);
        if (line.rfind("CA_FILE=", 0) == 0)
            server.caFile = line.substr(8);
    }
    return server;
}

void StopContentServer(const std::string& stateFolder) {
    RunProcess({"/bin/bash", kScript, "stop", "--state", stateFolder});
}

}  // namespace vh::test
