#include "guard/tap_callback.h"

#include "guard/charge_timer.h"
#include "guard/ctx.h"
#include "guard/overlay_events.h"
#include "guard/quit_keys.h"
#include "guard/target_app.h"

#include <memory>
#include <string>
#include <vector>

namespace tarrymark {

namespace {

constexpr CGEventFlags modifier_mask = kCGEventFlagMaskShift | kCGEventFlagMaskControl |
                                       kCGEventFlagMaskAlternate | kCGEventFlagMaskCommand;

// What a Cmd+Q key-down needs of the settings, copied so that the lock is not kept.
struct GuardSnapshot {
  bool enabled = true;
  bool show_overlay = true;
  std::uint64_t delay_ms = 0;
  std::vector<std::string> excluded_ids;
};

GuardSnapshot take_snapshot(Ctx& ctx) {
  auto settings = ctx.settings.lock();
  GuardSnapshot snapshot{settings->enabled, settings->show_overlay, settings->delay_ms, {}};
  snapshot.excluded_ids.reserve(settings->excluded.size());
  for (const ExcludedApp& app : settings->excluded) snapshot.excluded_ids.push_back(app.bundle_id);
  return snapshot;
}

bool carries_own_marker(CGEventRef event) {
  return CGEventGetIntegerValueField(event, kCGEventSourceUserData) == own_event_marker;
}

bool is_q_key(CGEventRef event) {
  return CGEventGetIntegerValueField(event, kCGKeyboardEventKeycode) == q_key_code;
}

void cancel_indicator(const Ctx& ctx) {
  const ShellHandle* app = ctx.app.get();
  if (app == nullptr) return;
  ignore_result(emit_to_overlay(*app, charge_cancel_event));
  set_overlay_visible(*app, false);
}

void announce_hold(const Ctx& ctx, std::string name, const GuardSnapshot& snapshot) {
  const ShellHandle* app = ctx.app.get();
  if (app == nullptr) return;
  ignore_result(emit_charge_start(*app, ChargeStartPayload{std::move(name), snapshot.delay_ms}));
  if (snapshot.show_overlay) set_overlay_visible(*app, true);
}

// A key-down of Cmd+Q: let it through, swallow it, or start a hold.
[[gnu::noinline]] CGEventRef on_cmd_q_down(const std::shared_ptr<Ctx>& ctx, CGEventRef event) {
  const GuardSnapshot snapshot = take_snapshot(*ctx);
  if (!snapshot.enabled) return event;
  if (now_ms() < ctx->paused_until_ms.load()) return event;

  const auto pid =
      static_cast<std::int32_t>(CGEventGetIntegerValueField(event, kCGEventTargetUnixProcessID));
  const bool repeat = CGEventGetIntegerValueField(event, kCGKeyboardEventAutorepeat) != 0;
  std::uint64_t generation = 0;
  std::string name;
  {
    auto charge = ctx->charge.lock();
    if (repeat) return charge->passthrough_pid == pid ? event : nullptr;
    ExcludedApp target = identify_app(pid);
    if (is_exempt_app(target.bundle_id) || is_excluded(snapshot.excluded_ids, target.bundle_id)) {
      charge->passthrough_pid = pid;
      return event;
    }
    if (charge->fired || charge->active) return nullptr;
    generation = charge->start_hold();
    name = std::move(target.name);
  }
  // A fire still waiting to hide the indicator leaves it to this hold.
  ctx->charge_changed.notify_all();
  announce_hold(*ctx, std::move(name), snapshot);
  // The timer runs even without a shell: the quit is still posted.
  spawn_charge_timer(ctx, pid, generation, snapshot.delay_ms);
  return nullptr;
}

// The Q key went up: the hold and the marks of this press end.
[[gnu::noinline]] CGEventRef on_q_up(Ctx& ctx, CGEventRef event) {
  end_press(ctx);
  return event;
}

// Command went up: only a running hold ends.
[[gnu::noinline]] CGEventRef on_command_up(Ctx& ctx, CGEventRef event) {
  end_running_hold(ctx);
  return event;
}

// While the tap was off, keystrokes went by unseen, perhaps the release of Q: a hold left running
// would fire after the user let go, and its mark would hold back the next press.
[[gnu::noinline]] CGEventRef on_tap_disabled(Ctx& ctx, CGEventRef event) {
  end_press(ctx);
  if (CFMachPortRef tap = ctx.tap.load()) CGEventTapEnable(tap, true);
  return event;
}

}  // namespace

namespace {

// Under one hold of the lock, so that a timer that fires meanwhile cannot leave its mark behind.
void end_hold(Ctx& ctx, bool with_press_marks) {
  bool was_holding = false;
  {
    auto charge = ctx.charge.lock();
    if (with_press_marks) {
      charge->fired = false;
      charge->passthrough_pid.reset();
    }
    was_holding = charge->active.has_value();
    charge->active.reset();
  }
  if (!was_holding) return;
  // Its timer ends now rather than at the hold time.
  ctx.charge_changed.notify_all();
  cancel_indicator(ctx);
}

}  // namespace

void end_press(Ctx& ctx) {
  end_hold(ctx, true);
}

void end_running_hold(Ctx& ctx) {
  end_hold(ctx, false);
}

// Every keystroke of the user waits for this function, so whatever is not Cmd+Q leaves after
// the marker, key-code or flags test, with no lock taken; the rest is out of line.
CGEventRef on_tap_event(CGEventTapProxy proxy, CGEventType type, CGEventRef event,
                        void* user_data) noexcept {
  (void)proxy;
  (void)user_data;
  const std::shared_ptr<Ctx>* published = global_ctx.get();
  if (published == nullptr) return event;
  switch (type) {
    case kCGEventKeyDown:
      if (carries_own_marker(event) || !is_q_key(event)) return event;
      if ((CGEventGetFlags(event) & modifier_mask) != kCGEventFlagMaskCommand) return event;
      return on_cmd_q_down(*published, event);
    case kCGEventKeyUp:
      if (carries_own_marker(event) || !is_q_key(event)) return event;
      return on_q_up(**published, event);
    case kCGEventFlagsChanged:
      if ((CGEventGetFlags(event) & kCGEventFlagMaskCommand) != 0) return event;
      return on_command_up(**published, event);
    case kCGEventTapDisabledByTimeout:
    case kCGEventTapDisabledByUserInput:
      return on_tap_disabled(**published, event);
    default:
      return event;
  }
}

}  // namespace tarrymark
