/*
 * Builds the start event's JSON and sends the hold indicator's events and window requests through
 * the shell handle, each aimed at the window labelled overlay. Event results go back to the
 * caller, while window call results are dropped.
 */
#include "guard/overlay_events.h"

#include "settings/settings.h"

namespace tarrymark {

std::string charge_start_payload_json(const ChargeStartPayload& payload) {
  std::string json;
  CompactObject object(json);
  append_json_string(object.key("name"), payload.name);
  write_delay_ms_field(object, payload.delay_ms);
  object.close();
  return json;
}

Result<void> emit_charge_start(const ShellHandle& app, ChargeStartPayload payload) {
  return app.emit_to(overlay_label, charge_start_event, charge_start_payload_json(payload));
}

Result<void> emit_to_overlay(const ShellHandle& app, std::string_view event) {
  // The payload is JSON text, so this is the JSON null, not a string.
  return app.emit_to(overlay_label, event, "null");
}

void set_overlay_visible(const ShellHandle& app, bool visible) {
  const auto window = app.window(overlay_label);
  if (!window) return;
  if (visible) {
    // No focus request: the indicator must never take the keyboard from the application.
    ignore_result(window->center());
    ignore_result(window->show());
  } else {
    ignore_result(window->hide());
  }
}

}  // namespace tarrymark
