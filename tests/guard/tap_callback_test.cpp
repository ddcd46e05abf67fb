/*
 * Checks the guard's Cmd+Q hold logic in on_tap_event, mostly by calling it through
 * send_to_callback and once through a running tap. Each test checks which events are swallowed or
 * passed, how ChargeState changes (active hold, passthrough pid, fired mark, generation counter)
 * and which operations reach the indicator backend. The published context is reset with a hold
 * delay of endless_delay, so no hold fires on its own. DecisionTable resets again for each row,
 * runs its prepare on the Ctx, sends its steps in order and then compares the final charge state
 * and the full list of recorded operations.
 */
#include "guard/tap_callback.h"

#include "guard/ctx.h"
#include "guard/event_tap_thread.h"
#include "guard/indicator_ops.h"
#include "guard/plist_shapes.h"
#include "guard/published_ctx.h"
#include "guard/tap_events.h"
#include "guard/wait_until.h"
#include "support/temp_home.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <thread>
#include <unistd.h>

namespace tarrymark {
namespace {

using testing::cmd_q_down;
using testing::cmd_q_repeat;
using testing::flags_changed;
using testing::hold_cancel;
using testing::hold_start;
using testing::join;
using testing::Ops;
using testing::Outcome;
using testing::published;
using testing::q_up;
using testing::send_to_callback;

// Holds in this table never fire.
constexpr std::uint64_t endless_delay = std::numeric_limits<std::uint64_t>::max();

constexpr CGEventFlags cmd = kCGEventFlagMaskCommand;
constexpr Outcome pass = Outcome::passed;
constexpr Outcome swallow = Outcome::swallowed;

// One event and the outcome send_to_callback must report for it.
struct Step {
  sim::KeyboardEvent event;
  Outcome expected;
};

// Expected ChargeState after all steps; holds_started is checked against how far next_generation
// moved.
struct HoldAfter {
  bool active = false;
  std::optional<std::int32_t> passthrough_pid;
  bool fired = false;
  std::uint64_t holds_started = 0;
};

// operations is the backend's whole expected operation list for the row, not just a suffix.
struct DecisionCase {
  std::string name;
  std::function<void(Ctx&)> prepare;
  std::vector<Step> steps;
  HoldAfter after;
  Ops operations;
};

void no_preparation(Ctx&) {}

class TapCallback : public ::testing::Test {
 protected:
  // Each test starts from fresh published state with holds that never fire.
  void SetUp() override { testing::reset_published(testing::guard_settings(endless_delay)); }

