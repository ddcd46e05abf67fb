#pragma once

// The state that the guard and the shell share. Threads: the main thread (setup, menu, commands),
// the tap watcher, the tap thread (the event-tap callback) and one timer thread per hold.
// `settings` and `charge` are separate locks, never held together and never across an event
// emission, a window operation or a thread start. A hold's timer waits on `charge_changed` with
// `charge` released. The remaining fields are atomics or once-set.

#include "common/locked.h"
#include "common/once_slot.h"
#include "macos/macos.h"
#include "settings/settings.h"
#include "shell/shell_handle.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

namespace tarrymark {

struct ChargeState {
  std::optional<std::uint64_t> active;          // generation of the running hold
  std::optional<std::int32_t> passthrough_pid;  // process whose Cmd+Q was last let through
  std::uint64_t next_generation = 0;            // last number handed out; the first hold is 1
  bool fired = false;                           // the current press of Q has fired

  // Numbers a new hold and makes it the running one.
  std::uint64_t start_hold() {
    active = ++next_generation;
    return *active;
  }
};

struct Ctx {
  Ctx(std::string settings_path, Settings settings)
      : settings_path(std::move(settings_path)), settings(std::move(settings)) {}

  const std::string settings_path;
  Locked<Settings> settings;
  OnceSlot<ShellHandle> app;
  std::atomic<std::uint64_t> paused_until_ms{0};
  Locked<ChargeState> charge;
  // Notified, with `charge` released, whenever a hold starts or ends: a timer whose hold has
  // ended, and a fire's wait before it hides the indicator, end at once instead of sleeping on.
  std::condition_variable charge_changed;
  std::atomic<CFMachPortRef> tap{nullptr};
  std::atomic<bool> tap_active{false};
  std::atomic<bool> tap_starting{false};
};

// Filled once by setup; the event-tap callback and `ax_status` reach the context through it.
// Never destroyed, so the context outlives every thread, also while the process exits.
extern ProcessSlot<std::shared_ptr<Ctx>> global_ctx;
static_assert(std::is_trivially_destructible_v<ProcessSlot<std::shared_ptr<Ctx>>>);

// Written into the source user-data field of the Command-Q events the guard posts itself.
inline constexpr std::uint32_t own_event_marker = 0x54524D4B;

// Wall-clock milliseconds since 1970; 0 while the clock stands before 1970.
std::uint64_t now_ms();

}  // namespace tarrymark
