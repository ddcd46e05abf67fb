#include "guard/tap_watcher.h"

#include "guard/event_tap_thread.h"
#include "guard/thread_start.h"

#include <thread>

namespace tarrymark {

void ax_watch_loop(ShellHandle app, std::shared_ptr<Ctx> ctx) {
  watch_tap(app, ctx, WatchOptions{});
}

void watch_tap(const ShellHandle& app, const std::shared_ptr<Ctx>& ctx,
               const WatchOptions& options) {
  bool last_seen = false;
  while (options.keep_going()) {
    // Only the cycle whose exchange finds false may start a tap thread.
    if (!ctx->tap_active.load() && !ctx->tap_starting.exchange(true)) {
      if (!start_detached(run_event_tap, ctx)) {
        // tap_starting stays claimed: no further tap is tried until the program restarts.
        report_spawn_failure();
        return;
      }
    }
    const bool active = ctx->tap_active.load();
    if (active != last_seen) {
      last_seen = active;
      ignore_result(app.emit_to(main_label, ax_changed_event, "null"));
    }
    std::this_thread::sleep_for(options.interval);
  }
}

}  // namespace tarrymark
