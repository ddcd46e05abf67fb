#include "guard/event_tap_thread.h"

#include "guard/tap_callback.h"

namespace tarrymark {

namespace {

// Runs the tap until the system invalidates it; false when it could not be set up.
bool run_tap(Ctx& ctx) {
  CFMachPortRef tap =
      CGEventTapCreate(kCGSessionEventTap, kCGHeadInsertEventTap, kCGEventTapOptionDefault,
                       keyboard_events_mask, on_tap_event, nullptr);
  if (tap == nullptr) return false;
  CFRunLoopSourceRef source = CFMachPortCreateRunLoopSource(kCFAllocatorDefault, tap, 0);
  if (source == nullptr) {
    CFRelease(tap);
    return false;
  }
  CFRunLoopAddSource(CFRunLoopGetCurrent(), source, kCFRunLoopCommonModes);
  CGEventTapEnable(tap, true);
  // Store the tap before tap_active: a reader that sees true must find it.
  ctx.tap.store(tap);
  ctx.tap_active.store(true);
  CFRunLoopRun();
  CFRelease(source);
  CFRelease(tap);
  return true;
}

}  // namespace

void run_event_tap(std::shared_ptr<Ctx> ctx) {
  // A press cannot outlive its tap: the release of Q that would end it can no longer be seen,
  // and a mark left behind would hold back the first Cmd+Q on the next tap.
  if (run_tap(*ctx)) end_press(*ctx);
  // tap_active goes false before tap_starting: a watcher that claims the start finds no tap.
  ctx->tap_active.store(false);
  ctx->tap_starting.store(false);
}

}  // namespace tarrymark
