/*
 * After a quit, follows the physical keyboard so that the simulated system sees each held key go
 * up. A heap-allocated Follower polls the X server's key map on a timer and sends a release for
 * each held key it finds up. It finishes once nothing is held and every sent event has been
 * answered, or once a deadline passes. release_event builds each release with the flags of the
 * modifiers still held, so the order of releases within one poll matters.
 */
#include "macos/demo_app/held_keys.h"

#include "macos/demo_app/demo_keys.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <glib.h>
#include <vector>

namespace tarrymark::demo {

namespace {

constexpr unsigned poll_interval_ms = 10;
// A key that the X server still reports down this long after the quit is taken to be stuck.
constexpr gint64 give_up_after_us = 10 * G_USEC_PER_SEC;

struct Follower {
  DemoLink& link;
  HeldKeys& held;
  std::function<void(const std::string&)> log;
  std::function<void()> done;
  Display* display;
  // Monotonic time, in microseconds, after which polling stops even with keys still held or
  // answers outstanding.
  gint64 deadline;
};

bool is_down(const char (&keymap)[32], unsigned code) {
  // The key map holds one bit per key code, low bit first within each byte; for example, code 24
  // is bit 0 of byte 3. Codes of 256 and above count as up.
  return code < 256 && (keymap[code / 8] & (1 << (code % 8))) != 0;
}

// Keys before modifiers: when Q and Command went up between two polls, Q's release still carries
// Command, as it did when the user let go of Q first.
std::vector<unsigned> released_keys(const HeldKeys& held, const char (&keymap)[32]) {
  std::vector<unsigned> keys;
  std::vector<unsigned> modifiers;
  for (const unsigned code : held) {
    if (is_down(keymap, code)) continue;
    (is_modifier_key(code) ? modifiers : keys).push_back(code);
  }
  keys.insert(keys.end(), modifiers.begin(), modifiers.end());
  return keys;
}

gboolean poll_keys(gpointer data) {
  auto* follower = static_cast<Follower*>(data);
  char keymap[32] = {};
  XQueryKeymap(follower->display, keymap);
  for (const unsigned code : released_keys(follower->held, keymap)) {
    // Erased before the release is built, so that a modifier's own flag is already gone from the
    // flags it carries.
    follower->held.erase(code);
    send_event(follower->link, release_event(code, follower->held));
  }
  const bool finished = follower->held.empty() && follower->link.awaiting_answer.empty();
  // Polling goes on until the work is finished or the deadline passes; done runs exactly once
  // either way.
  if (!finished && g_get_monotonic_time() < follower->deadline) return G_SOURCE_CONTINUE;
  if (!finished) follower->log("gave up waiting for the keys of the quit to go up");
  follower->done();
  // The Follower owns itself; it is freed here, and the source is removed along with it, so it is
  // never reached again.
  delete follower;
  return G_SOURCE_REMOVE;
}

}  // namespace

sim::KeyboardEvent release_event(unsigned hardware_keycode, const HeldKeys& still_down) {
  sim::KeyboardEvent event;
  event.keycode = virtual_key_code(hardware_keycode).value_or(0);
  // For example, releasing a letter while code 133 is still held gives Command. An unknown code
  // becomes key code 0.
  for (const unsigned code : still_down) event.flags |= modifier_mask(code).value_or(0);
  event.type = is_modifier_key(hardware_keycode) ? kCGEventFlagsChanged : kCGEventKeyUp;
  return event;
}

void release_held_keys(DemoLink& link, HeldKeys& held, std::function<void(const std::string&)> log,
                       std::function<void()> done) {
  GdkDisplay* display = gdk_display_get_default();
  // Key state can only be queried on an X display; elsewhere the quit goes ahead at once.
  if (!GDK_IS_X11_DISPLAY(display)) {
    if (!held.empty()) log("no X keyboard to follow: the keys held now go unreported");
    done();
    return;
  }
  auto* follower = new Follower{link,
                                held,
                                std::move(log),
                                std::move(done),
                                gdk_x11_display_get_xdisplay(display),
                                g_get_monotonic_time() + give_up_after_us};
  g_timeout_add(poll_interval_ms, poll_keys, follower);
}

}  // namespace tarrymark::demo
