/*
 * A backend double that, instead of driving windows, records each operation as a short string such
 * as "show main" or "tray " plus an id. Every method works under a single mutex. Alongside the log
 * it keeps the known and visible windows, created trays, emitted events, and a queue of posted
 * main-thread work that tests drain with run_main_thread_work. Every record notifies changed_,
 * which lets wait_for block until the log satisfies a predicate and lets emit_to block while
 * hold_emits_of holds its event. Switches make build_menu, create_tray and decode_png fail on
 * demand.
 */
#include "support/recording_backend.h"

namespace tarrymark::testing {

RecordingBackend::RecordingBackend() = default;

// Callers must already hold mutex_; each new entry wakes wait_for and any blocked emit_to.
void RecordingBackend::record(std::string op) {
  operations_.push_back(std::move(op));
  changed_.notify_all();
}

bool RecordingBackend::has_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  return windows_.count(std::string(label)) > 0;
}

// An unknown label fails without recording anything. Only show and hide change visible_; the other
// ops are just logged, e.g. center_window("overlay") logs "center overlay".
Result<void> RecordingBackend::window_op(std::string_view label, const std::string& op) {
  std::lock_guard lock(mutex_);
  const std::string name(label);
  if (windows_.count(name) == 0) return Error{"window not found: " + name};
  if (op == "show") visible_.insert(name);
  if (op == "hide") visible_.erase(name);
  record(op + " " + name);
  return {};
}

Result<void> RecordingBackend::show_window(std::string_view label) {
  return window_op(label, "show");
}
Result<void> RecordingBackend::hide_window(std::string_view label) {
  return window_op(label, "hide");
}
Result<void> RecordingBackend::center_window(std::string_view label) {
  return window_op(label, "center");
}
Result<void> RecordingBackend::focus_window(std::string_view label) {
  return window_op(label, "focus");
}
Result<void> RecordingBackend::set_ignore_mouse_events(std::string_view label, bool ignore) {
  return window_op(label, ignore ? "ignore-mouse" : "accept-mouse");
}

// The emit is recorded before any waiting, so a test can observe it while it is held.
Result<void> RecordingBackend::emit_to(std::string_view label, std::string_view event,
                                       std::string payload) {
  std::unique_lock lock(mutex_);
  emits_.push_back({std::string(label), std::string(event), payload});
  record("emit " + std::string(label) + " " + std::string(event));
  // Blocks while this event is the held one; with nothing held the wait returns at once. Waiting
  // releases mutex_, so other methods keep working.
  changed_.wait(lock, [&] { return held_event_ != event; });
  return {};
}

void RecordingBackend::hold_emits_of(std::optional<std::string> event) {
  std::lock_guard lock(mutex_);
  held_event_ = std::move(event);
  // Wakes blocked emit_to calls so they recheck against the new held event.
  changed_.notify_all();
}

// When not running inline, the work is queued and "post" logged for run_main_thread_work to run
// later.
Result<void> RecordingBackend::run_on_main_thread(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    if (!run_inline_) {
      main_thread_work_.push_back(std::move(work));
      record("post");
      return {};
    }
  }
  // Inline work runs on the calling thread after the lock is released, so it can call back into
  // this backend.
  work();
  return {};
}

Result<Menu> RecordingBackend::build_menu(std::vector<MenuEntry> entries) {
  std::lock_guard lock(mutex_);
  if (fail_build_menu_) return Error{"menu could not be built"};
  return Menu{std::move(entries)};
}

Result<void> RecordingBackend::create_tray(TrayIconSpec spec) {
  std::lock_guard lock(mutex_);
  if (fail_create_tray_) return Error{"status-bar icon could not be created"};
  const std::string id = spec.id;
  // The menu is copied before spec is moved into the record. An existing tray with the same id is
  // replaced.
  Menu menu = spec.menu;
  trays_[id] = RecordedTray{std::move(spec), std::move(menu)};
  record("tray " + id);
  return {};
}

bool RecordingBackend::has_tray(std::string_view id) {
  std::lock_guard lock(mutex_);
  return trays_.count(std::string(id)) > 0;
}

Result<void> RecordingBackend::set_tray_menu(std::string_view id, Menu menu) {
  std::lock_guard lock(mutex_);
  const auto found = trays_.find(std::string(id));
  if (found == trays_.end()) return Error{"status-bar icon not found"};
  found->second.menu = std::move(menu);
  record("set-menu " + std::string(id));
  return {};
}

