// scripts/content-server.sh from a test: nginx on loopback serving a content root and a gate
// answer over HTTPS (HTTP/2) with a throwaway CA.
#pragma once

#include <string>

namespace vh::test {

struct ContentServer {
    std::string url;  // the HTTPS base address ending in "/"; empty when the server did not start
    std::string caFile;  // the CA that signed the server's certificate
    std::string output;  // what the script printed, for a failing assertion
};

// Serves `root`, and `gateFile` as the gate's answer; the server's files live in `stateFolder`.
ContentServer StartContentServer(const std::string& root, const std::string& gateFile,
                                 const std::string& stateFolder);
void StopContentServer(const std::string& stateFolder);

}  // namespace vh::test
