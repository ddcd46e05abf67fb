/*
 * Exercises the simulated macOS layer that the guard tests run against: event taps gated by an
 * accessibility flag, a run loop serving a tap on its own thread, keyboard delivery that consults
 * the tap, posting to processes, the trust prompt counter and proc_pidpath. TapLog and
 * logging_callback record what a tap's callback sees and can hold it at a key-down. TapThread owns
 * the thread that creates the tap, runs the run loop and then releases source and port. Every test
 * resets the sim before and after, so permission, timeout and records never carry over.
 * TapThread's destructor revokes the permission, which the revocation test shows ends the run
 * loop, so its join can complete.
 */
#include "guard/wait_until.h"
#include "macos/macos.h"
#include "macos/sim_control.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace tarrymark {
namespace {

using namespace std::chrono_literals;
using testing::wait_until;

// Event mask handed to every tap created in this file; an event whose type falls outside it never
// reaches logging_callback.
constexpr CGEventMask keyboard_mask = 0x1C00;

// What a test tap saw; its callback swallows key code 1 and passes everything else. While the
// gate is closed it stops at every key-down, as a slow callback would.
struct TapLog {
  // Guards every field below, so the tap thread and the test thread can both read and write them.
  std::mutex mutex;
  std::condition_variable gate_opened;
  // Starts open so callbacks return at once; only the timeout test closes it.
  bool gate_open = true;
  // Types in the order the callback received them, notices included.
  std::vector<CGEventType> types;
  // Thread of the most recent callback, compared with the test thread to show the callback ran
  // elsewhere.
  std::thread::id thread;

  // The flag is written under the mutex but the notify comes after the lock is dropped, so a woken
  // callback can take the mutex at once.
  void set_gate(bool open) {
    {
      std::lock_guard lock(mutex);
      gate_open = open;
    }
    gate_opened.notify_all();
  }
};

// user_info must point at a live TapLog for any event that reaches this callback; the permission
// test passes nullptr but delivers nothing to that tap.
CGEventRef logging_callback(CGEventTapProxy, CGEventType type, CGEventRef event, void* user_info) {
  auto* log = static_cast<TapLog*>(user_info);
  std::unique_lock lock(log->mutex);
  log->types.push_back(type);
  log->thread = std::this_thread::get_id();
  // The wait releases the mutex while blocked, so the test can still lock the log and call
  // set_gate; only key-downs wait, so disabled notices are recorded without stopping.
  if (type == kCGEventKeyDown) log->gate_opened.wait(lock, [&] { return log->gate_open; });
  // Returning nullptr drops the event; returning the same event lets it go on unchanged.
  return CGEventGetIntegerValueField(event, kCGKeyboardEventKeycode) == 1 ? nullptr : event;
}

// A tap on its own thread, run the way the system expects: source, run loop, release.
class TapThread {
 public:
  // The thread keeps a reference to log, so the TapLog must outlive this object; if creation fails
  // without the permission, the thread only sets finished_.
  explicit TapThread(TapLog& log) {
    thread_ = std::thread([this, &log] {
      CFMachPortRef tap =
          CGEventTapCreate(kCGSessionEventTap, kCGHeadInsertEventTap, kCGEventTapOptionDefault,
                           keyboard_mask, logging_callback, &log);
      if (tap != nullptr) {
        CFRunLoopSourceRef source = CFMachPortCreateRunLoopSource(kCFAllocatorDefault, tap, 0);
        CFRunLoopAddSource(CFRunLoopGetCurrent(), source, kCFRunLoopCommonModes);
        // Stored before CFRunLoopRun, so once wait_running sees the run loop counted as running,
        // port() is already set.
        port_.store(tap);
        // Blocks until the sim ends the run loop, which in these tests happens when the permission
        // is withdrawn.
        CFRunLoopRun();
        CFRelease(source);
        CFRelease(tap);
      }
      // Set only after both releases, so a test that sees finished() can expect the sim to count
      // no live tap.
      finished_.store(true);
    });
  }
  // Ends the tap the way the system would, by withdrawing the permission.
  ~TapThread() {
    sim::set_accessibility_granted(false);
    thread_.join();
  }

  bool wait_running() {
    // True only if the sim reports exactly one running tap before wait_until gives up.
    return wait_until([] { return sim::tap_stats().running == 1; });
  }
  CFMachPortRef port() const { return port_.load(); }
  bool finished() const { return finished_.load(); }

