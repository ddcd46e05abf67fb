#include "guard/tap_watcher.h"

#include "guard/indicator_ops.h"
#include "guard/published_ctx.h"
#include "guard/tap_events.h"
#include "guard/wait_until.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <thread>
#include <utility>

namespace tarrymark {
namespace {

using namespace std::chrono_literals;
using testing::published;
using testing::wait_until;

using testing::hold_cancel;
using testing::hold_fire;
using testing::hold_start;
using testing::join;
using testing::Ops;

Ops indicator_only(const Ops& ops) {
  Ops indicator;
  for (const std::string& op : ops) {
    if (op.find("overlay") != std::string::npos) indicator.push_back(op);
  }
  return indicator;
}

// The watcher under test, on its own thread, cycling every 20 ms until stopped.
class TapWatcher : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::reset();
    testing::reset_published(testing::guard_settings(std::numeric_limits<std::uint64_t>::max()));
  }

  void TearDown() override {
    stop_.store(true);
    if (watcher_.joinable()) watcher_.join();
    sim::set_accessibility_granted(false);
    EXPECT_TRUE(wait_until([&] { return !ctx().tap_starting.load(); }));
    sim::reset();
  }

  void start_watching() {
    watcher_ = std::thread([this] {
      WatchOptions options;
      options.interval = 20ms;
      options.keep_going = [this] {
        ++cycles_;
        return !stop_.load();
      };
      watch_tap(ShellHandle(published().backend), published().ctx, options);
    });
  }

  bool wait_cycles(int more) {
    const int target = cycles_.load() + more;
    return wait_until([&] { return cycles_.load() >= target; });
  }

  std::size_t ax_changes() { return published().backend->emits_named("ax-changed").size(); }
  bool wait_tap(bool active, std::size_t changes) {
    return wait_until([&] { return ctx().tap_active.load() == active && ax_changes() == changes; },
                      2s);
  }
  Ctx& ctx() { return *published().ctx; }
  // Waits until the indicator's operations are exactly these.
  bool wait_indicator(const Ops& expected) {
    return published().backend->wait_for(
        [&](const Ops& ops) { return indicator_only(ops) == expected; }, 10s);
  }

  pid_t target = testing::target_apps().guarded.process.pid();
  std::atomic<int> cycles_{0};
  std::atomic<bool> stop_{false};
  std::thread watcher_;
};

TEST_F(TapWatcher, WithoutPermissionEachCycleTriesOnceAndStaysQuiet) {
  start_watching();
  ASSERT_TRUE(wait_cycles(8));
  stop_.store(true);
  watcher_.join();
  ASSERT_TRUE(wait_until([&] { return !ctx().tap_starting.load(); }));

  const sim::TapStats stats = sim::tap_stats();
  EXPECT_GE(stats.create_attempts, 2);
  EXPECT_LE(stats.create_attempts, cycles_.load());
  EXPECT_EQ(stats.created, 0);
  EXPECT_FALSE(ctx().tap_active.load());
  EXPECT_EQ(ax_changes(), 0u);
}

TEST_F(TapWatcher, FollowsThePermissionBothWays) {
  start_watching();
  ASSERT_TRUE(wait_until([] { return sim::tap_stats().create_attempts >= 1; }));
  EXPECT_EQ(ax_changes(), 0u);

  sim::set_accessibility_granted(true);
  ASSERT_TRUE(wait_tap(true, 1));
  const auto change = published().backend->emits_named("ax-changed").at(0);
  EXPECT_EQ(change.label, "main");
  EXPECT_EQ(change.payload, "null");

  // The running tap guards: a Cmd+Q typed by the user is held back, its release goes through.
  EXPECT_EQ(sim::deliver_keyboard_event(testing::cmd_q_down(target)), sim::Delivery::swallowed);
  EXPECT_EQ(sim::deliver_keyboard_event(testing::q_up(target)), sim::Delivery::passed);
  EXPECT_EQ(sim::delivered_events(target),
            (std::vector<sim::KeyboardEvent>{testing::q_up(target)}));

  const int attempts = sim::tap_stats().create_attempts;
  sim::set_accessibility_granted(false);
  ASSERT_TRUE(wait_tap(false, 2));
  // It keeps trying while the permission is missing.
  EXPECT_TRUE(wait_until([&] { return sim::tap_stats().create_attempts >= attempts + 2; }));
  EXPECT_EQ(sim::tap_stats().created, 1);

  sim::set_accessibility_granted(true);
  ASSERT_TRUE(wait_tap(true, 3));
  EXPECT_EQ(sim::tap_stats().created, 2);
}

