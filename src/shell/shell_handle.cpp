/*
 * Gives ShellHandle the two operations that do more than forward a call to the backend.
 */
#include "shell/shell_handle.h"

#include "shell/event_name.h"

namespace tarrymark {

std::optional<WindowRef> ShellHandle::window(std::string_view label) const {
  // An unknown label gives no reference rather than an error.
  if (!backend_->has_window(label)) return std::nullopt;
  return WindowRef(backend_, std::string(label));
}

Result<void> ShellHandle::emit_to(std::string_view label, std::string_view event,
                                  std::string payload_json) const {
  // A bad event name is returned as the error before the backend is called.
  if (auto checked = check_event_name(event); !checked) return checked;
  return backend_->emit_to(label, event, std::move(payload_json));
}

}  // namespace tarrymark
