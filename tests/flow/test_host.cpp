/*
 * Implements the scripted flow host used by state tests. Work runs on a queue of posted tasks:
 * each RunUntil tick drains the queue, checks the stop condition, ticks the current state and then
 * the pre-download state, and delivers at most one queued file. In-memory requests are answered at
 * once from the gate answer or the server folder, while file downloads wait in a queue for the
 * pump. Dialog answers, reload continuations and state switches are all posted, so they reach the
 * flow only on a later drain.
 */
#include "tests/flow/test_host.h"

#include "flow/predownload_state.h"
#include "flow/prepare_state.h"
#include "flow/transition.h"
#include "manifest/version.h"
#include "patch/apply.h"
#include "platform/files.h"
#include "tools/publish/patch_generator.h"
#include "util/file_io.h"
#include "util/json.h"
#include "util/md5.h"
#include "util/path.h"

namespace vh::flow::test {

// The log file is save/launcher.log below the launcher folder, so folders must be set up before
// launcherLog_; the header declares them in that order.
TestHost::TestHost(std::string root, const std::string& launcherFolder)
    : serverRoot(std::move(root)),
      folders{launcherFolder, util::JoinPath(launcherFolder, "update"),
              util::JoinPath(launcherFolder, "save"), util::JoinPath(launcherFolder, "exception"),
              util::JoinPath(launcherFolder, "update/predownload")},
      launcherLog_(util::JoinPath(folders.save, "launcher.log")) {
    flags[Flag::flowStarted] = true;  // tests start their runs themselves
    flags[Flag::launcherPromptArmed] = true;
}

// Only the current state gets OnExit here; the pre-download state is released without it.
TestHost::~TestHost() {
    if (current_)
        current_->OnExit(nullptr);
    preDownload_.reset();
}

// Starts are counted even when not run. Creation is posted, and the task returns early if a
// pre-download already exists, so two starts before one drain make a single state.
void TestHost::StartPreDownload() {
    ++preDownloadStarts;
    if (!runPreDownloads)
        return;
    posted_.push_back([this] {
        if (preDownload_)
            return;
        preDownload_ = std::make_unique<flow::PreDownloadState>(*this);
        preDownload_->OnEnter(nullptr);
    });
}

// A stop that is not immediate is queued behind tasks already posted, so a start posted earlier
// still runs first.
void TestHost::StopPreDownload(bool immediately) {
    if (immediately) {
        StopPreDownloadNow();
    } else {
        posted_.push_back([this] { StopPreDownloadNow(); });
    }
}

void TestHost::StopPreDownloadNow() {
    // Moving the state out first means PreDownloadState() is null and PreDownloadStep() reads -1
    // while OnExit runs; a second stop finds nothing to do.
    std::unique_ptr<State> state = std::move(preDownload_);
    if (!state)
        return;
    state->OnExit(nullptr);
    state.reset();
    preDownloadStep_ = -1;
}

// Transition log lines go through Log, so they land both in logLines and in the launcher log.
void TestHost::SetState(std::unique_ptr<State> next) {
    SwitchState(current_, std::move(next),
                {nullptr, [this](const std::string& line) { Log(line); }});
}

void TestHost::Log(const std::string& text) {
    logLines.push_back(text);
    launcherLog_.Write(text);
}

// The new PrepareState enters on the next drain, not inside the caller.
void TestHost::RunGameFlow(bool startGame) {
    flags[Flag::startGameAfterFlow] = startGame;
    ++gameFlowRuns;
    posted_.push_back(
        [this] { SetState(std::make_unique<PrepareState>(*this, UpdateTarget::Game)); });
}

void TestHost::RestartLauncherCheck() {
    flags[Flag::startGameAfterFlow] = false;
    posted_.push_back(
        [this] { SetState(std::make_unique<PrepareState>(*this, UpdateTarget::Launcher)); });
}

// The stop condition is checked after the drain but before any update, so a state reached by a
// posted switch is seen before it ticks.
bool TestHost::RunUntil(const std::function<bool()>& done, int maxTicks) {
    for (int tick = 0; tick < maxTicks; ++tick) {
        // Tasks posted while draining run in the same drain.
        while (!posted_.empty()) {
            auto task = std::move(posted_.front());
            posted_.pop_front();
            task();
        }
        if (done())
            return true;
        if (current_)
            current_->OnUpdate();
        if (preDownload_)
            preDownload_->OnUpdate();
        PumpDownloads();
    }
    // A last check lets a condition reached by the final pump count.
    return done();
}

bool TestHost::RunToRest(int maxTicks) {
    return RunUntil(
        [this] {
            int id = CurrentId();
            // Requiring an empty queue keeps a pending dialog answer or state switch from being
            // missed.
            return posted_.empty() && (id == kEnterGameStateId || id == kExceptionStateId);
        },
        maxTicks);
}

// Returns the l parameter of each matching message, narrowed to int, in posting order.
std::vector<int> TestHost::MessagesOf(int msg) {
    std::vector<int> lParams;
    for (const auto& m : messages) {
        if (m.msg == msg)
            lParams.push_back(int(m.l));
    }
    return lParams;
}

void TestHost::ShowMessageBox(const std::string& titleKey, const std::string& textKey,
                              const std::string& cancelKey, const std::string& confirmKey,
                              std::function<void(int)> callback) {
    dialogs.push_back({titleKey, textKey, cancelKey, confirmKey, ""});
    // The answer is posted rather than called, so the state that opened the box finishes first.
    // With answerDialogs off, the dialog is recorded but never answered.
    if (answerDialogs && callback) {
        posted_.push_back([callback, answer = dialogAnswer] { callback(answer); });
    }
}

void TestHost::ShowUpdateErrorBox(const std::string& detail, const std::string& cancelKey,
                                  const std::string& confirmKey,
                                  std::function<void(bool)> callback) {
    dialogs.push_back(
        {"STRING_ERROR_NOTICE", "STRING_ERROR_UPDATE", cancelKey, confirmKey, detail});
    if (answerDialogs && callback) {
        // The callback receives true only when dialogAnswer is 1.
        posted_.push_back([callback, answer = dialogAnswer] { callback(answer == 1); });
    }
}

void TestHost::ReloadResources(std::function<void()> continuation) {
    ++reloads;
    // The changed-resources count is cleared when the reload is requested, not when the
    // continuation runs.
    resourcesChanged = 0;
    if (holdReloads) {
        heldReloads_.push_back(std::move(continuation));
    } else {
        posted_.push_back(std::move(continuation));
    }
}

// Held continuations are posted in the order they were held and run on the next drain.
void TestHost::ReleaseReloads() {
    for (auto& continuation : heldReloads_)
        posted_.push_back(std::move(continuation));
    heldReloads_.clear();
}

// An empty default applies when the file is missing, and the target version starts equal to the
// game version.
void TestHost::ReadGameVersion() {
    gameVersion = manifest::ReadVersionString(util::JoinPath(gamePath, "version_map.txt"), "");
    targetGameVersion = gameVersion;
}

void TestHost::ReadLauncherVersion() {
    launcherVersion = manifest::ReadVersionString(
        util::JoinPath(folders.launcher, "launcher_version_map.txt"), "1.0.0");
}

// Reads into the "_local_game_version_" table entry; the error text is discarded.
bool TestHost::LoadLocalGameManifest() {
    std::string error;
    return manifest::ReadManifestFile(util::JoinPath(gamePath, "version_map.txt"),
                                      table_["_local_game_version_"], error);
}

// The pre-download tag goes to the pre-download routing; any other tag goes to the current state.
void TestHost::RouteRequest(int tag, int code, const std::string& url, std::string_view body,
                            const std::string& message) {
    if (tag == kPreDownloadStateId) {
        RoutePreDownloadRequestFinished(*this, code, url, body, message);
    } else {
        RouteRequestFinished(*this, tag, code, url, body, message);
    }
}

void TestHost::RouteFile(int tag, int code, const std::string& url, const std::string& message) {
    if (tag == kPreDownloadStateId) {
        RoutePreDownloadFileDownloaded(*this, code, url, message);
    } else {
        RouteFileDownloaded(*this, tag, code, url, message);
    }
}

std::string TestHost::ServerFolder() {
    // "https://content/<folder>/" serves serverRoot/<folder>.
    const std::string prefix = "https://content/";
    if (activeUrls.empty() || activeUrls[0].rfind(prefix, 0) != 0 ||
        activeUrls[0].size() == prefix.size())
        return serverRoot;
    return util::JoinPath(serverRoot, activeUrls[0].substr(prefix.size()));
}

void TestHost::DownloadMemory(const std::string& path, int tag) {
    // Gate queries use a fixed base and are recorded by path; other requests use the first active
    // address when there is one and are recorded by full URL.
    const bool gate = path.rfind("get/urls", 0) == 0;
    std::string url = "https://content/" + path;
    if (!gate && !activeUrls.empty())
        url = activeUrls[0] + path;
    requested.push_back(gate ? path : url);
    // Scripted failures match the path, not the URL, and are routed with an empty body before
    // anything is read.
    auto failure = failRequests.find(path);
    if (failure != failRequests.end()) {
        RouteRequest(tag, failure->second, url, "", "scripted failure");
        return;
    }
    std::string body;
    bool found = false;
    if (gate) {
        // An empty gateAnswer means the gate is down, which is reported as -2 "HTTP 404".
        found = !gateAnswer.empty();
        body = gateAnswer;
    } else {
        found = util::ReadWholeFile(util::JoinPath(ServerFolder(), path), body);
    }
    if (!found) {
        RouteRequest(tag, -2, url, "", "HTTP 404");
        return;
    }
    RouteRequest(tag, 0, url, body, "");
}

// Counts a file that already matches at once, and captures the served folder at queueing time so
// later address switches do not affect it.
void TestHost::DownloadFile(const std::string& remotePath, const std::string& localPath,
                            const std::string& /*recordPath: the scripted engine keeps none*/,
                            const std::string& md5, int64_t size, int tag) {
    std::string hex;
    int64_t count = 0;
    // Like the engine, a file already present is counted now and reported from the pump.
    const bool present = util::FileMatchesMd5(localPath, md5, hex, count);
    if (present)
        doneBytes_ += size;
    pendingFiles_.push_back({tag, ServerFolder(), remotePath, localPath, md5, present});
}

void TestHost::PumpDownloads() {
    if (pendingFiles_.empty())
        return;
    PendingFile file = pendingFiles_.front();
    pendingFiles_.pop_front();
    // A file already present is delivered as code 0 with the bare remote path as its URL, and is
    // neither transferred nor listed in fetchedFiles.
    if (file.present) {
        RouteFile(file.tag, 0, file.remotePath, "");
        return;
    }
    std::string body;
    // A file missing on the server gives -3, a content mismatch gives -4, and in both cases
    // nothing is written.
    if (!util::ReadWholeFile(util::JoinPath(file.folder, file.remotePath), body)) {
        RouteFile(file.tag, -3, "https://content/" + file.remotePath, "0,404");
        return;
    }
    if (util::Md5HexOfBytes(body) != file.md5) {
        RouteFile(file.tag, -4, "https://content/" + file.remotePath, "check md5 error");
        return;
    }
    // Recorded as fetched before writing, so a failed write still appears in fetchedFiles.
    fetchedFiles.push_back(file.remotePath);
    if (!util::MakeParentFolders(file.localPath) || !util::WriteWholeFile(file.localPath, body)) {
        RouteFile(file.tag, -2, "https://content/" + file.remotePath,
                  "open:(" + file.localPath + ") failed");
        return;
    }
    // Bytes are counted only after a successful write. onFetched runs before the result is
    // delivered, so a test can change the disk in between.
    doneBytes_ += int64_t(body.size());
    if (onFetched)
        onFetched(file.remotePath);
    RouteFile(file.tag, 0, "https://content/" + file.remotePath, "");
}

// Returns an empty string when the generator fails; the error text is discarded.
std::string MakePatch(const std::string& oldContent, const std::string& newContent) {
    std::string error;
    auto patch = publish::GeneratePatch(oldContent, newContent, error);
    return patch ? patch->container : std::string();
}

int TestHost::ApplyPatchInMemory(const std::string& oldPath, const std::string& newPath,
                                 const std::string& patchPath) {
    return patch::ApplyPatchInMemory(oldPath, newPath, patchPath);
}

int TestHost::ApplyPatchFile(const std::string& oldPath, const std::string& newPath,
                             const std::string& patchPath, int& detail) {
    // The int detail is passed through an int32_t in both directions.
    int32_t applierDetail = detail;
    int32_t code = patch::ApplyPatchFile(oldPath, newPath, patchPath, applierDetail);
    detail = applierDetail;
    return code;
}

}  // namespace vh::flow::test
