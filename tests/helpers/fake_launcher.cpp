// A stand-in for a launcher build: when started it records, beside itself in
// "<own file name>.started.json", its arguments, its working folder and its version, then ends.
// Tests put it where the self-update copies or restarts the launcher.
// With VH_FAKE_LAUNCHER_WATCH_PID set, it also records whether that process was still running
// when it started ("watchedRunning"; a process that has ended but was not yet reaped counts as
// ended).
#include <string>

#include "platform/files.h"
#include "platform/process_env.h"
#include "util/file_io.h"
#include "util/json.h"
#include "util/path.h"

namespace {

bool ProcessRunning(const std::string& pid) {
    std::string stat;
    if (!vh::util::ReadWholeFile("/proc/" + pid + "/stat", stat))
        return false;
    // The state follows the command name, which ends with the last ')'.
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

}  // namespace

int main(int argc, char** argv) {
    std::string folder, name;
    vh::util::SplitPath(vh::platform::ModulePath(), folder, name);
    Json::Value record;
    record["arguments"] = Json::Value(Json::arrayValue);
    for (int i = 1; i < argc; ++i)
        record["arguments"].append(argv[i]);
    record["cwd"] = vh::platform::CurrentDirectory();
    record["version"] = VH_FAKE_LAUNCHER_VERSION;
    if (auto pid = vh::platform::GetEnv("VH_FAKE_LAUNCHER_WATCH_PID"))
        record["watchedRunning"] = ProcessRunning(*pid);
    return vh::util::WriteJsonFile(folder + "/" + name + ".started.json", record) ? 0 : 1;
}
