#pragma once

// The tap watcher: one thread for the life of the process. It starts a tap thread whenever none
// runs and tells the settings page through `ax-changed` when the tap's running state flips. It
// takes no lock; it reads tap_active and claims tap_starting by exchange.

#include "guard/ctx.h"
#include "shell/shell_handle.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string_view>

namespace tarrymark {

inline constexpr std::string_view main_label = "main";
inline constexpr std::string_view ax_changed_event = "ax-changed";

struct WatchOptions {
  std::chrono::nanoseconds interval =
      std::chrono::seconds(1) + std::chrono::nanoseconds(200'000'000);
  // Asked before every cycle; the program's watcher never stops.
  std::function<bool()> keep_going = [] { return true; };
};

// The program's watcher; it returns only when no tap thread can be started.
void ax_watch_loop(ShellHandle app, std::shared_ptr<Ctx> ctx);

void watch_tap(const ShellHandle& app, const std::shared_ptr<Ctx>& ctx,
               const WatchOptions& options);

}  // namespace tarrymark
