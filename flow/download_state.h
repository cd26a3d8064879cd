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
};

}  // namespace vh::flow
