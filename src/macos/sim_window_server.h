#pragma once

// The simulated system's shared state: the permission, the taps, the run loops and what reached
// each process. Internal to src/macos/sim_*.cpp. Everything in WindowServer is guarded by its
// mutex; tap callbacks and post sinks are always called with it released.

#include "macos/sim_control.h"
#include "macos/sim_objects.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

namespace tarrymark::sim::detail {

struct WindowServer {
  std::mutex mutex;
  std::condition_variable answered;  // a tap request was answered
  bool granted = false;
  int prompt_requests = 0;
  std::vector<SimMachPort*> taps;  // head first
  std::vector<SimRunLoop*> loops;  // one per thread that asked for its run loop
  std::map<pid_t, std::vector<KeyboardEvent>> delivered;
  std::map<pid_t, std::vector<KeyboardEvent>> posted;
  std::map<pid_t, PostSink> sinks;
  TapStats stats;
  std::chrono::milliseconds tap_create_delay{0};
  std::chrono::milliseconds tap_timeout = default_tap_timeout;
};

// Keeps the latest events of a process: a program that runs all day must not grow with every
// keystroke.
inline constexpr std::size_t kept_events_per_process = 1024;
inline void remember_event(std::vector<KeyboardEvent>& events, const KeyboardEvent& event) {
  if (events.size() >= kept_events_per_process) events.erase(events.begin());
  events.push_back(event);
}

// Never destroyed: detached threads may still use it while the process exits.
WindowServer& window_server();

// Drops the records and the sink of a process that has left the event system, and the records
// of every process that no longer exists: a layer that runs all day must not keep them for ever.
void forget_process(pid_t pid);

// The following require the server's mutex.
void invalidate_all_taps(WindowServer& server);
// A live source keeps CFRunLoopRun going.
bool has_live_source(const SimRunLoop& loop);

// Called by CFRelease.
void release_tap(SimMachPort* port);
void release_source(SimRunLoopSource* source);

KeyboardEvent event_values(const SimEvent& event);

}  // namespace tarrymark::sim::detail
