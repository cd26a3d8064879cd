// The one place where the flow's current state is replaced, for the launcher context and for
// every test host alike, and the words it writes about each switch to the launcher log.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "flow/state.h"

namespace vh::flow {

// A state's name as the launcher log spells it ("Prepare", "DownloadFiles", ...).
const char* StateName(int id);
// "launcher" or "game".
const char* TargetName(UpdateTarget target);

// What a switch reports on the way: `published` runs once the new state is current and again
// after its OnEnter (which may have moved on already); `log` receives one line per switch.
struct TransitionHooks {
    std::function<void()> published;
    std::function<void(const std::string& line)> log;
};

// Makes `next` the current state: the old one is told (OnExit), then the new one (OnEnter).
// Nothing happens when `next` is the same step of the same kind of run as the current one (same
// id, both launcher or both game runs); false then. The old state is destroyed on the way out,
// after the new one's OnEnter; a state that hands over to its successor touches none of its
// members afterwards.
bool SwitchState(std::unique_ptr<State>& current, std::unique_ptr<State> next,
                 const TransitionHooks& hooks);

// The log line of a switch: from, to, target and how the state that is left ended.
std::string DescribeTransition(const State* from, const State* to);

}  // namespace vh::flow