  pid_t guarded = testing::target_apps().guarded.process.pid();
  pid_t finder = testing::target_apps().finder.process.pid();
  pid_t excluded = testing::target_apps().excluded.process.pid();
  pid_t own_app = testing::target_apps().own_app.process.pid();
};

TEST_F(TapCallback, DecisionTable) {
  // A passthrough pid set in advance, to show which events clear it and which leave it.
  static constexpr std::int32_t earlier_pid = 4242;
  // Wraps a change so the prepare applies it while holding the settings lock; with_charge does the
  // same for the charge state.
  const auto with_settings = [](std::function<void(Settings&)> change) {
    return [change](Ctx& ctx) { change(*ctx.settings.lock()); };
  };
  const auto with_charge = [](std::function<void(ChargeState&)> change) {
    return [change](Ctx& ctx) { change(*ctx.charge.lock()); };
  };
  const auto running_hold = with_charge([](ChargeState& charge) { charge.start_hold(); });
  const auto fired = with_charge([](ChargeState& charge) { charge.fired = true; });
  sim::KeyboardEvent marked_down = cmd_q_down(guarded);
  // Events carrying own_event_marker in user data must pass untouched and leave the charge state
  // alone.
  marked_down.user_data = own_event_marker;
  sim::KeyboardEvent marked_up = q_up(guarded);
  marked_up.user_data = own_event_marker;
  sim::KeyboardEvent marked_command_up = flags_changed(0);
  // A Command release carrying the marker, used to show flag changes are handled despite it.
  marked_command_up.user_data = own_event_marker;

  const DecisionCase cases[] = {
      {"Cmd+Q in a guarded app starts a hold",
       no_preparation,
       {{cmd_q_down(guarded), swallow}},
       {true, {}, false, 1},
       hold_start},
      {"Caps Lock does not matter",
       no_preparation,
       {{cmd_q_down(guarded, cmd | kCGEventFlagMaskAlphaShift), swallow}},
       {true, {}, false, 1},
       hold_start},
      {"Fn does not matter",
       no_preparation,
       {{cmd_q_down(guarded, cmd | kCGEventFlagMaskSecondaryFn), swallow}},
       {true, {}, false, 1},
       hold_start},
      {"Cmd+Shift+Q, Cmd+Option+Q, Ctrl+Cmd+Q and Q alone are untouched",
       no_preparation,
       {{cmd_q_down(guarded, cmd | kCGEventFlagMaskShift), pass},
        {cmd_q_down(guarded, cmd | kCGEventFlagMaskAlternate), pass},
        {cmd_q_down(guarded, cmd | kCGEventFlagMaskControl), pass},
        {cmd_q_down(guarded, 0), pass}},
       {},
       {}},
      {"Command with another key position is untouched",
       no_preparation,
       {{{kCGEventKeyDown, 13, cmd, 0, guarded, 0}, pass}},
       {},
       {}},
      {"other event types pass", no_preparation, {{{1, 12, cmd, 0, guarded, 0}, pass}}, {}, {}},
      {"own marker passes whatever it carries, and changes nothing",
       running_hold,
       {{marked_down, pass}, {marked_up, pass}},
       {true, {}, false, 0},
       {}},
      {"guard off passes Cmd+Q; the Q key-up is still handled",
       [&](Ctx& ctx) {
         // With the guard off, Cmd+Q passes, but the final Q key-up still clears the fired mark
         // set here.
         ctx.settings.lock()->enabled = false;
         ctx.charge.lock()->fired = true;
       },
       {{cmd_q_down(guarded), pass}, {cmd_q_repeat(guarded), pass}, {q_up(guarded), pass}},
       {false, {}, false, 0},
       {}},
      {"paused passes Cmd+Q",
       [](Ctx& ctx) { ctx.paused_until_ms.store(now_ms() + 60000); },
       {{cmd_q_down(guarded), pass}},
       {},
       {}},
      {"a pause that has ended guards again",
       [](Ctx& ctx) { ctx.paused_until_ms.store(now_ms() - 1000); },
       {{cmd_q_down(guarded), swallow}},
       {true, {}, false, 1},
       hold_start},
      {"an exempt app and its key repeats pass",
       no_preparation,
       {{cmd_q_down(finder), pass}, {cmd_q_repeat(finder), pass}, {cmd_q_repeat(finder), pass}},
       {false, finder, false, 0},
       {}},
      {"an excluded app and its key repeats pass",
       no_preparation,
       {{cmd_q_down(excluded), pass}, {cmd_q_repeat(excluded), pass}},
       {false, excluded, false, 0},
       {}},
      {"a Cmd+Q aimed at this program passes",
       no_preparation,
       {{cmd_q_down(own_app), pass}},
       {false, own_app, false, 0},
       {}},
      {"an empty excluded identifier lets apps without a bundle through",
       with_settings([](Settings& s) {
         // The test binary is the target here; the empty-identifier entry lets it through and
         // records it as passthrough.
         s.excluded = {ExcludedApp{"", "No bundle"}};
       }),
       {{cmd_q_down(::getpid()), pass}},
       {false, ::getpid(), false, 0},
       {}},
      {"a repeat aimed elsewhere than the let-through process is swallowed",
       no_preparation,
       {{cmd_q_down(finder), pass}, {cmd_q_repeat(guarded), swallow}},
       {false, finder, false, 0},
       {}},
      {"releasing Q forgets the let-through process",
       no_preparation,
       {{cmd_q_down(finder), pass}, {q_up(finder), pass}, {cmd_q_repeat(finder), swallow}},
       {false, {}, false, 0},
       {}},
      {"an exempt app passes even after a fire",
       fired,
       {{cmd_q_down(finder), pass}, {cmd_q_repeat(finder), pass}},
       {false, finder, true, 0},
       {}},
      {"an exempt app passes even while a hold runs",
       running_hold,
       {{cmd_q_down(finder), pass}},
       {true, finder, false, 0},
       {}},
      {"key repeats of a guarded press are swallowed",
       no_preparation,
       {{cmd_q_down(guarded), swallow},
        {cmd_q_repeat(guarded), swallow},
        {cmd_q_repeat(guarded), swallow}},
       {true, {}, false, 1},
       hold_start},
      {"a second press during a hold is swallowed without a new hold",
       no_preparation,
       {{cmd_q_down(guarded), swallow}, {cmd_q_down(guarded), swallow}},
       {true, {}, false, 1},
       hold_start},
      {"releasing Q early cancels",
       no_preparation,
       {{cmd_q_down(guarded), swallow}, {q_up(guarded), pass}},
       {false, {}, false, 1},
       join({hold_start, hold_cancel})},
      {"a key-up of another key during a hold keeps it",
       no_preparation,
       {{cmd_q_down(guarded), swallow}, {{kCGEventKeyUp, 13, cmd, 0, guarded, 0}, pass}},
       {true, {}, false, 1},
       hold_start},
      {"a Q key-up without Command cancels too",
       no_preparation,
       {{cmd_q_down(guarded), swallow}, {q_up(guarded, 0), pass}},
       {false, {}, false, 1},
       join({hold_start, hold_cancel})},
      {"releasing Command first cancels and leaves passthrough alone",
       with_charge([](ChargeState& charge) { charge.passthrough_pid = earlier_pid; }),
       {{cmd_q_down(guarded), swallow}, {flags_changed(0), pass}},
       {false, earlier_pid, false, 1},
       join({hold_start, hold_cancel})},
      {"the Q key-up after Command was released sends nothing more",
       no_preparation,
       {{cmd_q_down(guarded), swallow}, {flags_changed(0), pass}, {q_up(guarded, 0), pass}},
       {false, {}, false, 1},
       join({hold_start, hold_cancel})},
      {"the marker is not read on flags changes: releasing Command still cancels",
       no_preparation,
       {{cmd_q_down(guarded), swallow}, {marked_command_up, pass}},
       {false, {}, false, 1},
       join({hold_start, hold_cancel})},
      {"releasing Command keeps the fired mark",
       fired,
       {{flags_changed(0), pass}},
       {false, {}, true, 0},
       {}},
      {"a flags change with Command still down keeps the hold",
       no_preparation,
       {{cmd_q_down(guarded), swallow}, {flags_changed(cmd | kCGEventFlagMaskShift), pass}},
       {true, {}, false, 1},
       hold_start},
      {"a tap-off notice of either kind ends the press as a release does",
       with_charge([](ChargeState& charge) { charge.passthrough_pid = earlier_pid; }),
       {{cmd_q_down(guarded), swallow},
        {{kCGEventTapDisabledByTimeout, 0, 0, 0, 0, 0}, pass},
        {cmd_q_down(guarded), swallow},
        {{kCGEventTapDisabledByUserInput, 0, 0, 0, 0, 0}, pass}},
       {false, {}, false, 2},
       join({hold_start, hold_cancel, hold_start, hold_cancel})},
      {"a tap-off notice clears the fired mark",
       fired,
       {{{kCGEventTapDisabledByUserInput, 0, 0, 0, 0, 0}, pass}, {cmd_q_down(guarded), swallow}},
       {true, {}, false, 1},
       hold_start},
      {"a release with no hold sends nothing and clears the marks",
       with_charge([](ChargeState& charge) {
         // Both marks are set so a lone Q key-up can be seen to clear them without sending
         // anything.
         charge.fired = true;
         charge.passthrough_pid = earlier_pid;
       }),
       {{q_up(guarded), pass}},
       {false, {}, false, 0},
       {}},
      {"after a fire Cmd+Q is swallowed until Q is released",
       fired,
       {{cmd_q_down(guarded), swallow}, {q_up(guarded), pass}, {cmd_q_down(guarded), swallow}},
       {true, {}, false, 1},
       hold_start},
      {"without the indicator setting the window is never shown, but still hidden",
       with_settings([](Settings& s) { s.show_overlay = false; }),
       {{cmd_q_down(guarded), swallow}, {q_up(guarded), pass}},
       {false, {}, false, 1},
       {"emit overlay charge-start", "emit overlay charge-cancel", "hide overlay"}},
  };

  Ctx& ctx = *published().ctx;
  for (const DecisionCase& c : cases) {
    SCOPED_TRACE(c.name);
    testing::reset_published(testing::guard_settings(endless_delay));
    c.prepare(ctx);
    // Read after prepare because running_hold starts a hold itself; the own-marker row therefore
    // expects 0 new holds, not 1.
    const std::uint64_t generation_before = ctx.charge.lock()->next_generation;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      // The step index tells which event in a row went wrong.
      EXPECT_EQ(send_to_callback(c.steps[i].event), c.steps[i].expected) << "step " << i;
    }
    // Copied under the lock, so the comparisons below do not hold it.
    const ChargeState after = *ctx.charge.lock();
    EXPECT_EQ(after.active.has_value(), c.after.active);
    EXPECT_EQ(after.passthrough_pid, c.after.passthrough_pid);
    EXPECT_EQ(after.fired, c.after.fired);
    // For example, the tap-off row presses twice and expects the counter to move by 2.
    EXPECT_EQ(after.next_generation - generation_before, c.after.holds_started);
    EXPECT_EQ(published().backend->operations(), c.operations);
  }
}

TEST_F(TapCallback, HoldStartTellsTheIndicatorWhoAndHowLong) {
  // A guarded app is named by its fixture name; the test process is named by its executable's file
  // name.
  const std::pair<pid_t, std::string> targets[] = {
      {guarded, "Guarded"},
      {::getpid(), std::filesystem::read_symlink("/proc/self/exe").filename().string()},
  };
  for (const auto& [pid, name] : targets) {
    testing::reset_published(testing::guard_settings(endless_delay));
    ASSERT_EQ(send_to_callback(cmd_q_down(pid)), swallow);
    const auto starts = published().backend->emits_named("charge-start");
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].label, "overlay");
    // delay_ms prints endless_delay, the largest uint64, as 18446744073709551615.
    EXPECT_EQ(starts[0].payload, R"({"name":")" + name + R"(","delay_ms":18446744073709551615})");
  }
}

