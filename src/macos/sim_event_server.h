#pragma once

// The simulated event system reachable from other processes: a Unix-domain socket in the layer's
// folder (mode 0600), speaking the wire format of sim_link/sim_wire.h. Its one thread accepts
// clients (max_connections_per_process per process and max_connections_total in all at most, so
// that crowding clients leave the program its reserved_descriptors), reads their events and
// delivers each through the taps, blocking until the taps have answered; posted events reach a
// client from whichever thread posts them. The client table is guarded by the server's own lock,
// which is never held while the layer's lock is taken.

#include "common/result.h"

namespace tarrymark::sim {

// Starts the server once per process; later calls report the first call's outcome. Fails when
// another process already serves the folder's socket.
Result<void> start_event_server();

}  // namespace tarrymark::sim
