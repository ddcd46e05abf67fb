/*
 * Validates an event name one character at a time against a fixed set of ASCII characters.
 */
#include "shell/event_name.h"

namespace tarrymark {

// An empty name passes because the loop never runs. The first character outside the set, such as
// the space in "a b", rejects the name.
Result<void> check_event_name(std::string_view name) {
  for (char c : name) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                    c == '-' || c == '/' || c == ':' || c == '_';
    if (!ok) return Error{std::string(invalid_event_name_text)};
  }
  return {};
}

}  // namespace tarrymark
