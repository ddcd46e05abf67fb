/*
 * Defines the simulated Core Foundation constants and the two CF functions that the rest of the
 * layer builds on. Every object starts with a SimObject header whose kind tells CFRelease how to
 * free it. Constant strings and booleans are static objects and are never freed. Taps and run-loop
 * sources go back to the window server rather than being deleted here, because the server tracks
 * them.
 */
#include "macos/sim_window_server.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Constant objects: CFRelease returns at once for their kinds, so releasing them is harmless.
constexpr SimString common_modes("kCFRunLoopCommonModes");
constexpr SimString default_mode("kCFRunLoopDefaultMode");
constexpr SimString prompt_option("AXTrustedCheckOptionPrompt");
constexpr SimBoolean true_value(true);
constexpr SimBoolean false_value(false);

}  // namespace

const CFAllocatorRef kCFAllocatorDefault = nullptr;
const CFBooleanRef kCFBooleanTrue = &true_value;
const CFBooleanRef kCFBooleanFalse = &false_value;
const CFRunLoopMode kCFRunLoopCommonModes = &common_modes;
const CFRunLoopMode kCFRunLoopDefaultMode = &default_mode;
const CFStringRef kAXTrustedCheckOptionPrompt = &prompt_option;
const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks{0};
const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks{0};

void CFRelease(CFTypeRef object) {
  if (object == nullptr) {
    // The system crashes here too; a silent return would hide the caller's fault.
    std::fputs("CFRelease called with NULL\n", stderr);
    std::abort();
  }
  const auto* header = static_cast<const SimObject*>(object);
  auto* mutable_header = const_cast<SimObject*>(header);
  // Each kind that owns heap memory is freed only through the branch for its own kind.
  switch (header->kind) {
    case SimKind::string:
    case SimKind::boolean:
      return;
    case SimKind::event:
      delete static_cast<SimEvent*>(mutable_header);
      return;
    case SimKind::dictionary:
      delete static_cast<SimDictionary*>(mutable_header);
      return;
    case SimKind::mach_port:
      tarrymark::sim::detail::release_tap(static_cast<SimMachPort*>(mutable_header));
      return;
    case SimKind::run_loop_source:
      tarrymark::sim::detail::release_source(static_cast<SimRunLoopSource*>(mutable_header));
      return;
  }
}

CFDictionaryRef CFDictionaryCreate(CFAllocatorRef allocator, const void** keys, const void** values,
                                   CFIndex count, const CFDictionaryKeyCallBacks* key_callbacks,
                                   const CFDictionaryValueCallBacks* value_callbacks) {
  (void)allocator;
  (void)key_callbacks;
  (void)value_callbacks;
  // A count of 0 with null arrays is accepted and gives an empty dictionary.
  if (count < 0 || (count > 0 && (keys == nullptr || values == nullptr))) return nullptr;
  auto* dictionary = new SimDictionary();
  for (CFIndex i = 0; i < count; ++i) dictionary->pairs.emplace_back(keys[i], values[i]);
  return dictionary;
}
