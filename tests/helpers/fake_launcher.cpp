// A stand-in for a launcher build: when started it records, beside itself in
// "<own file name>.started.json", its arguments, its working folder and its version, then ends.
// Tests put it where the self-update copies or restarts the launcher.
#include <string>

#include "platform/files.h"
#include "util/json.h"
#include "util/path.h"

int main(int argc, char** argv) {
    std::string folder, name;
    vh::util::SplitPath(vh::platform::ModulePath(), folder, name);
    Json::Value record;
    record["arguments"] = Json::Value(Json::arrayValue);
    for (int i = 1; i < argc; ++i)
        record["arguments"].append(argv[i]);
    record["cwd"] = vh::platform::CurrentDirectory();
    record["version"] = VH_FAKE_LAUNCHER_VERSION;
    return vh::util::WriteJsonFile(folder + "/" + name + ".started.json", record) ? 0 : 1;
}
