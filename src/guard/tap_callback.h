#pragma once

// The keyboard event tap's callback. The system calls it on the tap thread only, one event at a
// time; it reaches the context through global_ctx and takes Ctx.settings and Ctx.charge one
// after the other, never together, and neither across an event, a window request or a thread
// start. Nothing unwinds out of it: a poisoned lock or exhausted memory ends the process.

#include "macos/macos.h"

namespace tarrymark {

// Returns the event to let it pass unchanged, or null to swallow it.
CGEventRef on_tap_event(CGEventTapProxy proxy, CGEventType type, CGEventRef event,
                        void* user_data) noexcept;

}  // namespace tarrymark