Result<RgbaImage> RecordingBackend::decode_png(const std::vector<std::uint8_t>& bytes) {
  std::lock_guard lock(mutex_);
  // Empty input always fails; any other bytes give a single all-zero pixel.
  if (fail_decode_png_ || bytes.empty()) return Error{"the image could not be decoded"};
  // Not a decoder: tests that need the real pixels use the GTK backend.
  return RgbaImage{1, 1, {0, 0, 0, 0}};
}

Result<void> RecordingBackend::set_activation_policy(ActivationPolicy policy) {
  std::lock_guard lock(mutex_);
  // Only accessory is told apart; every other policy is logged as "policy other".
  record(policy == ActivationPolicy::accessory ? "policy accessory" : "policy other");
  return {};
}

// Only records the code; the process keeps running.
void RecordingBackend::exit(int code) {
  std::lock_guard lock(mutex_);
  exit_code_ = code;
  record("exit " + std::to_string(code));
}

Result<void> RecordingBackend::spawn_detached(const std::string& program,
                                              const std::string& argument) {
  std::lock_guard lock(mutex_);
  record("spawn " + program + " " + argument);
  return {};
}

void RecordingBackend::add_window(const std::string& label) {
  std::lock_guard lock(mutex_);
  windows_.insert(label);
}

void RecordingBackend::remove_window(const std::string& label) {
  std::lock_guard lock(mutex_);
  windows_.erase(label);
}

void RecordingBackend::set_run_inline(bool run_inline) {
  std::lock_guard lock(mutex_);
  run_inline_ = run_inline;
}

void RecordingBackend::fail_build_menu(bool fail) {
  std::lock_guard lock(mutex_);
  fail_build_menu_ = fail;
}

void RecordingBackend::fail_create_tray(bool fail) {
  std::lock_guard lock(mutex_);
  fail_create_tray_ = fail;
}

void RecordingBackend::fail_decode_png(bool fail) {
  std::lock_guard lock(mutex_);
  fail_decode_png_ = fail;
}

// Takes one item at a time and runs it with the lock released, so work that posts more work is run
// by this same loop. Returns how many items ran.
int RecordingBackend::run_main_thread_work() {
  int ran = 0;
  while (true) {
    std::function<void()> work;
    {
      std::lock_guard lock(mutex_);
      if (main_thread_work_.empty()) return ran;
      work = std::move(main_thread_work_.front());
      main_thread_work_.pop_front();
    }
    work();
    ++ran;
  }
}

void RecordingBackend::discard_main_thread_work() {
  // The queue is swapped out under the lock, so the dropped functions are destroyed after the lock
  // is released.
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    dropped.swap(main_thread_work_);
  }
}

std::vector<std::string> RecordingBackend::operations() {
  std::lock_guard lock(mutex_);
  return operations_;
}

std::vector<RecordedEmit> RecordingBackend::emits() {
  std::lock_guard lock(mutex_);
  return emits_;
}

std::vector<RecordedEmit> RecordingBackend::emits_named(const std::string& event) {
  std::lock_guard lock(mutex_);
  std::vector<RecordedEmit> named;
  for (const auto& emit : emits_) {
    if (emit.event == event) named.push_back(emit);
  }
  return named;
}

bool RecordingBackend::visible(const std::string& label) {
  std::lock_guard lock(mutex_);
  return visible_.count(label) > 0;
}

std::optional<RecordedTray> RecordingBackend::tray(const std::string& id) {
  std::lock_guard lock(mutex_);
  const auto found = trays_.find(id);
  if (found == trays_.end()) return std::nullopt;
  return found->second;
}

std::optional<int> RecordingBackend::exit_code() {
  std::lock_guard lock(mutex_);
  return exit_code_;
}

std::size_t RecordingBackend::pending_main_thread_work() {
  std::lock_guard lock(mutex_);
  return main_thread_work_.size();
}

// Clears only the operation and emit logs; windows, trays, queued work and the exit code stay as
// they are.
void RecordingBackend::clear_records() {
  std::lock_guard lock(mutex_);
  operations_.clear();
  emits_.clear();
}

// The predicate is checked with mutex_ held, at the start and after each record; returns false if
// the timeout passes first.
bool RecordingBackend::wait_for(const std::function<bool(const std::vector<std::string>&)>& pred,
                                std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return pred(operations_); });
}

}  // namespace tarrymark::testing
