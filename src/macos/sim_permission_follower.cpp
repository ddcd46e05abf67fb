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
    // A file that cannot be read now has not changed the permission: the last state stands.
    const auto stored = read_permission_file();
    if (!stored || stored.value() == applied) continue;
    set_accessibility_granted(stored.value());
    applied = stored.value();
  }
}

}  // namespace

Result<void> start_permission_follower() {
  if (auto folder = ensure_sim_folder(); !folder) return folder.error();
  // Before the first read nothing is known, and an unreadable file grants nothing.
  const auto stored = read_permission_file();
  const bool granted = stored && stored.value();
  set_accessibility_granted(granted);
  try {
    std::thread(follow, granted).detach();
  } catch (const std::system_error& error) {
    return Error{std::string("cannot start the permission follower: ") + error.what()};
  }
  return {};
}

}  // namespace tarrymark::sim
