#pragma once

// The keys that the demo application has reported down and not yet up. Once Command-Q has made it
// quit, its window is gone and hears no more keys, yet the system's tap is session-wide and must
// still see those keys go up; so the demo follows the physical keyboard until they are. Main
// thread only.

#include "macos/demo_app/demo_link.h"

#include <functional>
#include <set>
#include <string>

namespace tarrymark::demo {

// X11 hardware key codes.
using HeldKeys = std::set<unsigned>;

// The release of one held key, with the flags of the modifiers that stay down.
sim::KeyboardEvent release_event(unsigned hardware_keycode, const HeldKeys& still_down);

// Polls the X server's key state, sends the release of each held key once it is up, and calls
// `done` when none is held and every answer has come. Says on `log` why it stops early.
void release_held_keys(DemoLink& link, HeldKeys& held, std::function<void(const std::string&)> log,
                       std::function<void()> done);

}  // namespace tarrymark::demo
