/*
 * Keeps the demo's connection to the simulated event system on the GLib main loop. A periodic
 * timer retries the connection, a file-descriptor watch reads reply lines, and a queue pairs each
 * answer with the oldest event still unanswered. An answer reports its queued event as passed or
 * held back, while a line that decodes as a posted event is reported at once. On any read or send
 * error the link drops its client and pending events, and the timer reconnects.
 */
#include "macos/demo_app/demo_link.h"

#include "macos/sim_link/sim_wire.h"

#include <glib-unix.h>
#include <glib.h>

namespace tarrymark::demo {

namespace {

constexpr unsigned reconnect_interval_ms = 200;

void drop(DemoLink& link, const std::string& why) {
  if (link.watch != 0) g_source_remove(link.watch);
  link.watch = 0;
  link.client.reset();
  // Unanswered events are forgotten, since a new connection will never answer them.
  link.awaiting_answer.clear();
  link.on_status("Not connected: " + why);
}

void handle_line(DemoLink& link, const std::string& line) {
  // An answer with nothing queued, and any line that decodes as neither form, is ignored.
  if (const auto answer = sim::decode_answer(line); answer && !link.awaiting_answer.empty()) {
    const sim::KeyboardEvent event = link.awaiting_answer.front();
    link.awaiting_answer.pop_front();
    link.on_event(event, *answer == sim::Delivery::passed ? Arrival::passed : Arrival::held_back);
  } else if (const auto posted = sim::decode_posted(line)) {
    link.on_event(*posted, Arrival::posted);
  }
}

gboolean on_readable(gint, GIOCondition, gpointer data) {
  auto& link = *static_cast<DemoLink*>(data);
  auto lines = link.client->read_lines();
  if (!lines) {
    // Cleared before drop so that drop does not remove the source a second time.
    link.watch = 0;  // returning false removes the source
    drop(link, lines.error().message);
    return G_SOURCE_REMOVE;
  }
  for (const auto& line : lines.value()) handle_line(link, line);
  return G_SOURCE_CONTINUE;
}

gboolean try_connect(gpointer data) {
  auto& link = *static_cast<DemoLink*>(data);
  // The timer stays scheduled while connected, so it can reconnect after a drop.
  if (link.client) return G_SOURCE_CONTINUE;
  auto client = sim::EventClient::connect();
  if (!client) return G_SOURCE_CONTINUE;
  link.client.emplace(std::move(client).value());
  link.watch = g_unix_fd_add(link.client->fd(), static_cast<GIOCondition>(G_IO_IN | G_IO_HUP),
                             on_readable, &link);
  link.on_status("Connected to the simulated event system");
  return G_SOURCE_CONTINUE;
}

}  // namespace

void start_link(DemoLink& link) {
  link.on_status("Not connected: waiting for the simulated event system");
  try_connect(&link);
  g_timeout_add(reconnect_interval_ms, try_connect, &link);
}

void send_event(DemoLink& link, const sim::KeyboardEvent& event) {
  if (!link.client) {
    link.on_event(event, Arrival::passed);
    return;
  }
  // Queued before sending, so that the answer, which comes in send order, pairs with this event; a
  // failed send drops the link and the queue with it.
  link.awaiting_answer.push_back(event);
  if (auto sent = link.client->send_line(sim::encode_event(event)); !sent) {
    drop(link, sent.error().message);
  }
}

}  // namespace tarrymark::demo
