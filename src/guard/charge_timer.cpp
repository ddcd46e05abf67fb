#include "guard/charge_timer.h"

#include "guard/overlay_events.h"
#include "guard/quit_keys.h"
#include "guard/thread_start.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace tarrymark {

namespace {

constexpr std::uint64_t indicator_linger_ms = 500;

// Sleeps the whole time, in slices: a hold time far beyond any real one must not overflow the
// clock's arithmetic into a short or negative sleep.
void sleep_ms(std::uint64_t total) {
  constexpr std::uint64_t slice = 24ull * 60 * 60 * 1000;
  while (total > 0) {
    const std::uint64_t now = std::min(total, slice);
    std::this_thread::sleep_for(std::chrono::milliseconds(now));
    total -= now;
  }
}

// The fire transition; false when the hold has ended or another one runs.
bool claim_fire(Ctx& ctx, std::uint64_t generation) {
  auto charge = ctx.charge.lock();
  if (charge->active != generation) return false;
  charge->active.reset();
  charge->fired = true;
  return true;
}

bool hold_running(Ctx& ctx) {
  return ctx.charge.lock()->active.has_value();
}

void run_timer(Ctx& ctx, std::int32_t pid, std::uint64_t generation, std::uint64_t delay_ms) {
  sleep_ms(delay_ms);
  if (!claim_fire(ctx, generation)) return;
  post_command_q(pid);
  const ShellHandle* app = ctx.app.get();
  if (app == nullptr) return;
  ignore_result(emit_to_overlay(*app, charge_fire_event));
  sleep_ms(indicator_linger_ms);
  // A hold begun meanwhile owns the indicator now.
  if (!hold_running(ctx)) set_overlay_visible(*app, false);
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
