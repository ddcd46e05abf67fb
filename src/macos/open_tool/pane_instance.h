#pragma once

// System Settings has one window: the first request for the Accessibility pane opens it, and a
// later one, from any process of the same simulated system, brings that window to the front. The
// pane that runs holds a lock in the layer's folder and takes later requests on a socket there.
// Used by the pane's main thread only.

#include "common/result.h"

#include <optional>

namespace tarrymark::sim {

struct PaneInstance {
  int lock_fd = -1;
  int listen_fd = -1;
};

// The instance when this process is to show the pane; none when the running pane has been asked
// to come forward instead.
Result<std::optional<PaneInstance>> claim_pane();
// Takes one waiting request off the socket; false when there was none.
bool take_pane_request(const PaneInstance& instance);
// Removes the socket, then gives up the lock.
void release_pane(PaneInstance& instance);

}  // namespace tarrymark::sim
