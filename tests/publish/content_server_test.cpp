/*
 * Starts and stops nginx instances through scripts/content-server.sh, each instance owning a state
 * folder, and checks them with curl and /proc. Start reads the HTTP_URL, HTTPS_URL and CA_FILE
 * lines from the script's start output. InstanceProcesses takes the master pid from nginx.pid in
 * the state folder and finds its children by scanning /proc. Running tells live processes from
 * zombies. The first test serves one content root from two instances at once and checks that
 * stopping one ends exactly its own processes; the second checks that bad starts are refused.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/files.h"
#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"
#include "util/file_io.h"

namespace vh::publish {
namespace {

// Built from VH_SOURCE_DIR, so the script is found whatever the test's working directory.
const std::string kScript = std::string(VH_SOURCE_DIR) + "/scripts/content-server.sh";

struct Server {
    // `state` is the folder given as --state; the other three come from the start output and are
    // empty when the script printed no such line.
    std::string state, httpUrl, httpsUrl, caFile;
};

// The value of NAME=value in the start output (printf %q leaves these paths unquoted).
std::string Assignment(const std::string& output, const std::string& name) {
    std::istringstream lines(output);
    // The first matching line wins; when no line matches, the empty result is what callers test
    // for.
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(name + "="))
            return line.substr(name.size() + 1);
    }
    return {};
}

Server Start(const test::TempDir& tmp, const std::string& state) {
    test::ProcessResult result =
        test::RunProcess({"/bin/bash", kScript, "start", "--root", tmp / "root", "--gate",
                          tmp / "gate.json", "--state", tmp / state});
    // EXPECT rather than ASSERT, so a failed start still returns a Server; its empty fields then
    // trip the callers' ASSERT_FALSE checks.
    EXPECT_EQ(result.exitCode, 0) << result.output;
    return {tmp / state, Assignment(result.output, "HTTP_URL"),
            Assignment(result.output, "HTTPS_URL"), Assignment(result.output, "CA_FILE")};
}

test::ProcessResult Stop(const std::string& state) {
    return test::RunProcess({"/bin/bash", kScript, "stop", "--state", state});
}

// The nginx master of a state folder and its workers.
std::vector<pid_t> InstanceProcesses(const std::string& state) {
    std::string text;
    // No pid file yields an empty list rather than an error.
    if (!util::ReadWholeFile(state + "/nginx.pid", text))
        return {};
    // stoi stops at the trailing newline of the pid file.
    pid_t master = std::stoi(text);
    std::vector<pid_t> pids = {master};
    // When /proc cannot be listed, value_or gives an empty list; entries without a readable stat
    // file, such as non-process entries, are skipped.
    auto entries = platform::ListDirectory("/proc");
    for (const auto& entry : entries.value_or(std::vector<platform::DirectoryEntry>{})) {
        std::string stat;
        if (!util::ReadWholeFile("/proc/" + entry.name + "/stat", stat))
            continue;
        // The command name in parentheses may hold spaces or ')', so parsing starts two past the
        // last ')'. For example, "812 (nginx) S 800 ..." yields status 'S', then parent 800.
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        char status;
        pid_t parent;
        // Only direct children of the master count, which is what ties workers to one instance.
        if (fields >> status >> parent && parent == master)
            pids.push_back(std::stoi(entry.name));
    }
    return pids;
}

// Alive and not a zombie waiting for a parent that does not reap.
bool Running(pid_t pid) {
    std::string stat;
    // A stat file that cannot be read means the process is gone.
    if (!util::ReadWholeFile("/proc/" + std::to_string(pid) + "/stat", stat))
        return false;
    return stat[stat.rfind(')') + 2] != 'Z';
}

TEST(ContentServerTest, ServesRangesOverHttp2AndStopEndsExactlyItsInstance) {
    test::TempDir tmp;
    // 300000 bytes is enough for the range below, which ends far inside the file.
    std::string content = test::RandomBytes(300000, 9);
    tmp.Write("root/game/1_0_1/TALO_Data/data.unity3d", content);
    // The gate file's exact text is what get/urls must return.
    tmp.Write("gate.json", R"({"DlcAddr": ["x"]})");

    Server a = Start(tmp, "a");
    Server b = Start(tmp, "b");
    ASSERT_FALSE(a.httpsUrl.empty());
    ASSERT_FALSE(b.httpUrl.empty());
    // Two instances on one machine must get different ports, so their URLs differ.
    EXPECT_NE(a.httpsUrl, b.httpsUrl);

    // A ranged request over HTTP/2, verified against the throwaway CA.
    test::ProcessResult ranged =
        test::RunProcess({"/usr/bin/curl", "-sS", "--http2", "--cacert", a.caFile, "-r",
                          "1000-66535", "-o", tmp / "part", "-w", "%{http_code} %{http_version}",
                          a.httpsUrl + "game/1_0_1/TALO_Data/data.unity3d"});
    // curl's -r range is inclusive: 1000-66535 is 66535 - 1000 + 1 = 65536 bytes. "206 2" is
    // partial content over HTTP/2.
    EXPECT_EQ(ranged.output, "206 2");
    EXPECT_EQ(tmp.Read("part"), content.substr(1000, 65536));

    // The gate document at get/urls over plain HTTP, whatever the query.
    test::ProcessResult gate = test::RunProcess(
        {"/usr/bin/curl", "-sS", "-f", b.httpUrl + "get/urls?key=k&udid=u&is_qa=true"});
    // -f makes curl exit nonzero on an HTTP error status, so a 404 cannot pass as matching output.
    EXPECT_EQ(gate.exitCode, 0) << gate.output;
    EXPECT_EQ(gate.output, tmp.Read("gate.json"));

    std::vector<pid_t> processesOfA = InstanceProcesses(a.state);
    ASSERT_GE(processesOfA.size(), 2u);  // the master and a worker
    test::ProcessResult stopped = Stop(a.state);
    EXPECT_EQ(stopped.exitCode, 0) << stopped.output;
    // The pids were collected before the stop; each must now be gone or a zombie.
    for (pid_t pid : processesOfA)
        EXPECT_FALSE(Running(pid)) << pid;
    EXPECT_FALSE(platform::PathExists(a.state + "/nginx.pid"));

    // The other instance still serves.
    gate = test::RunProcess(
        {"/usr/bin/curl", "-sS", "-f", "--cacert", b.caFile, b.httpsUrl + "get/urls"});
    EXPECT_EQ(gate.output, tmp.Read("gate.json"));
    std::vector<pid_t> processesOfB = InstanceProcesses(b.state);
    EXPECT_EQ(Stop(b.state).exitCode, 0);
    for (pid_t pid : processesOfB)
        EXPECT_FALSE(Running(pid)) << pid;

    // A stale pid file naming some other live process (here: this test) is left alone.
    tmp.Write("b/nginx.pid", std::to_string(::getpid()) + "\n");
    stopped = Stop(b.state);
    EXPECT_EQ(stopped.exitCode, 0);
    // The stop succeeds without killing that pid; this process still running shows the live
    // process was spared.
    EXPECT_NE(stopped.output.find("not running"), std::string::npos) << stopped.output;
}

TEST(ContentServerTest, RefusesBadStarts) {
    test::TempDir tmp;
    tmp.Write("root/a.txt", "a");
    // An empty JSON object is enough gate content for the refusals, which fail before it matters.
    tmp.Write("gate.json", "{}");
    struct Case {
        std::vector<std::string> words;
        int exitCode;
        std::string output;
    } cases[] = {
        {{"start", "--root", tmp / "missing", "--gate", tmp / "gate.json", "--state", tmp / "s"},
         1,
         "no such folder"},
        {{"start", "--root", tmp / "root", "--gate", tmp / "nope.json", "--state", tmp / "s"},
         1,
         "no such file"},
        {{"start", "--root", tmp / "root", "--gate", tmp / "gate.json"}, 2, "usage"},
        {{"start", "--root", tmp / "root", "--gate", tmp / "gate.json", "--state", tmp / "s",
          "--http-port", "80x"},
         2,
         "usage"},
        {{"restart", "--state", tmp / "s"}, 2, "usage"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = {"/bin/bash", kScript};
        argv.insert(argv.end(), c.words.begin(), c.words.end());
        test::ProcessResult result = test::RunProcess(argv);
        // The first word, the command, is enough to tell the cases apart in a failure.
        EXPECT_EQ(result.exitCode, c.exitCode) << c.words[0] << "\n" << result.output;
        EXPECT_NE(result.output.find(c.output), std::string::npos) << result.output;
    }
    // None of the refused starts may leave a pid file in the state folder.
    EXPECT_FALSE(platform::PathExists(tmp / "s/nginx.pid"));
}

}  // namespace
}  // namespace vh::publish
