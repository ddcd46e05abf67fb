#include "macos/sim_permission_follower.h"

#include "macos/sim_control.h"
#include "macos/sim_link/sim_folder.h"
#include "macos/sim_link/sim_permission_file.h"

#include <system_error>
#include <thread>

namespace tarrymark::sim {

namespace {

[[noreturn]] void follow(bool applied) {
  for (;;) {
    std::this_thread::sleep_for(permission_poll_interval);
    const bool stored = read_permission_file();
    if (stored == applied) continue;
    set_accessibility_granted(stored);
    applied = stored;
  }
}

}  // namespace

Result<void> start_permission_follower() {
  if (auto folder = ensure_sim_folder(); !folder) return folder.error();
  const bool stored = read_permission_file();
  set_accessibility_granted(stored);
  try {
    std::thread(follow, stored).detach();
  } catch (const std::system_error& error) {
    return Error{std::string("cannot start the permission follower: ") + error.what()};
  }
  return {};
}

}  // namespace tarrymark::sim
