#pragma once

// The status-bar menu. Menu handling, refreshes and the settings window run on the main thread;
// schedule_tray_refresh may be called from any thread (the pause timer calls it from its own).

#include "common/result.h"
#include "shell/menu.h"
#include "shell/shell_handle.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace tarrymark {

inline constexpr std::string_view tray_id = "tray";

struct PauseTiming {
  std::uint64_t pause_ms = 300000;
  // Half a second after the pause ends, so the refreshed menu sees it over.
  std::chrono::nanoseconds timer = std::chrono::seconds(300) + std::chrono::nanoseconds(500000000);
};

Result<Menu> build_tray_menu(const ShellHandle& app, bool enabled, bool paused);

void handle_tray_menu_event(const ShellHandle& app, const std::string& id);
// The same with other pause times, for tests.
void handle_tray_menu_event(const ShellHandle& app, const std::string& id,
                            const PauseTiming& timing);

void schedule_tray_refresh(const ShellHandle& app, bool enabled);
void refresh_tray_menu(const ShellHandle& app, bool enabled);
void pause_timer(ShellHandle app, std::chrono::nanoseconds sleep_for);

bool is_guard_enabled(const ShellHandle& app);
void show_settings_window(const ShellHandle& app);

}  // namespace tarrymark