TEST_F(TapWatcher, NeverTwoTapsAtOnce) {
  // Creating a tap takes longer than a cycle: a second thread would have every chance to start.
  sim::set_tap_create_delay(60ms);
  start_watching();
  ASSERT_TRUE(wait_cycles(5));
  sim::set_accessibility_granted(true);
  ASSERT_TRUE(wait_until([&] { return ctx().tap_active.load(); }, 2s));
  ASSERT_TRUE(wait_cycles(5));
  EXPECT_EQ(sim::tap_stats().created, 1);

  sim::set_tap_create_delay(0ms);
  for (int i = 0; i < 20; ++i) {
    sim::set_accessibility_granted(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(1 + i % 5));
    sim::set_accessibility_granted(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(3 + i % 7));
  }
  ASSERT_TRUE(wait_until([&] { return ctx().tap_active.load(); }, 2s));
  const sim::TapStats stats = sim::tap_stats();
  EXPECT_EQ(stats.max_alive, 1);
  EXPECT_EQ(stats.max_running, 1);
}

TEST_F(TapWatcher, ASwitchedOffTapIsReenabledInPlace) {
  start_watching();
  sim::set_accessibility_granted(true);
  ASSERT_TRUE(wait_tap(true, 1));
  const int created = sim::tap_stats().created;

  for (const auto kind : {sim::TapDisabledKind::timeout, sim::TapDisabledKind::user_input}) {
    ASSERT_TRUE(sim::send_tap_disabled_notice(kind));
    EXPECT_TRUE(CGEventTapIsEnabled(ctx().tap.load()));
    EXPECT_EQ(sim::deliver_keyboard_event(testing::cmd_q_down(target)), sim::Delivery::swallowed);
    EXPECT_EQ(sim::deliver_keyboard_event(testing::q_up(target)), sim::Delivery::passed);
  }
  ASSERT_TRUE(wait_cycles(3));
  EXPECT_TRUE(ctx().tap_active.load());
  EXPECT_EQ(sim::tap_stats().created, created);
  EXPECT_EQ(ax_changes(), 1u);
}

TEST_F(TapWatcher, AnOverrunningCallbackSwitchesItsTapBackOn) {
  start_watching();
  sim::set_accessibility_granted(true);
  ASSERT_TRUE(wait_tap(true, 1));
  const int created = sim::tap_stats().created;

  sim::set_tap_timeout(100ms);
  {
    // The callback waits for the hold state that this thread keeps, well past the timeout: the
    // system switches the tap off and lets the Cmd+Q through.
    auto charge = ctx().charge.lock();
    EXPECT_EQ(sim::deliver_keyboard_event(testing::cmd_q_down(target)), sim::Delivery::passed);
    EXPECT_FALSE(CGEventTapIsEnabled(ctx().tap.load()));
  }
  sim::set_tap_timeout(sim::default_tap_timeout);
  // Once free, the callback hears the notice and switches its own tap back on.
  ASSERT_TRUE(wait_until([&] { return CGEventTapIsEnabled(ctx().tap.load()); }));
  EXPECT_EQ(sim::delivered_events(target),
            (std::vector<sim::KeyboardEvent>{testing::cmd_q_down(target)}));

  // The notice ended the hold that the late call started; the next Cmd+Q is held back again.
  EXPECT_EQ(sim::deliver_keyboard_event(testing::q_up(target)), sim::Delivery::passed);
  EXPECT_EQ(sim::deliver_keyboard_event(testing::cmd_q_down(target)), sim::Delivery::swallowed);
  EXPECT_EQ(sim::deliver_keyboard_event(testing::q_up(target)), sim::Delivery::passed);
  ASSERT_TRUE(wait_cycles(3));
  EXPECT_TRUE(ctx().tap_active.load());
  EXPECT_EQ(sim::tap_stats().created, created);
  EXPECT_EQ(ax_changes(), 1u);
}

