/*
 * Tests the starting values of the shared context and the primitives it is built on: hold
 * numbering in ChargeState, single assignment in OnceSlot, poisoning in Locked, and the clock
 * behind now_ms.
 */
#include "guard/ctx.h"

#include <gtest/gtest.h>
#include <thread>

namespace tarrymark {
namespace {

TEST(Ctx, FreshValues) {
  Ctx ctx("/tmp/settings.json", Settings{false, 5, true, {}});
  EXPECT_EQ(ctx.settings_path, "/tmp/settings.json");
  EXPECT_EQ(*ctx.settings.lock(), (Settings{false, 5, true, {}}));
  EXPECT_EQ(ctx.app.get(), nullptr);
  EXPECT_EQ(ctx.paused_until_ms.load(), 0u);
  EXPECT_EQ(ctx.tap.load(), nullptr);
  EXPECT_FALSE(ctx.tap_active.load());
  EXPECT_FALSE(ctx.tap_starting.load());
  // A fresh charge has no active hold, no passthrough pid, a generation counter of 0 and no fire.
  auto charge = ctx.charge.lock();
  EXPECT_FALSE(charge->active.has_value());
  EXPECT_FALSE(charge->passthrough_pid.has_value());
  EXPECT_EQ(charge->next_generation, 0u);
  EXPECT_FALSE(charge->fired);
}

TEST(ChargeState, HoldsAreNumberedFromOne) {
  ChargeState charge;
  // start_hold increments next_generation and makes the new value active, so the first hold is
  // numbered 1.
  EXPECT_EQ(charge.start_hold(), 1u);
  EXPECT_EQ(charge.active, 1u);
  charge.active.reset();
  // Setting and clearing fired between holds leaves the numbering alone.
  charge.fired = true;
  charge.fired = false;
  EXPECT_EQ(charge.start_hold(), 2u);
  EXPECT_EQ(charge.next_generation, 2u);
}

TEST(OnceSlot, KeepsTheFirstValue) {
  OnceSlot<int> slot;
  EXPECT_EQ(slot.get(), nullptr);
  EXPECT_TRUE(slot.set(1));
  EXPECT_FALSE(slot.set(2));
  EXPECT_EQ(*slot.get(), 1);
}

TEST(OnceSlot, OneWinnerAmongRacingSetters) {
  OnceSlot<int> slot;
  std::atomic<int> winners{0};
  std::vector<std::thread> threads;
  // Eight threads race on set and exactly one reports true, whichever value it carried.
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] { winners += slot.set(i) ? 1 : 0; });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(winners.load(), 1);
  ASSERT_NE(slot.get(), nullptr);
}

TEST(Locked, AHolderThatFailsPoisonsTheLock) {
  Locked<int> value(1);
  EXPECT_THROW(
      {
        auto guard = value.lock();
        *guard = 2;
        throw std::runtime_error("failure while holding");
      },
      std::runtime_error);
  // Once a holder has left by an exception, each later lock throws PoisonedLock instead of handing
  // out the value it may have changed.
  EXPECT_THROW(value.lock(), PoisonedLock);
}

TEST(NowMs, IsWallClockMilliseconds) {
  // Compares with time() in seconds scaled to milliseconds, and the bounds allow for the
  // truncation to whole seconds and for a slow step.
  const std::uint64_t before = static_cast<std::uint64_t>(std::time(nullptr)) * 1000;
  const std::uint64_t now = now_ms();
  EXPECT_GE(now + 1000, before);
  EXPECT_LE(now, before + 2000);
  // After 2020: the value is never a wrapped negative reading.
  EXPECT_GT(now, 1577836800000u);
  EXPECT_LT(now, 1ull << 63);
}

}  // namespace
}  // namespace tarrymark
