#include "flow/transition.h"

namespace vh::flow {

namespace {

bool IsLauncherRun(const State& state) {
    // Launcher is 0; any other target counts as the game.
    return static_cast<int32_t>(state.target) == 0;
}

// "done", "failed: <message> (code <n>), detail: <detail>", or "not finished" for a state that
// was replaced before it finished (a new run the player started).
std::string ResultInWords(const State& state) {
    if (state.result == StepResult::Done)
        return "done";
    if (state.result == StepResult::Pending)
        return "not finished";
    std::string words = "failed";
    if (!state.errorMessage.empty())
        words += ": " + state.errorMessage;
    if (state.errorCode != 0)
        words += " (code " + std::to_string(state.errorCode) + ")";
    if (!state.errorDetail.empty())
        words += ", detail: " + state.errorDetail;
    return words;
}

bool IsResting(const State& state) {
    return state.Id() == kEnterGameStateId || state.Id() == kExceptionStateId;
}

}  // namespace

const char* StateName(int id) {
    switch (id) {
        case kPrepareStateId:
            return "Prepare";
        case kRequestRemoteStateId:
            return "RequestRemote";
        case kCheckVersionStateId:
            return "CheckVersion";
        case kRequestPatchStateId:
            return "RequestPatch";
        case kDownloadFilesStateId:
            return "DownloadFiles";
        case kApplyUpdateStateId:
            return "ApplyUpdate";
        case kEnterGameStateId:
            return "Idle";
        case kExceptionStateId:
            return "UpdateError";
        case kPreDownloadStateId:
            return "PreDownload";
        default:
            return "State";
    }
}

const char* TargetName(UpdateTarget target) {
    return static_cast<int32_t>(target) == 0 ? "launcher" : "game";
}

std::string DescribeTransition(const State* from, const State* to) {
    std::string line = "state ";
    line += from ? StateName(from->Id()) : "(start)";
    line += " -> ";
    line += to ? StateName(to->Id()) : "(end)";
    // A run that ends comes to rest in the idle or the error state, which carry no target of
    // their own: the target named is the run's, the one of the state that hands over.
    const State* run = to && !(from && IsResting(*to)) ? to : from;
    if (to && run) {
        line += ", target ";
        line += TargetName(run->target);
    }
    // The idle and the error state have no result of their own: they wait for the player.
    if (from && !IsResting(*from)) {
        line += ", ";
        line += StateName(from->Id());
        line += " ";
        line += ResultInWords(*from);
    }
    return line;
}

bool SwitchState(std::unique_ptr<State>& current, std::unique_ptr<State> next,
                 const TransitionHooks& hooks) {
    const int currentId = current ? current->Id() : -1;
    const int nextId = next ? next->Id() : -1;
    if (currentId == nextId) {
        if (!current || !next)
            return false;
        if (IsLauncherRun(*current) == IsLauncherRun(*next))
            return false;  // the same step of the same kind of run is already under way
    }
    if (hooks.log)
        hooks.log(DescribeTransition(current.get(), next.get()));
    if (current)
        current->OnExit(next.get());
    std::unique_ptr<State> previous = std::move(current);
    current = std::move(next);
    if (hooks.published)
        hooks.published();
    if (current)
        current->OnEnter(previous.get());
    if (hooks.published)
        hooks.published();
    previous.reset();
    return true;
}

}  // namespace vh::flow
