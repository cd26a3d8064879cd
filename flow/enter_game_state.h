// Where every run comes to rest: the launcher-update prompt, the game start, and the background
// duties of the idle launcher (content refresh, launcher re-check, newer game version and
// pre-download offer). And the error state of a failed game run, with its retry.
#pragma once

#include <string>
#include <vector>

#include "flow/flow.h"

namespace vh::flow {

class EnterGameState : public FlowState {
  public:
    explicit EnterGameState(FlowHost& host) : FlowState(host, UpdateTarget::Game) {}
    int Id() const override { return kEnterGameStateId; }
    void OnEnter(State* previous) override;
    void OnUpdate() override;
    void OnExit(State*) override {}
    void OnRequestFinished(int code, const std::string& url, std::string_view body,
                           const std::string& message) override;

    int32_t refreshMs = 0;
    int32_t recheckMs = 0;
    int32_t preDownloadCheckMs = 0;
    int32_t backgroundStep = 0;
    std::vector<std::string> dlcAddresses;
    std::vector<std::string> preDlcAddresses;

    // When this idle state last re-checked the launcher and looked for a newer game version,
    // on the host's clock. The content refresh's stamp outlives the state: it is the host's.
    int32_t lastRecheckMs = 0;
    int32_t lastPreDownloadCheckMs = 0;

  private:
    bool OfferLauncherUpdate();
    void StartGame();
    void EvaluatePreDownloadOffer();
    void RequestFrom(const std::vector<std::string>& urls, int step, const std::string& path);
};

class ExceptionState : public FlowState {
  public:
    ExceptionState(FlowHost& host, ErrorCategory category, int32_t code, std::string message,
                   std::string detail)
        : FlowState(host, UpdateTarget::Game) {
        errorCategory = category;
        errorCode = code;
        errorMessage = std::move(message);
        errorDetail = std::move(detail);
    }
    int Id() const override { return kExceptionStateId; }
    void OnEnter(State* previous) override;
    void OnUpdate() override {}
    void OnExit(State*) override {}
};

// The three periods of the idle state in milliseconds, from the "RefreshInterval" and
// "UpdateInterval" settings (minutes, used when within 1..99).
struct IdlePeriods {
    int32_t refreshMs;
    int32_t recheckMs;
    int32_t preDownloadCheckMs;
};
IdlePeriods IdlePeriodsFor(int64_t refreshInterval, int64_t updateInterval);

}  // namespace vh::flow
