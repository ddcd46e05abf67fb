/*
 * Builds the single context of a test process on first use, with a recording backend, and stores
 * it in global_ctx. reset_published clears settings, hold state, pause and tap fields between
 * tests, then waits until only the two idle references remain. target_apps and guard_settings
 * share excluded_bundle_id.
 */
#include "guard/published_ctx.h"

#include "config/app_identity.h"
#include "guard/wait_until.h"

#include <chrono>
#include <gtest/gtest.h>

namespace tarrymark::testing {

namespace {

using Entries = std::map<std::string, std::string>;

Entries bundle(const std::string& id, const std::string& name) {
  return Entries{{"CFBundleIdentifier", id}, {"CFBundleName", name}};
}

}  // namespace

Published& published() {
  // Allocated with new and never deleted here, so no static destructor runs for it at exit.
  static Published* instance = [] {
    auto* made = new Published{std::make_shared<Ctx>("/nonexistent/settings.json", Settings{}),
                               std::make_shared<RecordingBackend>()};
    made->ctx->app.set(ShellHandle(made->backend));
    global_ctx.set(made->ctx);
    return made;
  }();
  return *instance;
}

void reset_published(Settings settings) {
  Ctx& ctx = *published().ctx;
  *ctx.settings.lock() = std::move(settings);
  {
    auto charge = ctx.charge.lock();
    charge->active.reset();
    charge->passthrough_pid.reset();
    charge->fired = false;
  }
  // Timers of holds that an earlier test left running end now. The reference counts that a test
  // takes must not include them, nor a fire's wait or a tap thread still on its way out.
  ctx.charge_changed.notify_all();
  // For example, a hold timer still holding a copy makes the count 3, so this keeps waiting, for
  // up to 30 seconds, until that thread ends.
  if (!wait_until([] { return published().ctx.use_count() == idle_references; },
                  std::chrono::seconds(30))) {
    ADD_FAILURE() << "threads of an earlier test still hold the context";
  }
  ctx.paused_until_ms.store(0);
  ctx.tap.store(nullptr);
  ctx.tap_active.store(false);
  ctx.tap_starting.store(false);
  published().backend->clear_records();
}

TargetApps::TargetApps()
    : guarded(dir.path(), "Guarded", bundle("com.example.guarded", "Guarded")),
      finder(dir.path(), "Finder", bundle("com.apple.finder", "Finder")),
      excluded(dir.path(), "Excluded", bundle(excluded_bundle_id, "Excluded")),
      own_app(dir.path(), "Tarrymark", bundle(std::string(app_identifier), "Tarrymark")) {}

TargetApps& target_apps() {
  static TargetApps apps;
  return apps;
}

Settings guard_settings(std::uint64_t delay_ms) {
  // The exclusion entry uses the same identifier as TargetApps::excluded.
  return Settings{true, delay_ms, true, {ExcludedApp{excluded_bundle_id, "Excluded"}}};
}

}  // namespace tarrymark::testing
