#include "macos/sim_window_server.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <thread>

namespace tarrymark::sim {

namespace {

using detail::WindowServer;

bool runs_in_a_loop(const SimMachPort& port) {
  return port.source != nullptr && port.source->loop != nullptr && port.source->loop->running;
}

bool wants(const SimMachPort& port, CGEventType type) {
  return type < 64 && (port.mask & (CGEventMask{1} << type)) != 0;
}

// The head-most tap that should see this event and has not seen it yet. Requires the mutex.
SimMachPort* next_tap(WindowServer& server, CGEventType type,
                      const std::vector<SimMachPort*>& asked) {
  for (SimMachPort* port : server.taps) {
    if (std::find(asked.begin(), asked.end(), port) != asked.end()) continue;
    if (port->valid && port->enabled && wants(*port, type) && runs_in_a_loop(*port)) return port;
  }
  return nullptr;
}

// Queues the question on the tap's run loop and waits for the answer. Requires the mutex, which
// the wait releases. False when no answer came in time.
bool ask(WindowServer& server, std::unique_lock<std::mutex>& lock,
         const std::shared_ptr<SimTapRequest>& request, std::chrono::milliseconds timeout) {
  SimRunLoop* loop = request->port->source->loop;
  loop->queue.push_back(request);
  loop->wake.notify_all();
  return server.answered.wait_for(lock, timeout, [&] { return request->done; });
}

// What macOS does to a tap whose callback overran: it is switched off, and the next thing its
// callback hears, on its own thread once the slow call has returned, is why. Nobody waits for
// that answer. Requires the mutex; the run loop still runs, as its thread is inside the callback
// or has yet to take the request.
void switch_off_slow_tap(const std::shared_ptr<SimTapRequest>& late) {
  SimMachPort& port = *late->port;
  SimRunLoop& loop = *port.source->loop;
  port.enabled = false;
  // A question the callback has not started on is taken back: its event has gone on.
  std::erase(loop.queue, late);
  auto notice = std::make_unique<SimEvent>();
  notice->type = kCGEventTapDisabledByTimeout;
  loop.queue.push_front(
      std::make_shared<SimTapRequest>(&port, kCGEventTapDisabledByTimeout, std::move(notice)));
  loop.wake.notify_all();
}

}  // namespace

Delivery deliver_keyboard_event(const KeyboardEvent& values) {
  std::unique_ptr<SimEvent> event(create_event(values));
  auto& server = detail::window_server();
  std::unique_lock lock(server.mutex);
  std::vector<SimMachPort*> asked;
  while (SimMachPort* port = next_tap(server, values.type, asked)) {
    asked.push_back(port);
    // The slow callback may still be using the event it was given, so the event that goes on
    // without it is a copy taken before.
    const SimEvent before = *event;
    auto request = std::make_shared<SimTapRequest>(port, values.type, std::move(event));
    if (!ask(server, lock, request, server.tap_timeout)) {
      switch_off_slow_tap(request);
      event = std::make_unique<SimEvent>(before);
      continue;
    }
    if (request->answer == nullptr) return Delivery::swallowed;
    // A tap may hand back another event in place of the one it was given.
    if (request->answer != request->event.get()) {
      request->event->type = request->answer->type;
      request->event->flags = request->answer->flags;
      request->event->fields = request->answer->fields;
    }
    event = std::move(request->event);
  }
  detail::remember_event(server.delivered[values.target_pid], detail::event_values(*event));
  return Delivery::passed;
}

bool send_tap_disabled_notice(TapDisabledKind kind, std::chrono::milliseconds timeout) {
  auto& server = detail::window_server();
  std::unique_lock lock(server.mutex);
  const auto head = std::find_if(server.taps.begin(), server.taps.end(), [](SimMachPort* port) {
    return port->valid && runs_in_a_loop(*port);
  });
  if (head == server.taps.end()) return false;
  SimMachPort* port = *head;
  port->enabled = false;
  const CGEventType type = kind == TapDisabledKind::timeout ? kCGEventTapDisabledByTimeout
                                                            : kCGEventTapDisabledByUserInput;
  auto notice = std::make_unique<SimEvent>();
  notice->type = type;
  auto request = std::make_shared<SimTapRequest>(port, type, std::move(notice));
  return ask(server, lock, request, timeout);
}

namespace detail {

void release_tap(SimMachPort* port) {
  auto& server = window_server();
  {
    std::lock_guard lock(server.mutex);
    server.taps.erase(std::remove(server.taps.begin(), server.taps.end(), port), server.taps.end());
    if (port->source != nullptr) port->source->port = nullptr;
    --server.stats.alive;
  }
  delete port;
}

}  // namespace detail

}  // namespace tarrymark::sim

CFMachPortRef CGEventTapCreate(CGEventTapLocation location, CGEventTapPlacement placement,
                               CGEventTapOptions options, CGEventMask events_of_interest,
                               CGEventTapCallBack callback, void* user_info) {
  (void)location;
  (void)options;
  auto& server = tarrymark::sim::detail::window_server();
  std::unique_lock lock(server.mutex);
  ++server.stats.create_attempts;
  if (server.tap_create_delay.count() > 0) {
    const auto delay = server.tap_create_delay;
    lock.unlock();
    std::this_thread::sleep_for(delay);
    lock.lock();
  }
  if (!server.granted || callback == nullptr) return nullptr;
  auto* port = new SimMachPort();
  port->callback = callback;
  port->user_info = user_info;
  port->mask = events_of_interest;
  if (placement == kCGHeadInsertEventTap) {
    server.taps.insert(server.taps.begin(), port);
  } else {
    server.taps.push_back(port);
  }
  ++server.stats.created;
  server.stats.max_alive = std::max(server.stats.max_alive, ++server.stats.alive);
  return port;
}

void CGEventTapEnable(CFMachPortRef tap, bool enable) {
  if (tap == nullptr) return;
  auto& server = tarrymark::sim::detail::window_server();
  std::lock_guard lock(server.mutex);
  tap->enabled = enable;
}

bool CGEventTapIsEnabled(CFMachPortRef tap) {
  if (tap == nullptr) return false;
  auto& server = tarrymark::sim::detail::window_server();
  std::lock_guard lock(server.mutex);
  return tap->valid && tap->enabled;
}
