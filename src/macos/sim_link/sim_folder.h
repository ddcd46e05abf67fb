#pragma once

// Where the simulated system keeps what several processes share: the event socket and the
// Accessibility permission. Its own variable TARRYMARK_SIM_DIR names the folder; else it is
// "tarrymark-sim" in XDG_RUNTIME_DIR, else a per-user folder under /tmp.

#include "common/result.h"

#include <filesystem>

namespace tarrymark::sim {

std::filesystem::path sim_folder();
// Creates the folder with mode 0700 when it is missing, and refuses one that another user owns
// or that others may enter.
Result<std::filesystem::path> ensure_sim_folder();

std::filesystem::path event_socket_path();
std::filesystem::path permission_file_path();
// The one Accessibility pane holds the lock and takes later requests on the socket.
std::filesystem::path pane_lock_path();
std::filesystem::path pane_socket_path();

}  // namespace tarrymark::sim
