#pragma once

// The simulated Accessibility permission as the system keeps it: one small file in the layer's
// folder, "granted" or "denied". A missing or unreadable file means not granted.

#include "common/result.h"

namespace tarrymark::sim {

bool read_permission_file();
// Replaces the file through a temporary one, so that a reader never sees half a state.
Result<void> write_permission_file(bool granted);

}  // namespace tarrymark::sim