// However large or hostile its Info.plist, an application is held or let through as one with an
// ordinary file would be, well within the second after which the system gives up on a tap and
// lets the key through.
TEST_F(TapCallback, LargeAndHostileInfoPlistsThroughARunningTap) {
  testing::TempDir dir;
  std::vector<std::unique_ptr<testing::RunningApp>> hostile;
  // Each hostile plist gets its own running app in the temporary directory.
  for (const auto& [name, bytes] : testing::hostile_info_plists()) {
    hostile.push_back(std::make_unique<testing::RunningApp>(dir.path(), name, std::nullopt));
    testing::write_file(hostile.back()->bundle + "/Contents/Info.plist", bytes);
  }
  testing::RunningApp large(dir.path(), "Large Editor", std::nullopt);
  // A plist with 1450 document types, made for the app excluded below.
  testing::write_file(large.bundle + "/Contents/Info.plist", testing::document_types_xml(1450));
  Settings settings = testing::guard_settings(endless_delay);
  settings.excluded.push_back(ExcludedApp{"com.example.large-editor", "Large Editor"});
  testing::reset_published(settings);

  sim::reset();
  sim::set_accessibility_granted(true);
  // Runs the real tap loop on its own thread, with a copy of the published context handle.
  std::thread tap([ctx = published().ctx] { run_event_tap(ctx); });
  ASSERT_TRUE(testing::wait_until([&] { return published().ctx->tap_active.load(); }));

  for (const auto& app : hostile) {
    const pid_t pid = app->process.pid();
    // Deliveries go through the sim's tap timeout, so an overrunning callback would turn this
    // swallow into a pass.
    EXPECT_EQ(sim::deliver_keyboard_event(cmd_q_down(pid)), sim::Delivery::swallowed);
    const auto starts = published().backend->emits_named("charge-start");
    ASSERT_FALSE(starts.empty());
    // The indicator must name each hostile app by its bundle's file name without extension.
    const std::string name = std::filesystem::path(app->bundle).stem().string();
    EXPECT_EQ(starts.back().payload,
              R"({"name":")" + name + R"(","delay_ms":18446744073709551615})");
    // Releasing Q ends the hold before the next app is tried.
    EXPECT_EQ(sim::deliver_keyboard_event(q_up(pid)), sim::Delivery::passed);
  }
  EXPECT_EQ(published().backend->emits_named("charge-start").size(), hostile.size());
  // The large app's excluded entry lets its Cmd+Q through, and no new charge-start appears.
  EXPECT_EQ(sim::deliver_keyboard_event(cmd_q_down(large.process.pid())), sim::Delivery::passed);
  EXPECT_EQ(published().backend->emits_named("charge-start").size(), hostile.size());

  // The join relies on the reset ending the tap's run loop so run_event_tap returns.
  sim::reset();
  tap.join();
}

