#pragma once

// Controls of the simulated macOS layer, for tests and tools; the program itself never calls
// them. Thread-safe: every function takes the layer's one lock. Deliveries block the calling
// thread until the tap's own thread has answered, so never deliver from a tap callback.

#include "macos/macos.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

namespace tarrymark::sim {

// One keyboard event as the simulated system sees it.
struct KeyboardEvent {
  CGEventType type = kCGEventKeyDown;
  CGKeyCode keycode = 0;
  CGEventFlags flags = 0;
  std::int64_t autorepeat = 0;
  pid_t target_pid = 0;
  std::int64_t user_data = 0;

  bool operator==(const KeyboardEvent&) const = default;
};

enum class Delivery { passed, swallowed };
enum class TapDisabledKind { timeout, user_input };

struct TapStats {
  int create_attempts = 0;  // calls of CGEventTapCreate, granted or not
  int created = 0;          // taps handed out
  int alive = 0;            // taps not yet released
  int max_alive = 0;
  int running = 0;  // run loops running with a live tap in them
  int max_running = 0;
};

inline constexpr std::chrono::milliseconds default_answer_timeout{5000};
// How long a tap's callback may take over an event before the system switches the tap off; macOS
// allows about a second.
inline constexpr std::chrono::milliseconds default_tap_timeout{1000};

// The Accessibility permission. Revoking it invalidates every tap, so their run loops return.
void set_accessibility_granted(bool granted);
bool accessibility_granted();
// How many AXIsProcessTrustedWithOptions calls asked for the prompt.
int prompt_requests();

// The user types: the event goes through every enabled tap, head first, each on its own run
// loop's thread, and what passes reaches its target process. A callback that overruns the tap
// timeout is switched off as macOS does: the event goes on as if the tap had passed it, and the
// callback receives kCGEventTapDisabledByTimeout on its own thread once it is free again.
Delivery deliver_keyboard_event(const KeyboardEvent& event);
// The system switches the head tap off and tells its callback; false when no tap runs.
bool send_tap_disabled_notice(TapDisabledKind kind,
                              std::chrono::milliseconds timeout = default_answer_timeout);

std::vector<KeyboardEvent> delivered_events(pid_t pid);
// Events handed to CGEventPostToPid for that process, in order.
std::vector<KeyboardEvent> posted_events(pid_t pid);
// Called, outside the layer's lock, with every event posted to that process from now on.
using PostSink = std::function<void(const KeyboardEvent&)>;
void set_post_sink(pid_t pid, PostSink sink);

TapStats tap_stats();
// A slow system: CGEventTapCreate takes this long before it answers.
void set_tap_create_delay(std::chrono::milliseconds delay);
void set_tap_timeout(std::chrono::milliseconds timeout);

// A new event with these values; release it with CFRelease.
CGEventRef create_event(const KeyboardEvent& event);
KeyboardEvent read_event(CGEventRef event);

// Back to a fresh system: permission withdrawn (ending any running tap), records, counters,
// delays and the tap timeout back to their defaults.
void reset();

}  // namespace tarrymark::sim
