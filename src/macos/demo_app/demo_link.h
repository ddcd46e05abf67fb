#pragma once

// The demo application's connection to the simulated event system, served on the GTK main loop:
// every call and every callback happens on the main thread. It reconnects by itself when the
// system goes away, and answers arrive in the order the events were sent.

#include "macos/sim_control.h"
#include "macos/sim_link/sim_client.h"

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tarrymark::demo {

enum class Arrival { passed, held_back, posted };

struct DemoLink {
  using Receiver = std::function<void(const sim::KeyboardEvent&, Arrival)>;
  using StatusSink = std::function<void(const std::string&)>;

  Receiver on_event;
  StatusSink on_status;
  std::optional<sim::EventClient> client;
  unsigned watch = 0;
  std::deque<sim::KeyboardEvent> awaiting_answer;
};

// Starts trying to connect, and again every fraction of a second while there is no connection.
void start_link(DemoLink& link);
// Without a connection no system stands between the keyboard and the application: the event
// arrives at once.
void send_event(DemoLink& link, const sim::KeyboardEvent& event);

}  // namespace tarrymark::demo
