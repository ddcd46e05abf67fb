#include "guard/charge_timer.h"

#include "guard/indicator_ops.h"
#include "guard/published_ctx.h"
#include "guard/tap_events.h"
#include "guard/wait_until.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <iterator>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace tarrymark {
namespace {

using namespace std::chrono_literals;
using testing::cmd_q_down;
using testing::cmd_q_repeat;
using testing::Outcome;
using testing::published;
using testing::q_up;
using testing::send_to_callback;
using testing::wait_until;
using Clock = std::chrono::steady_clock;
using testing::hold_cancel;
using testing::hold_fire;
using testing::hold_start;
using testing::join;
using testing::Ops;

constexpr std::uint64_t endless_delay = std::numeric_limits<std::uint64_t>::max();
// Far longer than the few steps a test takes within a hold, even on a loaded machine.
constexpr std::uint64_t hold_ms = 3000;
// The bound on a hold of 0 ms from the press to the posted quit.
constexpr auto prompt_fire = 5s;

const std::vector<sim::KeyboardEvent> command_q_posted = {
    {kCGEventKeyDown, 12, kCGEventFlagMaskCommand, 0, 0, own_event_marker},
    {kCGEventKeyUp, 12, kCGEventFlagMaskCommand, 0, 0, own_event_marker},
};

// When each post reached the target process.
class PostClock {
 public:
  explicit PostClock(pid_t pid) : pid_(pid) {
    sim::set_post_sink(pid, [this](const sim::KeyboardEvent&) {
      std::lock_guard lock(mutex_);
      times_.push_back(Clock::now());
    });
  }
  ~PostClock() { sim::set_post_sink(pid_, nullptr); }
  std::size_t count() {
    std::lock_guard lock(mutex_);
    return times_.size();
  }
  Clock::time_point first() {
    std::lock_guard lock(mutex_);
    return times_.at(0);
  }

 private:
  pid_t pid_;
  std::mutex mutex_;
  std::vector<Clock::time_point> times_;
};

class ChargeTimer : public ::testing::Test {
 protected:
  void SetUp() override { sim::reset(); }
  void start(std::uint64_t delay_ms) {
    testing::reset_published(testing::guard_settings(delay_ms));
    baseline_ = published().ctx.use_count();
  }
  // Every timer of this test but `still_asleep` has ended and dropped its reference.
  bool timers_done(long still_asleep = 0) {
    return wait_until([&] { return published().ctx.use_count() == baseline_ + still_asleep; }, 30s);
  }
  Ops operations() { return published().backend->operations(); }
  ChargeState charge() { return *published().ctx->charge.lock(); }

