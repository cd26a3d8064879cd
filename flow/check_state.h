// The version check (what differs between the local and the remote manifest, the bookkeeping of
// an interrupted update, which way to go) and the patch-list request.
#pragma once

#include <string>
#include <vector>

#include "flow/flow.h"

namespace vh::flow {

class CheckVersionState : public FlowState {
  public:
    CheckVersionState(FlowHost& host, UpdateTarget target) : FlowState(host, target) {}
    int Id() const override { return kCheckVersionStateId; }
    void OnEnter(State* previous) override;
    void OnUpdate() override;
    void OnExit(State* next) override;

    std::string localKey;
    std::string remoteKey;
    std::string updateKey;
    std::string tmpMapPath;
    std::string mapPath;
    std::vector<std::string> staleFiles;
};

class RequestPatchState : public FlowState {
  public:
    RequestPatchState(FlowHost& host, UpdateTarget target) : FlowState(host, target) {}
    int Id() const override { return kRequestPatchStateId; }
    void OnEnter(State* previous) override;
    void OnUpdate() override;
    void OnExit(State*) override {}
    void OnRequestFinished(int code, const std::string& url, std::string_view body,
                           const std::string& message) override;

    std::string patchKey;
};

// Moves `tmpMapPath` over `mapPath` atomically; false when there was nothing to move or the
// rename failed.
bool PromoteVersionMap(const std::string& tmpMapPath, const std::string& mapPath);

}  // namespace vh::flow
