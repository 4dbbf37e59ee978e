#pragma once

#include <functional>

// The two ways the window yields while it works: processing pending events
// (so events, the timer and user input run in the middle of a load or a
// loop) and the short pause of the connect loops. Tests replace both to
// record their order or to run commands at a chosen moment.
namespace Pacing {

void ProcessPendingEvents();
// The same, but at most once every `ms` milliseconds: a loop that yields after
// each of many small steps would otherwise spend its time painting. A test
// hook still runs at every call.
void ProcessPendingEventsEvery(int ms);
void Pause(int ms);

// Empty functions restore the real behaviour.
void SetHooks(std::function<void()> process, std::function<void(int ms)> pause);

} // namespace Pacing
