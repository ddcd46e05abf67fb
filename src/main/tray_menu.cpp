/*
 * Builds the status-bar menu and acts on its entries, all through the context that setup registers
 * with the shell. A pause stores a deadline in the context. A detached thread sleeps past that
 * deadline and then asks the main thread to rebuild the menu, so "Resume Now" turns back into the
 * pause entry. Each rebuild reads the pause state afresh, so a refresh from an outdated timer
 * still shows the current state.
 */
#include "main/tray_menu.h"

#include "guard/ctx.h"
#include "settings/settings_file.h"

#include <thread>

namespace tarrymark {

namespace {

std::shared_ptr<Ctx> managed_ctx(const ShellHandle& app) {
  auto ctx = app.state<Ctx>();
  // Setup registers the context before the icon exists, so this cannot happen once it has run.
  if (!ctx) throw std::logic_error("no managed state for the shared context");
  return ctx;
}

void sleep_whole(std::chrono::nanoseconds duration) {
  // sleep_until resumes after interruptions until the deadline has passed.
  std::this_thread::sleep_until(std::chrono::steady_clock::now() + duration);
}

// Flips, saves and copies the settings under one lock, so the refresh and the event to the window
// run after the lock is released, with a consistent snapshot.
void toggle_guard(const ShellHandle& app) {
  const auto ctx = managed_ctx(app);
  Settings copy;
  {
    auto settings = ctx->settings.lock();
    settings->enabled = !settings->enabled;
    save_settings(*settings, ctx->settings_path);
    copy = Settings{settings->enabled, settings->delay_ms, settings->show_overlay,
                    clone_excluded_list(settings->excluded)};
  }
  schedule_tray_refresh(app, copy.enabled);
  ignore_result(app.emit_to("main", "settings-changed", settings_to_json(copy)));
}

void start_pause(const ShellHandle& app, const PauseTiming& timing) {
  // Deadline in milliseconds: with the default timing, now plus 300000, which is five minutes.
  managed_ctx(app)->paused_until_ms.store(now_ms() + timing.pause_ms);
  schedule_tray_refresh(app, is_guard_enabled(app));
  // std::thread throws on failure, and nothing catches it here: fatal, as it must be.
  std::thread(pause_timer, app, timing.timer).detach();
}

}  // namespace

// These entry ids are the ones handle_tray_menu_event dispatches on; paused swaps the pause entry
// for resume.
Result<Menu> build_tray_menu(const ShellHandle& app, bool enabled, bool paused) {
  std::vector<MenuEntry> entries;
  entries.push_back({MenuEntryKind::check_item, "toggle", "Guard Enabled", true, enabled});
  if (paused) {
    entries.push_back({MenuEntryKind::item, "resume", "Resume Now"});
  } else {
    entries.push_back({MenuEntryKind::item, "pause", "Pause for 5 Minutes"});
  }
  entries.push_back({MenuEntryKind::separator, "", ""});
  entries.push_back({MenuEntryKind::item, "settings", "Settings\u2026"});
  entries.push_back({MenuEntryKind::item, "quit", "Quit Tarrymark"});
  return app.build_menu(std::move(entries));
}

void handle_tray_menu_event(const ShellHandle& app, const std::string& id) {
  handle_tray_menu_event(app, id, PauseTiming{});
}

void handle_tray_menu_event(const ShellHandle& app, const std::string& id,
                            const PauseTiming& timing) {
  // An unknown id does nothing.
  if (id == "toggle") {
    toggle_guard(app);
  } else if (id == "pause") {
    start_pause(app, timing);
  } else if (id == "resume") {
    // A zero deadline lies in the past, so the next refresh shows no pause; a pending timer later
    // only refreshes again.
    managed_ctx(app)->paused_until_ms.store(0);
    schedule_tray_refresh(app, is_guard_enabled(app));
  } else if (id == "settings") {
    show_settings_window(app);
  } else if (id == "quit") {
    app.exit(0);
  }
}

void schedule_tray_refresh(const ShellHandle& app, bool enabled) {
  // The closure holds its own copies of app and enabled, as it runs later on the main thread.
  ignore_result(app.run_on_main_thread([app, enabled] { refresh_tray_menu(app, enabled); }));
}

void refresh_tray_menu(const ShellHandle& app, bool enabled) {
  const auto ctx = app.state<Ctx>();
  const bool paused = ctx && now_ms() < ctx->paused_until_ms.load();
  if (!app.has_tray(tray_id)) return;
  auto menu = build_tray_menu(app, enabled, paused);
  if (!menu) return;
  ignore_result(app.set_tray_menu(tray_id, std::move(menu).value()));
}

void pause_timer(ShellHandle app, std::chrono::nanoseconds sleep_for) {
  sleep_whole(sleep_for);
  // Reads enabled at the end of the pause, since it may have been toggled in the meantime.
  schedule_tray_refresh(app, is_guard_enabled(app));
}

bool is_guard_enabled(const ShellHandle& app) {
  return managed_ctx(app)->settings.lock()->enabled;
}

void show_settings_window(const ShellHandle& app) {
  const auto window = app.window("main");
  if (!window) return;
  ignore_result(window->show());
  ignore_result(window->set_focus());
}

}  // namespace tarrymark
