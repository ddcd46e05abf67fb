/*
 * Defines the never-destroyed context slot and a wall-clock millisecond reading.
 */
#include "guard/ctx.h"

#include <chrono>

namespace tarrymark {

constinit ProcessSlot<std::shared_ptr<Ctx>> global_ctx;

std::uint64_t now_ms() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  // A negative count would wrap around in the unsigned cast.
  if (since_epoch.count() < 0) return 0;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());
}

}  // namespace tarrymark
