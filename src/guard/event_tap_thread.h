#pragma once

// The tap thread: it creates the keyboard event tap, runs it in its own run loop and ends when
// the tap dies or cannot be created. Besides the callback's work it touches the atomics Ctx.tap,
// tap_active and tap_starting, and, once its tap has died, ends the press of Q under Ctx.charge as
// its release would; it clears tap_starting as its last step.

#include "guard/ctx.h"

#include <memory>

namespace tarrymark {

// Key-down, key-up and flags changed.
inline constexpr CGEventMask keyboard_events_mask = (CGEventMask{1} << kCGEventKeyDown) |
                                                    (CGEventMask{1} << kCGEventKeyUp) |
                                                    (CGEventMask{1} << kCGEventFlagsChanged);

void run_event_tap(std::shared_ptr<Ctx> ctx);

}  // namespace tarrymark
