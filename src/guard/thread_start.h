#pragma once

// Starting the engine's detached threads. A thread that cannot be started is fatal to the
// caller: to the process inside the event-tap callback, to the watcher thread in the watcher.

#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

namespace tarrymark {

inline constexpr std::string_view spawn_failure_text = "failed to spawn thread";

// Runs body(args...) on a new detached thread; false when the system cannot start one.
template <class Body, class... Args>
bool start_detached(Body&& body, Args&&... args) {
  try {
    std::thread(std::forward<Body>(body), std::forward<Args>(args)...).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

// Writes the failure text and a newline to the error output.
void report_spawn_failure();

}  // namespace tarrymark
