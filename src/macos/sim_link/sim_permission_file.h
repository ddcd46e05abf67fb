#pragma once

// The simulated Accessibility permission as the system keeps it: one small file in the layer's
// folder, "granted" or "denied". A missing file, or anything but "granted" in it, means not
// granted. A file that may be there but cannot be read now (the process out of descriptors, say)
// tells nothing about the permission: that read is an error.

#include "common/result.h"

namespace tarrymark::sim {

Result<bool> read_permission_file();
// Replaces the file through a temporary one, so that a reader never sees half a state.
Result<void> write_permission_file(bool granted);

}  // namespace tarrymark::sim
