#include "guard/ctx.h"
#include "guard/tap_events.h"
#include "macos/sim_control.h"
#include "support/recording_backend.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tarrymark {
namespace {

using testing::flags_changed;
using testing::q_up;
using testing::send_to_callback;

// In a fresh process: publishes the context, keeps threads sending keystrokes through the
// callback and posting through the simulated layer, and leaves with std::exit while they run.
[[noreturn]] void exit_under_running_threads() {
  auto backend = std::make_shared<testing::RecordingBackend>();
  auto ctx = std::make_shared<Ctx>("/nonexistent/settings.json", Settings{});
  ctx->app.set(ShellHandle(backend));
  global_ctx.set(std::move(ctx));

  constexpr int thread_count = 4;
  std::atomic<int> running{0};
  for (int i = 0; i < thread_count; ++i) {
    std::thread([&running] {
      const pid_t target = ::getpid();
      bool counted = false;
      for (;;) {
        (void)send_to_callback(q_up(target));
        (void)send_to_callback(flags_changed(0));
        CGEventRef posted = CGEventCreateKeyboardEvent(nullptr, 12, true);
        CGEventPostToPid(target, posted);
        CFRelease(posted);
        if (!counted) {
          counted = true;
          running.fetch_add(1);
        }
      }
    }).detach();
  }
  while (running.load() < thread_count) std::this_thread::yield();
  std::exit(0);
}

// The quit from the status-bar menu ends the process with std::exit while the tap, watcher and
// timer threads still run; process-wide state must outlive them.
TEST(ProcessExit, ExitsCleanlyWhileThreadsStillReadTheContext) {
  ASSERT_EQ(global_ctx.get(), nullptr);
  // A child under ThreadSanitizer takes about a second to exit, so that build runs fewer rounds.
#if defined(__SANITIZE_THREAD__)
  constexpr int rounds = 10;
#else
  constexpr int rounds = 100;
#endif
  int failed = 0;
  int last_status = 0;
  for (int round = 0; round < rounds; ++round) {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0) << "fork failed";
    if (child == 0) exit_under_running_threads();
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      ++failed;
      last_status = status;
    }
  }
  EXPECT_EQ(failed, 0) << "of " << rounds << " exits; last wait status " << last_status;
}

}  // namespace
}  // namespace tarrymark
