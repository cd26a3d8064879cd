/*
 * Passes download-engine callbacks to the state that should receive them, derives a target's
 * manifest names and folders, and gives FlowState its shared helpers. The main-flow routes compare
 * the current state's Id with the tag given when the request was issued, while the pre-download
 * routes go to whatever PreDownloadState returns. Every run that fails or finishes leaves through
 * LeaveWithFailure or ReloadResourcesThenRest, both of which hand the host a new state and end at
 * the idle state or the error state.
 */
#include "flow/flow.h"

#include "flow/enter_game_state.h"
#include "flow/flow_text.h"
#include "flow/gate_answer.h"
#include "util/folders.h"
#include "util/path.h"

namespace vh::flow {

// A later state with the same id as the one that issued the request would still receive the
// answer; only a change of id drops it.
void RouteRequestFinished(FlowHost& host, int tag, int code, const std::string& url,
                          std::string_view body, const std::string& message) {
    State* current = host.CurrentState();
    if (current && current->Id() == tag)
        current->OnRequestFinished(code, url, body, message);
}

void RouteFileDownloaded(FlowHost& host, int tag, int code, const std::string& url,
                         const std::string& message) {
    State* current = host.CurrentState();
    if (current && current->Id() == tag)
        current->OnFileDownloaded(code, url, message);
}

void RouteProgress(FlowHost& host, int tag, double bytes) {
    State* current = host.CurrentState();
    // Progress of other states is dropped, and the state itself is never called: it only feeds the
    // host's speed samples.
    if (current && current->Id() == tag && tag == kDownloadFilesStateId)
        host.AddSpeedSample(bytes);
}

void RoutePreDownloadRequestFinished(FlowHost& host, int code, const std::string& url,
                                     std::string_view body, const std::string& message) {
    // A null pre-download state means none runs, and the answer is dropped.
    if (State* state = host.PreDownloadState()) {
        state->OnRequestFinished(code, url, body, message);
    }
}

void RoutePreDownloadFileDownloaded(FlowHost& host, int code, const std::string& url,
                                    const std::string& message) {
    if (State* state = host.PreDownloadState())
        state->OnFileDownloaded(code, url, message);
}

void RoutePreDownloadProgress(FlowHost& host, double bytes) {
    if (State* state = host.PreDownloadState())
        state->OnProgress(bytes);
}

// The two targets differ only in their key names and map file name.
TargetNames NamesFor(UpdateTarget target, const std::string& folder) {
    TargetNames names;
    if (target == UpdateTarget::Launcher) {
        names = {"_local_launcher_version_",
                 "_remote_launcher_version_",
                 "_update_launcher_version_",
                 "_launcher_patch_version_",
                 folder,
                 "launcher_version_map.txt",
                 "",
                 ""};
    } else {
        names = {"_local_game_version_",
                 "_remote_game_version_",
                 "_update_game_version_",
                 "_game_patch_version_",
                 folder,
                 "version_map.txt",
                 "",
                 ""};
    }
    // The brace lists leave mapPath and tmpMapPath empty, so both are filled here from root and
    // mapName, and they follow whatever folder the caller passed.
    names.mapPath = util::JoinPath(names.root, names.mapName);
    names.tmpMapPath = util::JoinPath(names.root, "tmp_" + names.mapName);
    return names;
}

std::string DownloadFolderOf(const FlowFolders& folders, UpdateTarget target) {
    // Both targets keep their downloads inside the update folder, in separate subfolders.
    return target == UpdateTarget::Launcher ? util::LauncherDownloadFolder(folders.update)
                                            : util::GameDownloadFolder(folders.update);
}

std::string RecordFolderOf(const FlowFolders& folders, UpdateTarget target) {
    return target == UpdateTarget::Launcher ? util::LauncherRecordFolder(folders.update)
                                            : util::GameRecordFolder(folders.update);
}

std::string FlowState::TargetFolder() {
    // The game folder comes from GamePath, not from Folders, which holds no game folder.
    return target == UpdateTarget::Launcher ? host_.Folders().launcher : host_.GamePath();
}

std::string FlowState::PatchPathFor(const std::string& name) {
    // Both versions are passed on; PatchPath picks by target.
    return PatchPath(target, host_.GameVersion(), host_.LauncherVersion(), name);
}

std::string FlowState::GateQuery() {
    // Settings are fetched anew on each call, so a changed gate key takes effect at the next
    // query.
    FlowSettings settings = host_.Settings();
    return BuildGateQuery(
        {settings.gateKey, host_.GameVersion(), host_.MachineId(), settings.qaGate});
}

void FlowState::LeaveWithFailure() {
    FlowHost& host = host_;
    // The successor is built, with this state's error fields copied in, before SetState runs, so
    // nothing of this state is read after the switch.
    if (target == UpdateTarget::Game) {
        host.SetState(std::make_unique<ExceptionState>(host, errorCategory, errorCode, errorMessage,
                                                       errorDetail));
    } else {
        host.SetState(std::make_unique<EnterGameState>(host));
    }
}

void FlowState::ReloadResourcesThenRest() {
    FlowHost& host = host_;
    host.ReloadResources(
        [&host, self = static_cast<State*>(this), alive = std::weak_ptr<char>(alive_)] {
            if (!alive.expired() && host.CurrentState() == self)
                host.SetState(std::make_unique<EnterGameState>(host));
        });
}

void ShowUpdateError(FlowHost& host, const State& state, const std::string& cancelKey,
                     const std::string& confirmKey, std::function<void(bool)> callback) {
    // The text is composed once, then both reported to telemetry and shown in the dialog.
    std::string text =
        ComposeUpdateErrorText(state.errorCode, state.errorMessage, state.errorDetail);
    host.ReportLauncherStep(text);
    host.ShowUpdateErrorBox(text, cancelKey, confirmKey, std::move(callback));
}

}  // namespace vh::flow
