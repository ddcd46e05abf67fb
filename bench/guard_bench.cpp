// The event-tap callback's cost: the fast path beside a bare callback, called directly and as a
// keystroke meets it on its way through the event system; and a first guarded Cmd+Q up to the
// swallow, over many holds and once in a fresh process, beside the floor of its system calls and
// beside the costliest Info.plist files that are read and the files that are refused. Run by hand:
// build/bench/guard_bench.

#include "guard/ctx.h"
#include "guard/fake_apps.h"
#include "guard/plist_shapes.h"
#include "guard/tap_callback.h"
#include "macos/sim_control.h"
#include "null_backend.h"
#include "ratio_reporter.h"
#include "support/temp_home.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <climits>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tarrymark::bench {
namespace {

// The least a tap callback can do.
[[gnu::noinline]] CGEventRef bare_callback(CGEventTapProxy, CGEventType, CGEventRef event,
                                           void*) noexcept {
  benchmark::DoNotOptimize(event);
  return event;
}

// Published once, as setup does, with a shell that does nothing.
Ctx& published_ctx() {
  static const std::shared_ptr<Ctx> ctx = [] {
    Settings settings{true, 1, true, {}};
    for (const char* id : {"com.google.Chrome", "com.brave.Browser", "com.microsoft.edgemac"}) {
      settings.excluded.push_back(ExcludedApp{id, id});
    }
    auto made = std::make_shared<Ctx>("/nonexistent/settings.json", std::move(settings));
    made->app.set(ShellHandle(std::make_shared<NullBackend>()));
    global_ctx.set(made);
    return made;
  }();
  return *ctx;
}

void call_repeatedly(benchmark::State& state, CGEventTapCallBack callback,
                     sim::KeyboardEvent values) {
  published_ctx();
  CGEventRef event = sim::create_event(values);
  // Opaque to the optimiser, so that both callbacks are called the way the system calls them.
  benchmark::DoNotOptimize(callback);
  for (auto _ : state) {
    CGEventRef answer = callback(nullptr, values.type, event, nullptr);
    benchmark::DoNotOptimize(answer);
  }
  CFRelease(event);
}

// A tap with this callback on its own thread, for as long as the object lives.
class RunningTap {
 public:
  explicit RunningTap(CGEventTapCallBack callback) {
    sim::reset();
    sim::set_accessibility_granted(true);
    thread_ = std::thread([callback] {
      CFMachPortRef tap = CGEventTapCreate(kCGSessionEventTap, kCGHeadInsertEventTap,
                                           kCGEventTapOptionDefault, 0x1C00, callback, nullptr);
      if (tap == nullptr) return;
      CFRunLoopSourceRef source = CFMachPortCreateRunLoopSource(kCFAllocatorDefault, tap, 0);
      CFRunLoopAddSource(CFRunLoopGetCurrent(), source, kCFRunLoopCommonModes);
      CFRunLoopRun();
      CFRelease(source);
      CFRelease(tap);
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (sim::tap_stats().running == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
    }
    running_ = sim::tap_stats().running == 1;
  }
  ~RunningTap() {
    sim::reset();
    thread_.join();
  }
  bool running() const { return running_; }

 private:
  std::thread thread_;
  bool running_ = false;
};

void deliver_repeatedly(benchmark::State& state, CGEventTapCallBack callback,
                        sim::KeyboardEvent values) {
  published_ctx();
  RunningTap tap(callback);
  if (!tap.running()) {
    state.SkipWithError("the tap did not start");
    return;
  }
  for (auto _ : state) {
    if (sim::deliver_keyboard_event(values) != sim::Delivery::passed) {
      state.SkipWithError("the event did not pass");
      break;
    }
  }
}

// Waits until the target has done starting and sleeps, so that its start does not run beside the
// measured press.
void wait_until_asleep(pid_t pid) {
  const std::string stat_path = "/proc/" + std::to_string(pid) + "/stat";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream stat(stat_path);
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto name_end = text.rfind(')');
    if (name_end != std::string::npos && text.compare(name_end, 4, ") S ") == 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Presses Cmd+Q aimed at an application whose bundle holds this Info.plist, or an ordinary one,
// and releases it.
void press_to_swallow(benchmark::State& state, const std::optional<std::string>& info_plist) {
  using Entries = std::map<std::string, std::string>;
  testing::TempDir dir;
  testing::RunningApp app(
      dir.path(), "Guarded",
      info_plist ? std::nullopt
                 : std::optional<Entries>(Entries{{"CFBundleIdentifier", "com.example.guarded"},
                                                  {"CFBundleName", "Guarded"}}));
  if (info_plist) testing::write_file(app.bundle + "/Contents/Info.plist", *info_plist);
  const pid_t pid = app.process.pid();
  wait_until_asleep(pid);
  const std::shared_ptr<Ctx>& ctx = *global_ctx.get();
  CGEventRef down = sim::create_event({kCGEventKeyDown, 12, kCGEventFlagMaskCommand, 0, pid, 0});
  CGEventRef up = sim::create_event({kCGEventKeyUp, 12, kCGEventFlagMaskCommand, 0, pid, 0});
  const long baseline = ctx.use_count();

  for (auto _ : state) {
    CGEventRef answer = on_tap_event(nullptr, kCGEventKeyDown, down, nullptr);
    benchmark::DoNotOptimize(answer);
    state.PauseTiming();
    if (answer != nullptr) state.SkipWithError("the guarded Cmd+Q was not swallowed");
    // Release, and let the hold's timer wake and end before the next press.
    (void)on_tap_event(nullptr, kCGEventKeyUp, up, nullptr);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (ctx.use_count() > baseline && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
    }
    if (ctx.use_count() > baseline) state.SkipWithError("a hold timer did not end");
    state.ResumeTiming();
  }
  CFRelease(down);
  CFRelease(up);
}

void first_guarded_cmd_q(benchmark::State& state) {
  press_to_swallow(state, std::nullopt);
}

// The press that a user meets first: nothing on its path has run before in this process. Only the
// first iteration of a process is such a press, so this runs once; run it in fresh processes:
//   for i in $(seq 20); do guard_bench --benchmark_filter=first_press_in_process; done
void first_press_in_process(benchmark::State& state) {
  first_guarded_cmd_q(state);
}

// The Info.plist files that cost most to read while the guard's scan accepts them, one for each
// kind of cost that dominates the budget and one at every bound at once: over many presses, and
// as the first press of a fresh process, which also grows the heap:
//   for i in $(seq 20); do guard_bench --benchmark_filter='costliest_.*/first_in_process'; done
void costliest_dates_info_plist(benchmark::State& state) {
  press_to_swallow(state, testing::costliest_dates());
}
void costliest_deep_binary_utf16_info_plist(benchmark::State& state) {
  press_to_swallow(state, testing::costliest_deep_utf16());
}
void costliest_references_info_plist(benchmark::State& state) {
  press_to_swallow(state, testing::costliest_references());
}
// Dictionaries: keys of one hash, keys looked up along their list, and a key repeated.
void costliest_colliding_keys_info_plist(benchmark::State& state) {
  press_to_swallow(state, testing::costliest_colliding_keys(33));
}
void costliest_listed_dictionaries_info_plist(benchmark::State& state) {
  press_to_swallow(state, testing::costliest_listed_dictionaries());
}
void costliest_repeated_key_info_plist(benchmark::State& state) {
  press_to_swallow(state, testing::costliest_repeated_key());
}
void costliest_every_bound_info_plist(benchmark::State& state) {
  press_to_swallow(state, testing::costliest_every_bound());
}

// The files that the bounds refuse, each made again in its own row, so that the others run
// without them in memory.
void press_refused(benchmark::State& state, std::size_t index) {
  std::optional<std::string> bytes = std::move(testing::hostile_info_plists().at(index).second);
  press_to_swallow(state, bytes);
}

// The floor under that press, in a fresh process of its own as well: the system calls that it
// cannot do without (the target's executable path, its Info.plist read whole, a detached thread
// started) and nothing else.
//   for i in $(seq 20); do guard_bench --benchmark_filter=floor_in_process; done
void floor_in_process(benchmark::State& state) {
  testing::TempDir dir;
  testing::RunningApp app(
      dir.path(), "Guarded",
      std::map<std::string, std::string>{{"CFBundleIdentifier", "com.example.guarded"},
                                         {"CFBundleName", "Guarded"}});
  wait_until_asleep(app.process.pid());
  const std::string exe_link = "/proc/" + std::to_string(app.process.pid()) + "/exe";
  for (auto _ : state) {
    char path[PATH_MAX];
    const ssize_t length = ::readlink(exe_link.c_str(), path, sizeof path - 1);
    const int fd = ::open((app.bundle + "/Contents/Info.plist").c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    char bytes[4096];
    const bool read_whole =
        fd >= 0 && ::fstat(fd, &info) == 0 && ::read(fd, bytes, sizeof bytes) == info.st_size;
    if (fd >= 0) ::close(fd);
    std::thread([] {}).detach();
    if (length <= 0 || !read_whole) state.SkipWithError("the floor's system calls failed");
  }
}

void register_benchmarks() {
  benchmark::RegisterBenchmark("guarded_cmd_q/first_press_in_process", first_press_in_process)
      ->Iterations(1)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("guarded_cmd_q/floor_in_process", floor_in_process)
      ->Iterations(1)
      ->Unit(benchmark::kMicrosecond);
  const sim::KeyboardEvent letter_down{kCGEventKeyDown, 0, 0, 0, 1, 0};
  const sim::KeyboardEvent command_down{kCGEventFlagsChanged, 55, kCGEventFlagMaskCommand, 0, 0, 0};
  const std::pair<const char*, sim::KeyboardEvent> events[] = {
      {"fast_path/letter_key_down", letter_down},
      {"fast_path/flags_changed_command_down", command_down},
  };
  for (const auto& [name, values] : events) {
    benchmark::RegisterBenchmark((std::string(name) + "/bare").c_str(), call_repeatedly,
                                 bare_callback, values);
    benchmark::RegisterBenchmark((std::string(name) + "/on_tap_event").c_str(), call_repeatedly,
                                 on_tap_event, values);
  }
  for (const auto& [name, values] : events) {
    const std::string delivered = std::string("delivered/") + (name + sizeof "fast_path");
    benchmark::RegisterBenchmark((delivered + "/bare").c_str(), deliver_repeatedly, bare_callback,
                                 values)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((delivered + "/on_tap_event").c_str(), deliver_repeatedly,
                                 on_tap_event, values)
        ->Unit(benchmark::kMicrosecond);
  }
  benchmark::RegisterBenchmark("guarded_cmd_q/first_press_to_swallow", first_guarded_cmd_q)
      ->Unit(benchmark::kMicrosecond);
  const std::pair<const char*, void (*)(benchmark::State&)> costliest[] = {
      {"guarded_cmd_q/costliest_dates_info_plist", costliest_dates_info_plist},
      {"guarded_cmd_q/costliest_deep_binary_utf16_info_plist",
       costliest_deep_binary_utf16_info_plist},
      {"guarded_cmd_q/costliest_references_info_plist", costliest_references_info_plist},
      {"guarded_cmd_q/costliest_colliding_keys_info_plist", costliest_colliding_keys_info_plist},
      {"guarded_cmd_q/costliest_listed_dictionaries_info_plist",
       costliest_listed_dictionaries_info_plist},
      {"guarded_cmd_q/costliest_repeated_key_info_plist", costliest_repeated_key_info_plist},
      {"guarded_cmd_q/costliest_every_bound_info_plist", costliest_every_bound_info_plist},
  };
  for (const auto& [name, press] : costliest) {
    benchmark::RegisterBenchmark(name, press)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string(name) + "/first_in_process").c_str(), press)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  }
  // The files that the bounds refuse, beside an ordinary bundle's first press:
  //   for i in $(seq 20); do guard_bench --benchmark_filter='refused_.*/first_in_process'; done
  const auto refused = testing::hostile_info_plists();
  for (std::size_t i = 0; i < refused.size(); ++i) {
    benchmark::RegisterBenchmark(
        ("guarded_cmd_q/refused_" + refused[i].first + "/first_in_process").c_str(), press_refused,
        i)
        ->Iterations(1)
        ->Unit(benchmark::kMicrosecond);
  }
}

}  // namespace
}  // namespace tarrymark::bench

int main(int argc, char** argv) {
  tarrymark::bench::published_ctx();
  tarrymark::bench::register_benchmarks();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  tarrymark::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratios();
  benchmark::Shutdown();
  return 0;
}
