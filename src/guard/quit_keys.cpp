#include "guard/quit_keys.h"

#include "guard/ctx.h"

namespace tarrymark {

void post_command_q(std::int32_t pid) {
  for (const bool key_down : {true, false}) {
    CGEventRef event = CGEventCreateKeyboardEvent(nullptr, q_key_code, key_down);
    // An event the system cannot make is skipped; the other one still goes.
    if (event == nullptr) continue;
    CGEventSetFlags(event, kCGEventFlagMaskCommand);
    CGEventSetIntegerValueField(event, kCGEventSourceUserData, own_event_marker);
    CGEventPostToPid(pid, event);
    CFRelease(event);
  }
}

}  // namespace tarrymark
