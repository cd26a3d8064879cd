// The update-flow driver, the routes from download-engine callbacks to the states, and what the
// states share: their host, the names of a target's manifests and files, the error dialog.
#pragma once

#include <memory>
#include <string>

#include "flow/flow_host.h"
#include "flow/state.h"

namespace vh::flow {

// Download-engine callbacks of the main flow: delivered only when the current state's id equals
// the tag, so that answers for a replaced state are dropped. Progress counts only for downloads.
void RouteRequestFinished(FlowHost& host, int tag, int code, const std::string& url,
                          std::string_view body, const std::string& message);
void RouteFileDownloaded(FlowHost& host, int tag, int code, const std::string& url,
                         const std::string& message);
void RouteProgress(FlowHost& host, int tag, double bytes);
// The pre-download's callbacks ignore the tag.
void RoutePreDownloadRequestFinished(FlowHost& host, int code, const std::string& url,
                                     std::string_view body, const std::string& message);
void RoutePreDownloadFileDownloaded(FlowHost& host, int code, const std::string& url,
                                    const std::string& message);
void RoutePreDownloadProgress(FlowHost& host, double bytes);

// Manifest keys and files of one target.
struct TargetNames {
    std::string localKey, remoteKey, updateKey, patchKey;
    std::string root;        // the target's folder: the launcher folder or gamePath
    std::string mapName;     // also the remote manifest's path on the content servers
    std::string mapPath;     // root/mapName
    std::string tmpMapPath;  // root/"tmp_" + mapName
};
// `folder` is the target's folder; only the paths depend on it.
TargetNames NamesFor(UpdateTarget target, const std::string& folder);

// Where a target's downloads go (update/game, update/launcher) and where their resume records
// lie (the record of <downloads>/<name> is <records>/<name>).
std::string DownloadFolderOf(const FlowFolders& folders, UpdateTarget target);
std::string RecordFolderOf(const FlowFolders& folders, UpdateTarget target);

// A state with its host.
class FlowState : public State {
  public:
    FlowState(FlowHost& host, UpdateTarget updateTarget) : State(updateTarget), host_(host) {}
    FlowHost& host() { return host_; }
    // The folder of this state's target: the launcher folder or the game folder.
    std::string TargetFolder();

  protected:
    void Post(int msg, int64_t wParam = 0, int64_t lParam = 0) {
        host_.PostToMainWindow(msg, wParam, lParam);
    }
    std::string PatchPathFor(const std::string& name);
    std::string GateQuery();
    // The successor of a failed step: the error state for a game run, the idle state (silently)
    // for a launcher run.
    void LeaveWithFailure();
    // Reloads the UI resources, then goes to the idle state, unless another state has replaced
    // this one meanwhile (a run the player started while the window reloaded).
    void ReloadResourcesThenRest();

  private:
    FlowHost& host_;
    // Expires with the state: a late continuation can tell that its state is gone.
    std::shared_ptr<char> alive_ = std::make_shared<char>();
};

// Shows the state's error in the update-error dialog and reports it.
void ShowUpdateError(FlowHost& host, const State& state, const std::string& cancelKey,
                     const std::string& confirmKey, std::function<void(bool)> callback);

}  // namespace vh::flow
