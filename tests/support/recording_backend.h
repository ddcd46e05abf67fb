#pragma once

// A ShellBackend that records what the program asked of the shell, for tests. Thread-safe: the
// engine calls it from its own threads. Work posted to the main thread is queued until a test
// runs it (run_main_thread_work), unless run_inline is set.

#include "shell/shell_handle.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tarrymark::testing {

struct RecordedEmit {
  std::string label;
  std::string event;
  std::string payload;  // JSON text
};

struct RecordedTray {
  TrayIconSpec spec;
  Menu menu;  // the current menu
};

class RecordingBackend : public ShellBackend {
 public:
  RecordingBackend();

  // ShellBackend.
  bool has_window(std::string_view label) override;
  Result<void> show_window(std::string_view label) override;
  Result<void> hide_window(std::string_view label) override;
  Result<void> center_window(std::string_view label) override;
  Result<void> focus_window(std::string_view label) override;
  Result<void> set_ignore_mouse_events(std::string_view label, bool ignore) override;
  Result<void> emit_to(std::string_view label, std::string_view event,
                       std::string payload) override;
  Result<void> run_on_main_thread(std::function<void()> work) override;
  Result<Menu> build_menu(std::vector<MenuEntry> entries) override;
  Result<void> create_tray(TrayIconSpec spec) override;
  bool has_tray(std::string_view id) override;
  Result<void> set_tray_menu(std::string_view id, Menu menu) override;
  Result<RgbaImage> decode_png(const std::vector<std::uint8_t>& bytes) override;
  Result<void> set_activation_policy(ActivationPolicy policy) override;
  void exit(int code) override;
  Result<void> spawn_detached(const std::string& program, const std::string& argument) override;

  // Set-up by tests.
  void add_window(const std::string& label);
  void remove_window(const std::string& label);
  void set_run_inline(bool run_inline);
  void fail_build_menu(bool fail);
  void fail_create_tray(bool fail);
  void fail_decode_png(bool fail);
  // Until called again without it, a sender of this event is recorded and then kept waiting
  // inside emit_to, so that a test can act while, say, a timer thread stands at that point.
  void hold_emits_of(std::optional<std::string> event);

  // Runs the queued main-thread work in order; returns how many items ran.
  int run_main_thread_work();
  // Drops the queued work unrun: it holds handles to this backend, which would otherwise keep
  // it alive after the test.
  void discard_main_thread_work();

  // What was recorded. `operations` reads like "show overlay", "emit overlay charge-start",
  // "center overlay", "ignore-mouse overlay true", "policy accessory", "exit 0".
  std::vector<std::string> operations();
  std::vector<RecordedEmit> emits();
  std::vector<RecordedEmit> emits_named(const std::string& event);
  bool visible(const std::string& label);
  std::optional<RecordedTray> tray(const std::string& id);
  std::optional<int> exit_code();
  std::size_t pending_main_thread_work();
  void clear_records();

  // Waits until pred (called under the backend's lock with the operations) holds, or the timeout.
  bool wait_for(const std::function<bool(const std::vector<std::string>&)>& pred,
                std::chrono::milliseconds timeout = std::chrono::seconds(5));

 private:
  Result<void> window_op(std::string_view label, const std::string& op);
  void record(std::string op);  // requires mutex_

  std::mutex mutex_;
  std::condition_variable changed_;
  std::set<std::string> windows_{"main", "overlay"};
  std::set<std::string> visible_;
  std::vector<std::string> operations_;
  std::vector<RecordedEmit> emits_;
  std::map<std::string, RecordedTray> trays_;
  std::deque<std::function<void()>> main_thread_work_;
  std::optional<int> exit_code_;
  std::optional<std::string> held_event_;
  bool run_inline_ = false;
  bool fail_build_menu_ = false;
  bool fail_create_tray_ = false;
  bool fail_decode_png_ = false;
};

// A ShellHandle over a fresh RecordingBackend, with both kept for the test.
struct RecordingShell {
  std::shared_ptr<RecordingBackend> backend = std::make_shared<RecordingBackend>();
  ShellHandle handle{backend};
};

}  // namespace tarrymark::testing