  pid_t target = testing::target_apps().guarded.process.pid();
  long baseline_ = 0;
};

TEST_F(ChargeTimer, ZeroDelayFiresPromptlyAndPostsCommandQOnce) {
  start(0);
  PostClock posts(target);
  const auto pressed = Clock::now();
  ASSERT_EQ(send_to_callback(cmd_q_down(target)), Outcome::swallowed);
  // Seconds, which a loaded machine keeps, but a timer that sleeps on or never fires does not.
  ASSERT_TRUE(wait_until([&] { return posts.count() > 0; }, prompt_fire));
  EXPECT_LT(posts.first() - pressed, prompt_fire);
  ASSERT_TRUE(timers_done());
  EXPECT_EQ(sim::posted_events(target), command_q_posted);
  EXPECT_EQ(operations(), join({hold_start, hold_fire}));
  EXPECT_FALSE(charge().active.has_value());
  EXPECT_TRUE(charge().fired);

  // Holding on: the repeats and a fresh press are swallowed and nothing more is posted.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(send_to_callback(cmd_q_repeat(target)), Outcome::swallowed);
  EXPECT_EQ(send_to_callback(cmd_q_down(target)), Outcome::swallowed);
  EXPECT_EQ(published().ctx.use_count(), baseline_);
  EXPECT_EQ(sim::posted_events(target).size(), 2u);
  EXPECT_EQ(send_to_callback(q_up(target)), Outcome::passed);
  EXPECT_FALSE(charge().fired);
}

TEST_F(ChargeTimer, ReleaseBeforeTheTimePostsNothing) {
  start(hold_ms);
  ASSERT_EQ(send_to_callback(cmd_q_down(target)), Outcome::swallowed);
  ASSERT_EQ(send_to_callback(q_up(target)), Outcome::passed);  // the user lets go early
  ASSERT_TRUE(timers_done());
  EXPECT_TRUE(sim::posted_events(target).empty());
  EXPECT_EQ(operations(), join({hold_start, hold_cancel}));
  EXPECT_FALSE(charge().fired);
}

TEST_F(ChargeTimer, ANewHoldRunsOnItsOwnSchedule) {
  start(hold_ms);
  PostClock posts(target);
  ASSERT_EQ(send_to_callback(cmd_q_down(target)), Outcome::swallowed);
  std::this_thread::sleep_for(500ms);  // the second press comes this much later
  ASSERT_EQ(send_to_callback(q_up(target)), Outcome::passed);
  const auto second_press = Clock::now();
  ASSERT_EQ(send_to_callback(cmd_q_down(target)), Outcome::swallowed);
  ASSERT_TRUE(timers_done());

  // Had the first timer fired, the quit would have come 500 ms too early for the second.
  EXPECT_GE(posts.first() - second_press, std::chrono::milliseconds(hold_ms));
  EXPECT_EQ(sim::posted_events(target), command_q_posted);
  EXPECT_EQ(operations(), join({hold_start, hold_cancel, hold_start, hold_fire}));
}

TEST_F(ChargeTimer, AHoldBegunSoonAfterAFireKeepsTheIndicator) {
  start(0);
  // The timer waits after its charge-fire until the new hold has begun, however slow the
  // machine: the new hold then surely starts within the half second the indicator lingers.
  struct Release {
    ~Release() { published().backend->hold_emits_of(std::nullopt); }
  } release;
  published().backend->hold_emits_of("charge-fire");
  ASSERT_EQ(send_to_callback(cmd_q_down(target)), Outcome::swallowed);
  ASSERT_TRUE(published().backend->wait_for([](const Ops& ops) {
    return std::find(ops.begin(), ops.end(), "emit overlay charge-fire") != ops.end();
  }));
  ASSERT_EQ(send_to_callback(q_up(target)), Outcome::passed);
  published().ctx->settings.lock()->delay_ms = endless_delay;
  ASSERT_EQ(send_to_callback(cmd_q_down(target)), Outcome::swallowed);
  published().backend->hold_emits_of(std::nullopt);

  ASSERT_TRUE(timers_done(1));  // the first timer is done; the second sleeps on
  EXPECT_EQ(operations(), join({hold_start, {"emit overlay charge-fire"}, hold_start}));
  EXPECT_TRUE(charge().active.has_value());
  ASSERT_EQ(send_to_callback(q_up(target)), Outcome::passed);
}

TEST_F(ChargeTimer, AHugeHoldTimeNeverWakes) {
  start(endless_delay);
  ASSERT_EQ(send_to_callback(cmd_q_down(target)), Outcome::swallowed);
  EXPECT_FALSE(wait_until([&] { return !sim::posted_events(target).empty(); }, 300ms));
  EXPECT_EQ(published().ctx.use_count(), baseline_ + 1);
  ASSERT_EQ(send_to_callback(q_up(target)), Outcome::passed);
  EXPECT_EQ(operations(), join({hold_start, hold_cancel}));
}

std::size_t threads_alive() {
  const std::filesystem::directory_iterator tasks("/proc/self/task");
  return static_cast<std::size_t>(std::distance(begin(tasks), end(tasks)));
}

// A client that sends press pairs as fast as it can: each hold's timer ends with its hold, and a
// fire's wait to hide the indicator ends with the next hold, so threads do not pile up.
TEST_F(ChargeTimer, ABurstOfPressesLeavesNoThreadsBehind) {
  constexpr int pairs = 1000;
  struct Burst {
    const char* name;
    std::uint64_t delay_ms;
    bool until_fired;
  };
  const Burst bursts[] = {
      {"each released before its hold time", endless_delay, false},
      {"each held until it fires", 0, true},
  };
  for (const Burst& burst : bursts) {
    SCOPED_TRACE(burst.name);
    start(burst.delay_ms);
    // One pair first: a run time may start a helper of its own beside the first thread, as
    // ThreadSanitizer does, and that one stays.
    ASSERT_EQ(send_to_callback(cmd_q_down(target)), Outcome::swallowed);
    ASSERT_EQ(send_to_callback(q_up(target)), Outcome::passed);
    ASSERT_TRUE(timers_done());
    const std::size_t before = threads_alive();
    std::size_t peak = before;
    for (int i = 0; i < pairs; ++i) {
      ASSERT_EQ(send_to_callback(cmd_q_down(target)), Outcome::swallowed);
      if (burst.until_fired) {
        // Spins: a sleep between looks would spread the burst out.
        const auto deadline = Clock::now() + prompt_fire;
        while (!charge().fired && Clock::now() < deadline) std::this_thread::yield();
        ASSERT_TRUE(charge().fired);
      }
      ASSERT_EQ(send_to_callback(q_up(target)), Outcome::passed);
      peak = std::max(peak, threads_alive());
    }
    // A thread per press would be a thousand; a woken thread may take a moment to be gone.
    EXPECT_LT(peak - before, 100u);
    // All holds have ended; at most the last fire's wait is left, and then not for long.
    EXPECT_TRUE(wait_until([&] { return threads_alive() <= before; }, 10s));
    ASSERT_TRUE(timers_done());
  }
}

TEST(ChargeTimerFailure, APoisonedLockEndsOnlyTheTimer) {
  sim::reset();
  auto ctx = std::make_shared<Ctx>("/nonexistent/settings.json", Settings{});
  testing::RecordingShell shell;
  ctx->app.set(shell.handle);
  try {
    auto charge = ctx->charge.lock();
    charge->start_hold();
    throw std::runtime_error("failure while holding the lock");
  } catch (const std::runtime_error&) {
  }

  ::testing::internal::CaptureStderr();
  spawn_charge_timer(ctx, 5555, 1, 0);
  const bool ended = wait_until([&] { return ctx.use_count() == 1; });
  const std::string errors = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(ended);
  EXPECT_NE(errors.find("hold timer stopped"), std::string::npos) << errors;
  EXPECT_TRUE(sim::posted_events(5555).empty());
  EXPECT_TRUE(shell.backend->operations().empty());
}

}  // namespace
}  // namespace tarrymark