TEST_F(TapCallback, HoldsAreNumberedInOrder) {
  const std::uint64_t before = published().ctx->charge.lock()->next_generation;
  for (int i = 1; i <= 3; ++i) {
    ASSERT_EQ(send_to_callback(cmd_q_down(guarded)), swallow);
    // The active hold carries its generation, so the i-th hold of this loop is before + i.
    EXPECT_EQ(published().ctx->charge.lock()->active, before + i);
    ASSERT_EQ(send_to_callback(q_up(guarded)), pass);
  }
}

TEST_F(TapCallback, TapDisabledNoticesReenableTheTap) {
  sim::reset();
  sim::set_accessibility_granted(true);
  CFMachPortRef tap = CGEventTapCreate(kCGSessionEventTap, kCGHeadInsertEventTap,
                                       kCGEventTapOptionDefault, 0x1C00, on_tap_event, nullptr);
  ASSERT_NE(tap, nullptr);
  for (const CGEventType notice : {kCGEventTapDisabledByTimeout, kCGEventTapDisabledByUserInput}) {
    // With no port stored, a notice still passes without anything to re-enable.
    published().ctx->tap.store(nullptr);
    EXPECT_EQ(send_to_callback({notice, 0, 0, 0, 0, 0}), pass);

    published().ctx->tap.store(tap);
    // Switched off by hand so that the notice has something to turn back on.
    CGEventTapEnable(tap, false);
    EXPECT_EQ(send_to_callback({notice, 0, 0, 0, 0, 0}), pass);
    EXPECT_TRUE(CGEventTapIsEnabled(tap));
  }
  // Cleared before the release so the context keeps no port that has already been released.
  published().ctx->tap.store(nullptr);
  CFRelease(tap);
  sim::reset();
}

}  // namespace
}  // namespace tarrymark
