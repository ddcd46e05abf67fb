#pragma once

// One detached timer thread per hold. It takes only Ctx.charge, never across a post or an event,
// and releases it while it waits on Ctx.charge_changed; the thread ends as soon as its hold has
// ended. A poisoned Ctx.charge ends that thread alone, with a message on the error output.

#include "guard/ctx.h"

#include <cstdint>
#include <memory>

namespace tarrymark {

// Starts charge_timer on a new detached thread and returns at once. Called by the event-tap
// callback: a thread that cannot be started ends the process.
void spawn_charge_timer(std::shared_ptr<Ctx> ctx, std::int32_t pid, std::uint64_t generation,
                        std::uint64_t delay_ms);

// Waits out the hold time; if the hold is still the running one, fires it and posts Command-Q
// to the target process.
void charge_timer(std::shared_ptr<Ctx> ctx, std::int32_t pid, std::uint64_t generation,
                  std::uint64_t delay_ms);

}  // namespace tarrymark
