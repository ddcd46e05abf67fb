#pragma once

// Makes the permission file the source of truth of this process: reads it now, then a thread of
// its own polls it and grants or revokes through the layer's control (which takes the layer's
// lock). Started once, by the program's entry; unit tests use the control API instead.

#include "common/result.h"

#include <chrono>

namespace tarrymark::sim {

inline constexpr std::chrono::milliseconds permission_poll_interval{100};

Result<void> start_permission_follower();

}  // namespace tarrymark::sim