TEST_F(TapWatcher, ATapSwitchedOffMidPressEndsThePress) {
  // Far longer than the tap takes to come back on: a hold left running would surely fire.
  constexpr std::uint64_t hold_ms = 3000;
  start_watching();
  sim::set_accessibility_granted(true);
  ASSERT_TRUE(wait_tap(true, 1));
  const long references = published().ctx.use_count();

  const std::pair<const char*, std::function<void()>> switch_offs[] = {
      {"a late answer, with Q released while the tap is off",
       [&] {
         sim::set_tap_timeout(100ms);
         {
           // The callback waits for the hold state that this thread keeps: the system lets the
           // Cmd+Q through and switches the tap off, and the release goes by unseen. The late
           // call starts a hold all the same.
           auto charge = ctx().charge.lock();
           EXPECT_EQ(sim::deliver_keyboard_event(testing::cmd_q_down(target)),
                     sim::Delivery::passed);
           EXPECT_EQ(sim::deliver_keyboard_event(testing::q_up(target)), sim::Delivery::passed);
         }
         sim::set_tap_timeout(sim::default_tap_timeout);
       }},
      {"user input, with Q still down",
       [&] {
         EXPECT_EQ(sim::deliver_keyboard_event(testing::cmd_q_down(target)),
                   sim::Delivery::swallowed);
         EXPECT_TRUE(sim::send_tap_disabled_notice(sim::TapDisabledKind::user_input));
       }},
  };
  for (const auto& [name, switch_off] : switch_offs) {
    SCOPED_TRACE(name);
    ctx().settings.lock()->delay_ms = hold_ms;
    published().backend->clear_records();
    const std::size_t posted = sim::posted_events(target).size();
    switch_off();

    // The notice ends the hold: the indicator is told and hidden, the tap is back on, and the
    // hold's timer has ended without posting anything, so nothing can come after the hold time.
    ASSERT_TRUE(wait_indicator(join({hold_start, hold_cancel})));
    EXPECT_TRUE(wait_until([&] { return CGEventTapIsEnabled(ctx().tap.load()); }));
    ASSERT_TRUE(wait_until([&] { return published().ctx.use_count() == references; }, 30s));
    EXPECT_EQ(sim::posted_events(target).size(), posted);

    // Nothing of the press is left to hold back the next one, which fires.
    ctx().settings.lock()->delay_ms = 0;
    EXPECT_EQ(sim::deliver_keyboard_event(testing::cmd_q_down(target)), sim::Delivery::swallowed);
    EXPECT_TRUE(wait_indicator(join({hold_start, hold_cancel, hold_start, hold_fire})));
    EXPECT_EQ(sim::posted_events(target).size(), posted + 2);
    EXPECT_EQ(sim::deliver_keyboard_event(testing::q_up(target)), sim::Delivery::passed);
    ASSERT_TRUE(wait_until([&] { return published().ctx.use_count() == references; }, 30s));
  }
}

TEST_F(TapWatcher, AHoldEndsWithItsTap) {
  // Long enough that the tap is surely gone before the timer wakes, even on a loaded machine.
  ctx().settings.lock()->delay_ms = 3000;
  const long references = published().ctx.use_count();
  start_watching();
  sim::set_accessibility_granted(true);
  ASSERT_TRUE(wait_tap(true, 1));
  ASSERT_EQ(sim::deliver_keyboard_event(testing::cmd_q_down(target)), sim::Delivery::swallowed);
  ASSERT_TRUE(ctx().charge.lock()->active.has_value());

  // With the tap gone, the release of Q can no longer be seen.
  sim::set_accessibility_granted(false);
  ASSERT_TRUE(wait_tap(false, 2));
  EXPECT_FALSE(ctx().charge.lock()->active.has_value());
  // The tap thread and the hold's timer have ended.
  ASSERT_TRUE(wait_until([&] { return published().ctx.use_count() == references; }, 30s));
  EXPECT_TRUE(sim::posted_events(target).empty());
  EXPECT_EQ(indicator_only(published().backend->operations()),
            join({hold_start, {"emit overlay charge-cancel", "hide overlay"}}));
}

TEST_F(TapWatcher, AFireWhoseReleaseCameWithoutATapDoesNotHoldBackTheNextHold) {
  ctx().settings.lock()->delay_ms = 0;
  start_watching();
  sim::set_accessibility_granted(true);
  ASSERT_TRUE(wait_tap(true, 1));
  ASSERT_EQ(sim::deliver_keyboard_event(testing::cmd_q_down(target)), sim::Delivery::swallowed);
  ASSERT_TRUE(wait_indicator(join({hold_start, hold_fire})));
  ASSERT_TRUE(ctx().charge.lock()->fired);

  // The permission goes while Q is still down, so the tap never sees its release.
  sim::set_accessibility_granted(false);
  ASSERT_TRUE(wait_tap(false, 2));
  EXPECT_EQ(sim::deliver_keyboard_event(testing::q_up(target)), sim::Delivery::passed);

  // On the next tap the first Cmd+Q is a new hold, which fires in its turn.
  sim::set_accessibility_granted(true);
  ASSERT_TRUE(wait_tap(true, 3));
  EXPECT_EQ(sim::deliver_keyboard_event(testing::cmd_q_down(target)), sim::Delivery::swallowed);
  EXPECT_TRUE(wait_indicator(join({hold_start, hold_fire, hold_start, hold_fire})));
  EXPECT_EQ(sim::posted_events(target).size(), 4u);
  EXPECT_EQ(sim::deliver_keyboard_event(testing::q_up(target)), sim::Delivery::passed);
}

TEST_F(TapWatcher, TheLetThroughProcessIsForgottenWithItsTap) {
  const pid_t finder = testing::target_apps().finder.process.pid();
  start_watching();
  sim::set_accessibility_granted(true);
  ASSERT_TRUE(wait_tap(true, 1));
  ASSERT_EQ(sim::deliver_keyboard_event(testing::cmd_q_down(finder)), sim::Delivery::passed);
  ASSERT_EQ(ctx().charge.lock()->passthrough_pid, finder);

  sim::set_accessibility_granted(false);
  ASSERT_TRUE(wait_tap(false, 2));
  EXPECT_FALSE(ctx().charge.lock()->passthrough_pid.has_value());
}

}  // namespace
}  // namespace tarrymark
