/*
 * Provides the helpers the GTK tests share: a context built from the test page table, a main-loop
 * pump that waits for a condition, a script runner that turns a page's return value into JSON, and
 * a watchdog that ends a stuck test process. Everything runs on the main thread except the
 * watchdog's thread, which reads only wait_in_progress, under wait_mutex, to report where the test
 * hung. pump_until records each wait there and caps it at wait_deadline, which the Watchdog sets
 * short of its own limit, so a stuck wait fails the test normally before the process is killed.
 */
#include "gtk_test_support.h"

#include "shell/gtk/process_environment.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtk/gtk.h>
#include <optional>

namespace tarrymark::testing {

namespace {

using Clock = std::chrono::steady_clock;

// As the program's main does, before any test starts a thread.
[[maybe_unused]] const bool environment_prepared = (gtk::prepare_process_environment(), true);

// Set and read on the main thread: the deadline of every wait while a watchdog watches.
std::optional<Clock::time_point> wait_deadline;

// The wait in progress, which the watchdog's thread reads.
std::mutex wait_mutex;
std::string wait_in_progress = "the test's first wait";

std::string place(const std::source_location& where) {
  return std::filesystem::path(where.file_name()).filename().string() + ":" +
         std::to_string(where.line());
}

void note_wait(std::string text) {
  std::lock_guard lock(wait_mutex);
  wait_in_progress = std::move(text);
}

}  // namespace

AppContext test_context() {
  auto context = build_context(test_page_table());
  if (!context) {
    std::fprintf(stderr, "cannot build the context: %s\n", context.error().message.c_str());
    // No test can run without a context, so the process stops here.
    std::abort();
  }
  return std::move(context).value();
}

Watchdog::Watchdog(std::chrono::seconds limit) {
  // Waits end 10 s before the watchdog fires. With a 60 s limit they stop at 50 s, leaving time
  // for the failure to be reported.
  wait_deadline = Clock::now() + limit - std::chrono::seconds(10);
  note_wait("the test's first wait");
  thread_ = std::thread([this, limit] {
    std::unique_lock lock(mutex_);
    // wait_for returns false only when the limit passes with done_ still false. _Exit then ends
    // the process with code 3 without running destructors.
    if (!done_changed_.wait_for(lock, limit, [this] { return done_; })) {
      std::string at;
      {
        std::lock_guard wait_lock(wait_mutex);
        at = wait_in_progress;
      }
      std::fprintf(stderr, "watchdog: the test did not finish within %lld s; it was at %s\n",
                   static_cast<long long>(limit.count()), at.c_str());
      std::_Exit(3);
    }
  });
}

Watchdog::~Watchdog() {
  // Cleared before the thread is woken, so later waits are no longer capped.
  wait_deadline.reset();
  {
    std::lock_guard lock(mutex_);
    done_ = true;
  }
  done_changed_.notify_all();
  thread_.join();
}

bool pump_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
                std::source_location where) {
  auto deadline = Clock::now() + timeout;
  // The nearer of the two deadlines wins.
  if (wait_deadline) deadline = std::min(deadline, *wait_deadline);
  note_wait("the wait at " + place(where));
  bool holds = true;
  // The condition is checked first, so one that already holds returns true without running the
  // loop.
  while (!condition()) {
    if (Clock::now() >= deadline) {
      holds = false;
      break;
    }
    // A non-blocking iteration returns false when nothing was dispatched; the 2 ms sleep keeps the
    // loop from spinning.
    if (!g_main_context_iteration(nullptr, FALSE)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  note_wait("the step after the wait at " + place(where));
  return holds;
}

namespace {

struct ScriptRun {
  bool done = false;
  // Starts as an error, so a run that never finished could not read as success; done guards it
  // anyway.
  Result<nlohmann::json> result = Error{"not run"};
};

void script_finished(GObject* view, GAsyncResult* async, gpointer data) {
  auto* run = static_cast<ScriptRun*>(data);
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), async, &error);
  if (!value) {
    run->result = Error{error ? error->message : "no value"};
    g_clear_error(&error);
  } else {
    // An undefined return becomes JSON null. With exceptions off, a parse failure gives nlohmann's
    // discarded value instead of throwing.
    char* json = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
    run->result = nlohmann::json::parse(json ? json : "null", nullptr, false);
    g_free(json);
    g_object_unref(value);
  }
  run->done = true;
}

}  // namespace

Result<nlohmann::json> run_js(WebKitWebView* view, const std::string& body,
                              std::source_location where) {
  ScriptRun run;
  // Length -1 means the body is NUL-terminated. The body runs as an async function, so it may
  // await and returns its value through the promise.
  webkit_web_view_call_async_javascript_function(view, body.c_str(), -1, nullptr, nullptr, nullptr,
                                                 nullptr, &script_finished, &run);
  if (!pump_until([&] { return run.done; }, std::chrono::seconds(45), where)) {
    // The callback still points at `run`; a later loop iteration must not reach it.
    std::fprintf(stderr, "%s: a page script did not finish: %s\n", place(where).c_str(),
                 body.c_str());
    std::_Exit(4);
  }
  return run.result;
}

bool wait_for_probe(WebKitWebView* view, std::source_location where) {
  // Probes again about every 50 ms, for up to 60 s or the watchdog's deadline, because the page
  // may not have set up window.probe yet.
  auto deadline = Clock::now() + std::chrono::seconds(60);
  if (wait_deadline) deadline = std::min(deadline, *wait_deadline);
  while (Clock::now() < deadline) {
    auto ready = run_js(view, "return typeof window.probe === 'object';", where);
    if (ready && ready.value() == true) return true;
    // A condition that never holds turns pump_until into a 50 ms pause that keeps the main loop
    // running.
    pump_until([] { return false; }, std::chrono::milliseconds(50), where);
  }
  return false;
}

void GtkTest::SetUp() {
  // gtk_init_check fails when no display can be opened.
  if (!gtk_init_check(nullptr, nullptr)) {
    GTEST_FAIL() << "no display: run the tests under scripts/virtual-desktop.sh or xvfb-run";
  }
}

}  // namespace tarrymark::testing
