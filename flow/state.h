// The base of the update-flow states: each state does one step of bringing the launcher package
// or the game up to date, and chooses its successor.
#pragma once

#include <cstdint>
#include <string>

namespace vh::flow {

// The package a run of the update flow brings up to date.
enum UpdateTarget : int32_t { Launcher = 0, Game = 1 };

// Constant ids of the state classes; callbacks of the download engine carry the id of the state
// that made the request, so that answers for a state that was replaced are dropped.
enum StateId : int {
    kBaseStateId = 0,
    kPrepareStateId = 1,
    kRequestRemoteStateId = 2,
    kCheckVersionStateId = 3,
    kRequestPatchStateId = 4,
    kDownloadFilesStateId = 5,
    kApplyUpdateStateId = 6,
    kEnterGameStateId = 7,
    kExceptionStateId = 8,
    kPreDownloadStateId = 9,
};

class State {
  public:
    State() = default;
    explicit State(int32_t updateTarget) : target(updateTarget) {}
    virtual ~State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    virtual int Id() const { return kBaseStateId; }
    virtual void OnEnter(State* previous) = 0;
    virtual void OnUpdate() = 0;
    // Also called with null when the flow shuts down.
    virtual void OnExit(State* next) = 0;
    // A file download started by this state finished; `code` < 0 is a failure.
    virtual void OnFileDownloaded(int /*code*/, const std::string& /*url*/,
                                  const std::string& /*message*/) {}
    // An in-memory request finished; `code` < 0 is a failure.
    virtual void OnRequestFinished(int /*code*/, const std::string& /*url*/, const char* /*body*/,
                                   int64_t /*length*/, const std::string& /*message*/) {}
    virtual void OnProgress(double /*bytes*/) {}

    int32_t target = Game;
    int32_t result = 0;  // 0 pending, positive done, negative failed
    int32_t errorCode = 0;
    std::string errorMessage;
    std::string errorDetail;
};

}  // namespace vh::flow
