#include "guard/charge_timer.h"

#include "guard/overlay_events.h"
#include "guard/quit_keys.h"
#include "guard/thread_start.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace tarrymark {

namespace {

constexpr std::uint64_t indicator_linger_ms = 500;

using Clock = std::chrono::steady_clock;

// Waits with Ctx.charge released until `over` holds or `ms` have passed; true when `over` holds.
// The lock is held again on return, so that the caller acts on the state it has just tested.
template <class Over>
bool wait_on_charge(Ctx& ctx, Locked<ChargeState>::Guard& charge, std::uint64_t ms, Over over) {
  // In slices: a hold time far beyond any real one must not overflow the clock's arithmetic
  // into a short or negative wait.
  constexpr std::uint64_t slice = 24ull * 60 * 60 * 1000;
  while (true) {
    const std::uint64_t part = std::min(ms, slice);
    if (charge.wait_until(ctx.charge_changed, Clock::now() + std::chrono::milliseconds(part), over))
      return true;
    ms -= part;
    if (ms == 0) return false;
  }
}

// The fire transition, once the hold time is up; false as soon as the hold has ended, so that
// the thread of a hold let go early does not sleep on.
bool fire_when_due(Ctx& ctx, std::uint64_t generation, std::uint64_t delay_ms) {
  auto charge = ctx.charge.lock();
  if (wait_on_charge(ctx, charge, delay_ms, [&] { return charge->active != generation; })) {
    return false;
  }
  charge->active.reset();
  charge->fired = true;
  return true;
}

// A hold begun within the linger owns the indicator from then on, so the wait ends with it.
bool hold_begins_within(Ctx& ctx, std::uint64_t ms) {
  auto charge = ctx.charge.lock();
  return wait_on_charge(ctx, charge, ms, [&] { return charge->active.has_value(); });
}

void run_timer(Ctx& ctx, std::int32_t pid, std::uint64_t generation, std::uint64_t delay_ms) {
  if (!fire_when_due(ctx, generation, delay_ms)) return;
  post_command_q(pid);
  const ShellHandle* app = ctx.app.get();
  if (app == nullptr) return;
  ignore_result(emit_to_overlay(*app, charge_fire_event));
  if (!hold_begins_within(ctx, indicator_linger_ms)) set_overlay_visible(*app, false);
}

}  // namespace

void charge_timer(std::shared_ptr<Ctx> ctx, std::int32_t pid, std::uint64_t generation,
                  std::uint64_t delay_ms) {
  try {
    run_timer(*ctx, pid, generation, delay_ms);
  } catch (const PoisonedLock& failure) {
    std::fprintf(stderr, "hold timer stopped: %s\n", failure.what());
  }
}

void spawn_charge_timer(std::shared_ptr<Ctx> ctx, std::int32_t pid, std::uint64_t generation,
                        std::uint64_t delay_ms) {
  if (!start_detached(charge_timer, std::move(ctx), pid, generation, delay_ms)) {
    report_spawn_failure();
    std::abort();
  }
}

}  // namespace tarrymark
