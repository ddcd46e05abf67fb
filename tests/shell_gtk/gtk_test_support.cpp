#include "gtk_test_support.h"

#include <cstdio>
#include <cstdlib>
#include <gtk/gtk.h>

namespace tarrymark::testing {

AppContext test_context() {
  auto context = build_context(test_page_table());
  if (!context) {
    std::fprintf(stderr, "cannot build the context: %s\n", context.error().message.c_str());
    std::abort();
  }
  return std::move(context).value();
}

Watchdog::Watchdog(std::chrono::seconds limit) {
  thread_ = std::thread([this, limit] {
    std::unique_lock lock(mutex_);
    if (!done_changed_.wait_for(lock, limit, [this] { return done_; })) {
      std::fprintf(stderr, "watchdog: the test did not finish within %lld s\n",
                   static_cast<long long>(limit.count()));
      std::_Exit(3);
    }
  });
}

Watchdog::~Watchdog() {
  {
    std::lock_guard lock(mutex_);
    done_ = true;
  }
  done_changed_.notify_all();
  thread_.join();
}

bool pump_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  return true;
}

namespace {

struct ScriptRun {
  bool done = false;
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
    char* json = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
    run->result = nlohmann::json::parse(json ? json : "null", nullptr, false);
    g_free(json);
    g_object_unref(value);
  }
  run->done = true;
}

}  // namespace

Result<nlohmann::json> run_js(WebKitWebView* view, const std::string& body) {
  ScriptRun run;
  webkit_web_view_call_async_javascript_function(view, body.c_str(), -1, nullptr, nullptr, nullptr,
                                                 nullptr, &script_finished, &run);
  if (!pump_until([&] { return run.done; })) {
    // The callback still points at `run`; a later loop iteration must not reach it.
    std::fprintf(stderr, "a page script did not finish: %s\n", body.c_str());
    std::_Exit(4);
  }
  return run.result;
}

bool wait_for_probe(WebKitWebView* view) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    auto ready = run_js(view, "return typeof window.probe === 'object';");
    if (ready && ready.value() == true) return true;
    pump_until([] { return false; }, std::chrono::milliseconds(50));
  }
  return false;
}

void GtkTest::SetUp() {
  if (!gtk_init_check(nullptr, nullptr)) {
    GTEST_FAIL() << "no display: run the tests under scripts/virtual-desktop.sh or xvfb-run";
  }
}

}  // namespace tarrymark::testing
