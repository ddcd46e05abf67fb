/*
 * Keeps the simulated Accessibility grant and the prompt counter in the window server's shared
 * state, and reads or changes both only under its mutex.
 */
#include "macos/sim_window_server.h"

#include <algorithm>

namespace tarrymark::sim {

namespace {

// Pointer identity comes first; otherwise a stored SimString with the same text also matches, so a
// separately made key string still counts.
bool same_key(const void* stored, CFStringRef wanted) {
  if (stored == wanted) return true;
  const auto* header = static_cast<const SimObject*>(stored);
  if (header == nullptr || header->kind != SimKind::string) return false;
  return static_cast<const SimString*>(header)->text == wanted->text;
}

bool asks_for_prompt(CFDictionaryRef options) {
  if (options == nullptr) return false;
  return std::any_of(options->pairs.begin(), options->pairs.end(), [](const auto& pair) {
    // The value must be the kCFBooleanTrue object itself; a boolean true made any other way does
    // not count.
    return same_key(pair.first, kAXTrustedCheckOptionPrompt) && pair.second == kCFBooleanTrue;
  });
}

}  // namespace

void set_accessibility_granted(bool granted) {
  auto& server = detail::window_server();
  std::lock_guard lock(server.mutex);
  server.granted = granted;
  // Revoking ends every tap, but granting again does not bring any back; callers must create new
  // ones.
  if (!granted) detail::invalidate_all_taps(server);
}

bool accessibility_granted() {
  auto& server = detail::window_server();
  std::lock_guard lock(server.mutex);
  return server.granted;
}

int prompt_requests() {
  auto& server = detail::window_server();
  std::lock_guard lock(server.mutex);
  return server.prompt_requests;
}

}  // namespace tarrymark::sim

bool AXIsProcessTrusted() {
  return tarrymark::sim::accessibility_granted();
}

bool AXIsProcessTrustedWithOptions(CFDictionaryRef options) {
  auto& server = tarrymark::sim::detail::window_server();
  std::lock_guard lock(server.mutex);
  // The count and the answer are taken under one lock, so they agree with each other.
  if (tarrymark::sim::asks_for_prompt(options)) ++server.prompt_requests;
  return server.granted;
}
