// Fetching the changed files (or their patches) into update/, adopting what a pre-download of
// the same version already holds.
#pragma once

#include <string>
#include <vector>

#include "flow/flow.h"

namespace vh::flow {

class DownloadFilesState : public FlowState {
  public:
    DownloadFilesState(FlowHost& host, UpdateTarget target) : FlowState(host, target) {}
    int Id() const override { return kDownloadFilesStateId; }
    void OnEnter(State* previous) override;
    void OnUpdate() override;
    void OnExit(State* next) override;
    void OnFileDownloaded(int code, const std::string& url, const std::string& message) override;

    int32_t startedCount = 0;
    int32_t finishedCount = 0;

  private:
    // Fails the state with the folder and the space when a disk cannot take what the run
    // writes: the fetches (less what partial files hold), the patched results, and on another
    // disk the game files' growth.
    bool RefuseWithoutSpace(const manifest::VersionManifest& update,
                            const manifest::VersionManifest& patches, bool usePatch,
                            const std::string& preDownloadFolder);

    // What the run must still write into the download folder (the fetches and the patched
    // results), and the folder: a write the disk refuses names both.
    int64_t neededBytes = 0;
    std::string downloadFolder;
    // Bytes the engine counted done once this state had queued its files.
    int64_t doneAtStart = 0;
};

}  // namespace vh::flow
