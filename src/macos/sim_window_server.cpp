/*
 * Holds the simulated system's single WindowServer, plus the control functions that read and steer
 * it. Those functions cover the per-process records of delivered and posted events, the post
 * sinks, tap timing, statistics and a full reset. Each function holds the server mutex for all of
 * its access. CGEventPostToPid records the event under the lock, then calls the process's sink
 * after releasing it.
 */
#include "macos/sim_window_server.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <utility>

namespace tarrymark::sim {

namespace detail {

WindowServer& window_server() {
  static auto* server = new WindowServer();
  return *server;
}

void invalidate_all_taps(WindowServer& server) {
  // Marks every tap invalid and wakes every run loop, so each CFRunLoopRun re-checks its sources
  // and stops.
  for (SimMachPort* port : server.taps) port->valid = false;
  for (SimRunLoop* loop : server.loops) loop->wake.notify_all();
}

bool has_live_source(const SimRunLoop& loop) {
  // A source counts only when it has a port and that port is valid; a loop with no sources is not
  // live.
  return std::any_of(loop.sources.begin(), loop.sources.end(), [](const SimRunLoopSource* source) {
    return source->port != nullptr && source->port->valid;
  });
}

void forget_process(pid_t pid) {
  auto& server = window_server();
  std::lock_guard lock(server.mutex);
  server.delivered.erase(pid);
  server.posted.erase(pid);
  server.sinks.erase(pid);
  // Signal 0 only tests whether the pid exists. ESRCH means it is gone, while EPERM keeps the
  // entry, and a pid of 0 or less is never counted as gone.
  const auto gone = [](pid_t other) {
    return other > 0 && ::kill(other, 0) != 0 && errno == ESRCH;
  };
  std::erase_if(server.delivered, [&](const auto& entry) { return gone(entry.first); });
  // Sinks are dropped only for the given pid, never by the existence check.
  std::erase_if(server.posted, [&](const auto& entry) { return gone(entry.first); });
}

}  // namespace detail

std::vector<KeyboardEvent> delivered_events(pid_t pid) {
  auto& server = detail::window_server();
  std::lock_guard lock(server.mutex);
  const auto found = server.delivered.find(pid);
  if (found == server.delivered.end()) return {};
  // Returns a copy, so the caller can use it after the lock is dropped.
  return found->second;
}

std::vector<KeyboardEvent> posted_events(pid_t pid) {
  auto& server = detail::window_server();
  std::lock_guard lock(server.mutex);
  const auto found = server.posted.find(pid);
  if (found == server.posted.end()) return {};
  return found->second;
}

void set_post_sink(pid_t pid, PostSink sink) {
  auto& server = detail::window_server();
  std::lock_guard lock(server.mutex);
  // An empty sink removes the pid's entry.
  if (sink) {
    server.sinks[pid] = std::move(sink);
  } else {
    server.sinks.erase(pid);
  }
}

TapStats tap_stats() {
  auto& server = detail::window_server();
  std::lock_guard lock(server.mutex);
  return server.stats;
}

void set_tap_create_delay(std::chrono::milliseconds delay) {
  auto& server = detail::window_server();
  std::lock_guard lock(server.mutex);
  server.tap_create_delay = delay;
}

void set_tap_timeout(std::chrono::milliseconds timeout) {
  auto& server = detail::window_server();
  std::lock_guard lock(server.mutex);
  server.tap_timeout = timeout;
}

// Revokes the permission, ends every tap, clears the records and sinks, and restores the default
// delay and timeout.
void reset() {
  auto& server = detail::window_server();
  std::lock_guard lock(server.mutex);
  server.granted = false;
  detail::invalidate_all_taps(server);
  server.prompt_requests = 0;
  server.delivered.clear();
  server.posted.clear();
  server.sinks.clear();
  server.tap_create_delay = std::chrono::milliseconds(0);
  server.tap_timeout = default_tap_timeout;
  // Taps and run loops that still exist stay counted; they end on their own threads.
  const TapStats current = server.stats;
  server.stats = TapStats{};
  // The live counts carry over, and each maximum restarts at its current count.
  server.stats.alive = server.stats.max_alive = current.alive;
  server.stats.running = server.stats.max_running = current.running;
}

}  // namespace tarrymark::sim

void CGEventPostToPid(pid_t pid, CGEventRef event) {
  using namespace tarrymark::sim;
  if (event == nullptr) return;
  // The event's values are taken before the lock is held.
  const KeyboardEvent values = detail::event_values(*event);
  PostSink sink;
  {
    auto& server = detail::window_server();
    std::lock_guard lock(server.mutex);
    // posted[pid] creates the entry if it is missing; remember_event keeps only the latest events.
    detail::remember_event(server.posted[pid], values);
    if (const auto found = server.sinks.find(pid); found != server.sinks.end()) {
      // The sink is copied under the lock and called after it, so a sink can call back into the
      // server without deadlocking.
      sink = found->second;
    }
  }
  if (sink) sink(values);
}
