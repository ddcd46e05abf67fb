#pragma once

// The macOS services the engine calls. On macOS these are the system frameworks; elsewhere a
// simulated layer of ours with the same names stands in for them.

#if defined(__APPLE__)
#include <ApplicationServices/ApplicationServices.h>
#else
struct SimMachPort;
using CFMachPortRef = SimMachPort*;
#endif
