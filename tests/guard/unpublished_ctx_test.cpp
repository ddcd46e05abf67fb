#include "guard/ctx.h"
#include "guard/tap_events.h"
#include "guard/wait_until.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace tarrymark {
namespace {

using testing::cmd_q_down;
using testing::cmd_q_repeat;
using testing::flags_changed;
using testing::Outcome;
using testing::q_up;
using testing::send_to_callback;

// One test: global_ctx can be filled only once per process, and this one starts empty.
TEST(UnpublishedContext, PassesEverythingUntilPublishedThenHoldsWithoutAShell) {
  ASSERT_EQ(global_ctx.get(), nullptr);
  const pid_t target = ::getpid();
  const sim::KeyboardEvent untouched[] = {
      cmd_q_down(target),
      cmd_q_repeat(target),
      q_up(target),
      flags_changed(0),
      {kCGEventTapDisabledByTimeout, 0, 0, 0, 0, 0},
      {kCGEventTapDisabledByUserInput, 0, 0, 0, 0, 0},
  };
  for (const auto& event : untouched) EXPECT_EQ(send_to_callback(event), Outcome::passed);

  // Published without a shell handle: the hold still runs and the quit is still posted.
  sim::reset();
  auto ctx = std::make_shared<Ctx>("/nonexistent/settings.json", Settings{true, 50, true, {}});
  ASSERT_TRUE(global_ctx.set(ctx));
  ASSERT_EQ(send_to_callback(cmd_q_down(target)), Outcome::swallowed);
  EXPECT_EQ(ctx->charge.lock()->active, 1u);
  ASSERT_TRUE(testing::wait_until([&] { return sim::posted_events(target).size() == 2; }));
  EXPECT_TRUE(ctx->charge.lock()->fired);
  EXPECT_EQ(send_to_callback(q_up(target)), Outcome::passed);
  EXPECT_FALSE(ctx->charge.lock()->fired);

  // A release while a hold runs cancels it, with nobody to tell.
  ctx->settings.lock()->delay_ms = 60'000;
  ASSERT_EQ(send_to_callback(cmd_q_down(target)), Outcome::swallowed);
  EXPECT_EQ(send_to_callback(flags_changed(0)), Outcome::passed);
  EXPECT_FALSE(ctx->charge.lock()->active.has_value());
}

}  // namespace
}  // namespace tarrymark
