/*
 * Simulates the run-loop calls of the simulated system. Each thread gets one run loop, registered
 * with the shared window server for as long as the thread lives. A source links a mach port to a
 * loop. CFRunLoopRun takes the tap requests queued on its loop, calls the port's callback with the
 * server mutex released, then stores the answer and wakes whoever waits on `answered`. The loop
 * keeps running while any of its sources has a valid port. When it stops, requests still queued
 * are answered with their own event.
 */
#include "macos/sim_window_server.h"

#include <algorithm>
#include <memory>

namespace tarrymark::sim::detail {

namespace {

// Each thread's run loop, made on first use and forgotten by the server when the thread ends.
struct ThreadRunLoop {
  // Registering under the mutex puts this loop in server.loops, so invalidate_all_taps can wake
  // it.
  ThreadRunLoop() {
    auto& server = window_server();
    std::lock_guard lock(server.mutex);
    server.loops.push_back(&loop);
  }
  ~ThreadRunLoop() {
    auto& server = window_server();
    std::lock_guard lock(server.mutex);
    server.loops.erase(std::remove(server.loops.begin(), server.loops.end(), &loop),
                       server.loops.end());
    // Clears each source's back-pointer, so a later release_source does not reach into this
    // destroyed loop.
    for (SimRunLoopSource* source : loop.sources) source->loop = nullptr;
  }
  SimRunLoop loop;
};

SimRunLoop& current_loop() {
  // thread_local: built on the first call in each thread and destroyed when that thread exits.
  thread_local ThreadRunLoop current;
  return current.loop;
}

// Answers what is still queued once the loop has stopped: with its tap gone the system lets
// the event through. Requires the mutex.
void pass_queued(WindowServer& server, SimRunLoop& loop) {
  for (const auto& request : loop.queue) {
    // The answer is the request's own unchanged event, so the event passes through.
    request->answer = request->event.get();
    request->done = true;
  }
  loop.queue.clear();
  server.answered.notify_all();
}

}  // namespace

void release_source(SimRunLoopSource* source) {
  auto& server = window_server();
  {
    std::lock_guard lock(server.mutex);
    if (source->loop != nullptr) {
      auto& sources = source->loop->sources;
      sources.erase(std::remove(sources.begin(), sources.end(), source), sources.end());
    }
    // Only clears the port's link while it still names this source, since a newer source may have
    // replaced it.
    if (source->port != nullptr && source->port->source == source) source->port->source = nullptr;
  }
  delete source;
}

}  // namespace tarrymark::sim::detail

CFRunLoopSourceRef CFMachPortCreateRunLoopSource(CFAllocatorRef allocator, CFMachPortRef port,
                                                 CFIndex order) {
  (void)allocator;
  (void)order;
  if (port == nullptr) return nullptr;
  auto& server = tarrymark::sim::detail::window_server();
  std::lock_guard lock(server.mutex);
  // The allocator and order are ignored; each call makes a new source, and the port keeps only the
  // newest one.
  auto* source = new SimRunLoopSource();
  source->port = port;
  port->source = source;
  return source;
}

CFRunLoopRef CFRunLoopGetCurrent() {
  return &tarrymark::sim::detail::current_loop();
}

void CFRunLoopAddSource(CFRunLoopRef loop, CFRunLoopSourceRef source, CFRunLoopMode mode) {
  (void)mode;
  if (loop == nullptr || source == nullptr) return;
  auto& server = tarrymark::sim::detail::window_server();
  std::lock_guard lock(server.mutex);
  // Adding the same source to the same loop twice is a no-op; the mode is ignored.
  if (source->loop == loop) return;
  source->loop = loop;
  loop->sources.push_back(source);
}

void CFRunLoopRun() {
  using namespace tarrymark::sim::detail;
  SimRunLoop& loop = current_loop();
  auto& server = window_server();
  std::unique_lock lock(server.mutex);
  // With no live source the call returns at once and is not counted in running.
  if (!has_live_source(loop)) return;
  loop.running = true;
  server.stats.max_running = std::max(server.stats.max_running, ++server.stats.running);
  while (has_live_source(loop)) {
    if (loop.queue.empty()) {
      // Wakes for a new request or from invalidate_all_taps; either way the loop re-checks
      // has_live_source.
      loop.wake.wait(lock);
      continue;
    }
    const auto request = loop.queue.front();
    loop.queue.pop_front();
    // The callback and user_info are read while the lock is still held, before it is released.
    const CGEventTapCallBack callback = request->port->callback;
    void* const user_info = request->port->user_info;
    // Released so the callback can call into the simulated system, which takes this same mutex.
    lock.unlock();
    CGEventRef answer = callback(nullptr, request->type, request->event.get(), user_info);
    lock.lock();
    request->answer = answer;
    request->done = true;
    server.answered.notify_all();
  }
  loop.running = false;
  --server.stats.running;
  // Requests queued after the last source died are let through rather than left waiting.
  pass_queued(server, loop);
}
