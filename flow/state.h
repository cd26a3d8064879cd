// The base of the update flow's states and the factory that makes them. The launcher context
// owns the current state and switches states; the flow implements them. The context includes
// only this header of the flow; the flow never includes the context.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace vh::flow {

// The package a flow run works on.
enum class UpdateTarget : int32_t {
    Launcher = 0,  // the launcher's own files, in the launcher folder
    Game = 1,      // the game's files, in gamePath
};

// Where a state's own work stands. A state that is replaced while Pending was cut short.
enum class StepResult {
    Pending,
    Done,
    Failed,  // errorCategory, errorCode, errorMessage and errorDetail say why
};

// What kind of step failed. It travels with the error to the words that explain it, so that
// nobody has to read it back out of the message; the code and the message stay what the error
// dialog and the logs have always shown.
enum class ErrorCategory {
    None,
    Request,     // a request to the gate or a content server (code: the engine's request result)
    GateAnswer,  // the gate's answer could not be used
    Manifest,    // a version map could not be read, or names a file it must not
    Download,    // a file download (code: the engine's file result)
    Apply,       // files could not be put in place
    Write,       // a file the run keeps could not be written
    DiskSpace,   // the disk of a folder has less free space than the run must write there
};

// Ids of the state classes.
inline constexpr int kBaseStateId = 0;
inline constexpr int kPrepareStateId = 1;
inline constexpr int kRequestRemoteStateId = 2;
inline constexpr int kCheckVersionStateId = 3;
inline constexpr int kRequestPatchStateId = 4;
inline constexpr int kDownloadFilesStateId = 5;
inline constexpr int kApplyUpdateStateId = 6;
inline constexpr int kEnterGameStateId = 7;
inline constexpr int kExceptionStateId = 8;
inline constexpr int kPreDownloadStateId = 9;

// One step of a flow run. All operations run on the background thread. A state never replaces
// itself directly: it makes its successor and hands it to the context's SetState, which
// destroys the state on the way, so after that call the state touches none of its members.
class State {
  public:
    State() = default;
    explicit State(UpdateTarget target) : target(target) {}
    virtual ~State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    virtual int Id() const { return kBaseStateId; }
    // The state becomes current; `previous` is the state it replaces (null at the start).
    virtual void OnEnter(State* previous) = 0;
    // Every tick while the state is current.
    virtual void OnUpdate() {}
    // The state stops being current; `next` is null at shut-down.
    virtual void OnExit(State* /*next*/) {}
    // A file download this state started has finished; `code` < 0 is a failure.
    virtual void OnFileDownloaded(int /*code*/, const std::string& /*url*/,
                                  const std::string& /*message*/) {}
    // An in-memory request this state made has finished; `code` < 0 is a failure.
    virtual void OnRequestFinished(int /*code*/, const std::string& /*url*/,
                                   std::string_view /*body*/, const std::string& /*message*/) {}
    // A transfer-progress sample for this state's file downloads.
    virtual void OnProgress(double /*bytes*/) {}

    // Records why the state failed.
    void Fail(ErrorCategory category, int32_t code, std::string message, std::string detail) {
        result = StepResult::Failed;
        errorCategory = category;
        errorCode = code;
        errorMessage = std::move(message);
        errorDetail = std::move(detail);
    }

    UpdateTarget target = UpdateTarget::Game;
    StepResult result = StepResult::Pending;
    ErrorCategory errorCategory = ErrorCategory::None;
    int32_t errorCode = 0;
    std::string errorMessage;
    std::string errorDetail;  // a request address, a response body or a list of failed files
};

// Makes the states the context starts by itself: the prepare step of a run, and the
// pre-download that runs beside the current state.
class StateFactory {
  public:
    virtual ~StateFactory() = default;
    virtual std::unique_ptr<State> MakePrepareState(UpdateTarget target) = 0;
    virtual std::unique_ptr<State> MakePreDownloadState() = 0;
};

}  // namespace vh::flow
