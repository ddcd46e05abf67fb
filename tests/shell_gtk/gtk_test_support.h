#pragma once

// Helpers for tests that open real windows: GTK set up once per process, a watchdog that ends a
// hung test, waits on conditions with deadlines, and scripts run in a page.

#include "common/result.h"
#include "shell/context/app_context.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <nlohmann/json.hpp>
#include <source_location>
#include <string>
#include <thread>
#include <webkit2/webkit2.h>

namespace tarrymark {

// The placeholder pages of tests/shell_gtk/pages with the bridge module (generated).
PageTable test_page_table();

}  // namespace tarrymark

namespace tarrymark::testing {

// The application's context over the placeholder pages.
AppContext test_context();

// Ends the process with a message naming the wait in progress when the test is still running
// after the limit, which stays below the test's own time limit in ctest. While it watches, every
// wait ends by a deadline 10 s before the limit, so that the waits of a test together never
// reach it and a slow test fails at a named wait instead. The waits are generous: on a loaded
// machine a web view may take tens of seconds to start.
// Built and destroyed on the main thread, where the waits run; its own thread only reads which
// wait is in progress, under a lock of the support code.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds limit = std::chrono::seconds(110));
  ~Watchdog();

 private:
  std::mutex mutex_;
  std::condition_variable done_changed_;
  bool done_ = false;
  std::thread thread_;
};

// Runs the main loop until the condition holds or the timeout (or the watchdog's deadline)
// passes; returns the condition.
bool pump_until(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = std::chrono::seconds(45),
                std::source_location where = std::source_location::current());

// Runs the body as an async function in the page and gives its value as JSON, or the error.
Result<nlohmann::json> run_js(WebKitWebView* view, const std::string& body,
                              std::source_location where = std::source_location::current());

// Waits until the page's module script has put `window.probe` in place.
bool wait_for_probe(WebKitWebView* view,
                    std::source_location where = std::source_location::current());

class GtkTest : public ::testing::Test {
 protected:
  void SetUp() override;

  Watchdog watchdog_;
};

}  // namespace tarrymark::testing