 private:
  std::atomic<CFMachPortRef> port_{nullptr};
  std::atomic<bool> finished_{false};
  std::thread thread_;
};

// A key-down with Command held, no autorepeat and no user data; fields go type, keycode, flags,
// autorepeat, pid, user data.
sim::KeyboardEvent key(CGKeyCode keycode, pid_t pid = 4000) {
  return sim::KeyboardEvent{kCGEventKeyDown, keycode, kCGEventFlagMaskCommand, 0, pid, 0};
}

class SimLayer : public ::testing::Test {
 protected:
  void SetUp() override { sim::reset(); }
  void TearDown() override { sim::reset(); }
};

// The failed first attempt still counts, so two attempts give create_attempts 2; alive counts taps
// not yet released and drops to 0 after CFRelease.
TEST_F(SimLayer, TapsNeedThePermission) {
  EXPECT_EQ(CGEventTapCreate(kCGSessionEventTap, kCGHeadInsertEventTap, kCGEventTapOptionDefault,
                             keyboard_mask, logging_callback, nullptr),
            nullptr);
  sim::set_accessibility_granted(true);
  CFMachPortRef tap =
      CGEventTapCreate(kCGSessionEventTap, kCGHeadInsertEventTap, kCGEventTapOptionDefault,
                       keyboard_mask, logging_callback, nullptr);
  ASSERT_NE(tap, nullptr);
  EXPECT_TRUE(CGEventTapIsEnabled(tap));
  EXPECT_EQ(sim::tap_stats().create_attempts, 2);
  EXPECT_EQ(sim::tap_stats().alive, 1);
  CFRelease(tap);
  EXPECT_EQ(sim::tap_stats().alive, 0);
}

TEST_F(SimLayer, RunLoopWithoutALiveTapReturnsAtOnce) {
  // Runs on the test thread with no tap alive; it returning and max_running staying 0 show the
  // loop never counted itself as running.
  CFRunLoopRun();
  EXPECT_EQ(sim::tap_stats().max_running, 0);
}

TEST_F(SimLayer, CallbackRunsOnTheTapThreadAndDecides) {
  sim::set_accessibility_granted(true);
  TapLog log;
  TapThread tap(log);
  ASSERT_TRUE(tap.wait_running());

  // The result depends on the callback's answer, so delivery waits for the tap thread; by the time
  // it returns, the log holds the key-down.
  EXPECT_EQ(sim::deliver_keyboard_event(key(1)), sim::Delivery::swallowed);
  EXPECT_EQ(sim::deliver_keyboard_event(key(2)), sim::Delivery::passed);
  // Only key 2 reached pid 4000, since the swallowed key 1 is not recorded as delivered.
  EXPECT_EQ(sim::delivered_events(4000), (std::vector<sim::KeyboardEvent>{key(2)}));
  {
    std::lock_guard lock(log.mutex);
    EXPECT_EQ(log.types, (std::vector<CGEventType>{kCGEventKeyDown, kCGEventKeyDown}));
    EXPECT_NE(log.thread, std::this_thread::get_id());
  }
  // Not among the events of interest: it never reaches the callback.
  EXPECT_EQ(sim::deliver_keyboard_event({1, 1, 0, 0, 4000, 0}), sim::Delivery::passed);
  std::lock_guard lock(log.mutex);
  EXPECT_EQ(log.types.size(), 2u);
}

TEST_F(SimLayer, WithoutATapEventsGoStraightToTheirTarget) {
  // With no tap, the event is recorded only under its own target pid 4001.
  EXPECT_EQ(sim::deliver_keyboard_event(key(1, 4001)), sim::Delivery::passed);
  EXPECT_EQ(sim::delivered_events(4001).size(), 1u);
  EXPECT_TRUE(sim::delivered_events(4000).empty());
}

TEST_F(SimLayer, RevokingThePermissionEndsTheRunLoop) {
  sim::set_accessibility_granted(true);
  TapLog log;
  TapThread tap(log);
  ASSERT_TRUE(tap.wait_running());
  EXPECT_FALSE(tap.finished());
  // Revocation alone ends the thread's run loop; afterwards the sim counts no running or live tap,
  // and key 1 passes because no tap decides.
  sim::set_accessibility_granted(false);
  EXPECT_TRUE(wait_until([&] { return tap.finished(); }));
  EXPECT_EQ(sim::tap_stats().running, 0);
  EXPECT_EQ(sim::tap_stats().alive, 0);
  EXPECT_EQ(sim::deliver_keyboard_event(key(1)), sim::Delivery::passed);
}

TEST_F(SimLayer, SwitchedOffTapHearsWhyAndIsSkippedUntilEnabled) {
  sim::set_accessibility_granted(true);
  TapLog log;
  TapThread tap(log);
  ASSERT_TRUE(tap.wait_running());

  // Each notice kind paired with the event type its callback must receive.
  const std::pair<sim::TapDisabledKind, CGEventType> kinds[] = {
      {sim::TapDisabledKind::timeout, kCGEventTapDisabledByTimeout},
      {sim::TapDisabledKind::user_input, kCGEventTapDisabledByUserInput}};
  for (const auto& [kind, type] : kinds) {
    // Returns true while a tap exists; the notice both switches the tap off and is delivered to
    // its callback.
    ASSERT_TRUE(sim::send_tap_disabled_notice(kind));
    EXPECT_FALSE(CGEventTapIsEnabled(tap.port()));
    {
      std::lock_guard lock(log.mutex);
      ASSERT_FALSE(log.types.empty());
      EXPECT_EQ(log.types.back(), type);
    }
    // Key 1 would be swallowed if the callback were asked, so passing shows a disabled tap is
    // skipped.
    EXPECT_EQ(sim::deliver_keyboard_event(key(1)), sim::Delivery::passed);
    // After re-enabling, the same key is swallowed again, and the loop repeats this for the second
    // kind.
    CGEventTapEnable(tap.port(), true);
    EXPECT_EQ(sim::deliver_keyboard_event(key(1)), sim::Delivery::swallowed);
  }
  sim::set_accessibility_granted(false);
  EXPECT_TRUE(wait_until([&] { return tap.finished(); }));
  // Once the tap thread has finished there is no tap to notify, so the call returns false.
  EXPECT_FALSE(sim::send_tap_disabled_notice(sim::TapDisabledKind::timeout));
}

TEST_F(SimLayer, OverrunningCallbackIsSwitchedOffAndTheEventGoesOn) {
  sim::set_accessibility_granted(true);
  // A short timeout keeps the test quick; it is restored before the later waits.
  sim::set_tap_timeout(100ms);
  TapLog log;
  TapThread tap(log);
  ASSERT_TRUE(tap.wait_running());

  // The callback would swallow key 1, but it answers too late: the event reaches its target.
  log.set_gate(false);
  // The callback is stuck at the closed gate, so after 100 ms the sim passes key 1 on and switches
  // the tap off.
  EXPECT_EQ(sim::deliver_keyboard_event(key(1)), sim::Delivery::passed);
  EXPECT_FALSE(CGEventTapIsEnabled(tap.port()));
  // Switched off, the tap is not asked again while its callback is still busy.
  EXPECT_EQ(sim::deliver_keyboard_event(key(1)), sim::Delivery::passed);
  // Opening the gate lets the stuck callback return its late answer and then take the timeout
  // notice.
  log.set_gate(true);
  sim::set_tap_timeout(sim::default_tap_timeout);

  // Once free, the callback hears why, on the tap's thread.
  EXPECT_TRUE(wait_until([&] {
    std::lock_guard lock(log.mutex);
    // Two entries: the first key-down and the timeout notice; the second key 1 never reached the
    // callback.
    return log.types.size() == 2;
  }));
  {
    std::lock_guard lock(log.mutex);
    EXPECT_EQ(log.types, (std::vector<CGEventType>{kCGEventKeyDown, kCGEventTapDisabledByTimeout}));
    EXPECT_NE(log.thread, std::this_thread::get_id());
  }
  // Both key 1 events reached pid 4000, despite the callback wanting to swallow the first.
  EXPECT_EQ(sim::delivered_events(4000), (std::vector<sim::KeyboardEvent>{key(1), key(1)}));
  // This callback leaves its tap off; the tap decides again once it is switched on.
  EXPECT_FALSE(CGEventTapIsEnabled(tap.port()));
  CGEventTapEnable(tap.port(), true);
  EXPECT_EQ(sim::deliver_keyboard_event(key(1)), sim::Delivery::swallowed);
}

// prompt_requests counts only calls whose options set the prompt key to true, whether or not trust
// is granted: asking before the grant makes 1, the false and null options add nothing,
// AXIsProcessTrusted adds nothing, asking after the grant makes 2.
TEST_F(SimLayer, PromptIsCountedOnlyWhenAskedFor) {
  const void* keys[] = {kAXTrustedCheckOptionPrompt};
  const void* yes[] = {kCFBooleanTrue};
  const void* no[] = {kCFBooleanFalse};
  CFDictionaryRef asking =
      CFDictionaryCreate(kCFAllocatorDefault, keys, yes, 1, &kCFTypeDictionaryKeyCallBacks,
                         &kCFTypeDictionaryValueCallBacks);
  CFDictionaryRef quiet =
      CFDictionaryCreate(kCFAllocatorDefault, keys, no, 1, &kCFTypeDictionaryKeyCallBacks,
                         &kCFTypeDictionaryValueCallBacks);
  EXPECT_FALSE(AXIsProcessTrustedWithOptions(asking));
  EXPECT_FALSE(AXIsProcessTrustedWithOptions(quiet));
  EXPECT_FALSE(AXIsProcessTrustedWithOptions(nullptr));
  EXPECT_EQ(sim::prompt_requests(), 1);
  sim::set_accessibility_granted(true);
  EXPECT_TRUE(AXIsProcessTrusted());
  EXPECT_TRUE(AXIsProcessTrustedWithOptions(asking));
  EXPECT_EQ(sim::prompt_requests(), 2);
  CFRelease(asking);
  CFRelease(quiet);
}

TEST_F(SimLayer, PostedEventsAreRecordedAndHandedToTheSink) {
  std::vector<sim::KeyboardEvent> forwarded;
  // The sink for pid 4002 is called with each event posted to that pid.
  sim::set_post_sink(4002, [&](const sim::KeyboardEvent& event) { forwarded.push_back(event); });
  CGEventRef event = CGEventCreateKeyboardEvent(nullptr, 12, false);
  CGEventSetFlags(event, kCGEventFlagMaskCommand);
  CGEventSetIntegerValueField(event, kCGEventSourceUserData, 77);
  CGEventPostToPid(4002, event);
  CFRelease(event);
  // A key-up because it was created with keyDown false; the pid field stays 0 and user data 77 is
  // carried through.
  const sim::KeyboardEvent expected{kCGEventKeyUp, 12, kCGEventFlagMaskCommand, 0, 0, 77};
  EXPECT_EQ(sim::posted_events(4002), (std::vector<sim::KeyboardEvent>{expected}));
  EXPECT_EQ(forwarded, (std::vector<sim::KeyboardEvent>{expected}));
  // Posts are recorded per pid, so pid 4003 has none.
  EXPECT_TRUE(sim::posted_events(4003).empty());
  // A tap is not in the way of a post to a process.
  EXPECT_TRUE(sim::delivered_events(4002).empty());
}

TEST_F(SimLayer, RecordsKeepOnlyTheLatestEventsOfAProcess) {
  // A program that runs all day must not grow with every keystroke.
  for (std::int64_t i = 0; i < 1500; ++i) {
    CGEventRef event = CGEventCreateKeyboardEvent(nullptr, 12, true);
    CGEventSetIntegerValueField(event, kCGEventSourceUserData, i);
    CGEventPostToPid(4004, event);
    CFRelease(event);
  }
  const auto kept = sim::posted_events(4004);
  ASSERT_EQ(kept.size(), 1024u);
  // Only the latest 1024 are kept, so the oldest left has user data 1500 - 1024 = 476 and the
  // newest 1499.
  EXPECT_EQ(kept.front().user_data, 1500 - 1024);
  EXPECT_EQ(kept.back().user_data, 1499);
}

TEST_F(SimLayer, ProcPidPathReadsTheRunningExecutable) {
  char buffer[4096] = {};
  // Returns the path length; the string is built from that length, not from a terminator.
  const int length = proc_pidpath(::getpid(), buffer, sizeof buffer);
  ASSERT_GT(length, 0);
  // The sim answers from /proc/self/exe, so the result must match that link's target.
  EXPECT_EQ(std::string(buffer, length), std::filesystem::read_symlink("/proc/self/exe").string());
  // Pid 0, a negative pid and a very large pid all give zero or less.
  EXPECT_LE(proc_pidpath(0, buffer, sizeof buffer), 0);
  EXPECT_LE(proc_pidpath(-5, buffer, sizeof buffer), 0);
  EXPECT_LE(proc_pidpath(0x7FFFFFF0, buffer, sizeof buffer), 0);
}

}  // namespace
}  // namespace tarrymark
