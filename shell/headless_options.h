// The options of "launcher headless": the update flow without windows, for servers, scripts and
// players on a terminal.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vh::app {

struct HeadlessOptions {
    std::optional<std::string> gamePath;  // made absolute and saved
    std::vector<std::string> gates;       // in place of "GateURLs" for this run
    std::string caFile;
    bool launcherUpdate = true;
    bool repair = false;
    bool play = false;
    bool predownload = false;
    std::optional<int64_t> limitKib;
    std::optional<int64_t> predownloadLimitKib;
    bool json = false;
    bool help = false;
};

struct HeadlessParseResult {
    bool ok = false;
    std::string error;  // the usage error, when not ok
    HeadlessOptions options;
};

// Parses the arguments after "headless". Values follow their option as the next argument.
HeadlessParseResult ParseHeadlessOptions(const std::vector<std::string>& arguments);

std::string HeadlessUsage();

// Exit statuses of the headless mode.
enum HeadlessExit : int {
    kExitOk = 0,
    kExitGameRunFailed = 1,
    kExitUsage = 2,
    kExitPreDownloadFailed = 3,
    kExitOtherInstance = 4,
};

}  // namespace vh::app
