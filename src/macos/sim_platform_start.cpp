#include "macos/platform_start.h"
#include "macos/sim_event_server.h"
#include "macos/sim_permission_follower.h"

namespace tarrymark {

Result<void> start_platform_services() {
  // The permission first, so that the first tap the program asks for sees the stored state.
  if (auto followed = sim::start_permission_follower(); !followed) return followed;
  return sim::start_event_server();
}

}  // namespace tarrymark
