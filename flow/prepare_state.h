// The first two steps of a run: the local manifest (read, or rebuilt by hashing the files) and
// the gate request; then the remote manifest from the content servers.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "flow/flow.h"

namespace vh::flow {

class PrepareState : public FlowState {
  public:
    PrepareState(FlowHost& host, UpdateTarget target) : FlowState(host, target) {}
    int Id() const override { return kPrepareStateId; }
    void OnEnter(State* previous) override;
    void OnUpdate() override;
    void OnExit(State* next) override;
    void OnRequestFinished(int code, const std::string& url, std::string_view body,
                           const std::string& message) override;

    std::string localKey;
    std::string remoteKey;
    std::string mapPath;
    std::string tmpMapPath;
    std::string baseDir;
    bool remoteInline = false;
    int32_t pendingTotal = 0;
    std::vector<std::string> pendingFiles;

  private:
    void StopRunningPreDownload();
    void PrepareLauncher();
    void PrepareGame();
    void ReadLauncherAnswer(int code, const std::string& body);
    void ReadGameAnswer(int code, const std::string& url, const std::string& body,
                        const std::string& message);
};

class RequestRemoteState : public FlowState {
  public:
    RequestRemoteState(FlowHost& host, UpdateTarget target) : FlowState(host, target) {}
    int Id() const override { return kRequestRemoteStateId; }
    void OnEnter(State* previous) override;
    void OnUpdate() override;
    void OnExit(State*) override {}
    void OnRequestFinished(int code, const std::string& url, std::string_view body,
                           const std::string& message) override;

    std::string remoteKey;
    std::string tmpMapPath;
    // Signed releases: the map's signature is fetched just before the map itself.
    bool verifyMap = false;
    bool fetchingSignature = false;
    std::optional<std::string> signatureText;
};

}  // namespace vh::flow
