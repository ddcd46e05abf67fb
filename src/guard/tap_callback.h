#pragma once

// The keyboard event tap's callback. The system calls it on the tap thread only, one event at a
// time; it reaches the context through global_ctx and takes Ctx.settings and Ctx.charge one
// after the other, never together, and neither across an event, a window request or a thread
// start. Nothing unwinds out of it: a poisoned lock or exhausted memory ends the process.

#include "guard/ctx.h"
#include "macos/macos.h"

namespace tarrymark {

// Returns the event to let it pass unchanged, or null to swallow it.
CGEventRef on_tap_event(CGEventTapProxy proxy, CGEventType type, CGEventRef event,
                        void* user_data) noexcept;

// Ends the press of Q as its release does: the running hold, if any, ends as below, and the
// press's marks (fired, the let-through process) are cleared, so the next press starts afresh.
void end_press(Ctx& ctx);

// Ends the running hold, if any, as letting go of Command does: its timer then fires nothing,
// and the indicator is told and hidden. Takes Ctx.charge briefly and sends with no lock held.
void end_running_hold(Ctx& ctx);

}  // namespace tarrymark
