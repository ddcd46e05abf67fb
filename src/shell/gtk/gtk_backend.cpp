/*
 * Implements the GtkShellBackend operations that may be called from any thread. Each one checks
 * whether the caller is on the main thread recorded at construction, and either acts at once or
 * posts a closure to queue_, which runs later in the order posted. Window labels are mirrored in
 * labels_ under labels_mutex_ so has_window can answer off the main thread, while windows_ itself
 * is touched only on the main thread. exit, the loop hooks and cleanup together decide how the
 * process ends.
 */
#include "shell/gtk/gtk_backend.h"

#include "shell/gtk/png_image.h"

#include <cstdio>
#include <cstdlib>

namespace tarrymark::gtk {

// main_thread_ is the constructing thread, and every later on_main_thread check compares against
// it, so create must run on the GTK main thread.
GtkShellBackend::GtkShellBackend(AppContext context, ShellHooks hooks)
    : context_(std::move(context)),
      hooks_(std::move(hooks)),
      main_thread_(std::this_thread::get_id()),
      tray_(context_.config.identifier, context_.config.product_name,
            [this](MenuEventHandler handler, std::string id) {
              // Outside the menu's signal: the handler may replace the very menu.
              ignore_result(queue_.post([this, handler = std::move(handler), id = std::move(id)] {
                // If the loop has already ended, the post fails and the menu event is dropped.
                handler(handle(), id);
              }));
            }) {
  // facilities_ points into context_, which lives as long as the backend.
  facilities_.config = &context_.config;
  facilities_.registered = hooks_.facilities;
}

GtkShellBackend::~GtkShellBackend() {
  // Off the main thread no GTK object may be touched, so the destructor then destroys nothing.
  if (on_main_thread()) cleanup();
}

std::shared_ptr<GtkShellBackend> GtkShellBackend::create(AppContext context, ShellHooks hooks) {
  // The constructor is private and the object is owned by a shared_ptr before create_windows and
  // start run, because handle() calls shared_from_this, which needs an existing owner.
  std::shared_ptr<GtkShellBackend> backend(
      new GtkShellBackend(std::move(context), std::move(hooks)));
  backend->create_windows();
  backend->context_.pages->start(backend->handle());
  return backend;
}

bool GtkShellBackend::has_window(std::string_view label) {
  std::lock_guard lock(labels_mutex_);
  return labels_.contains(label);
}

Result<void> GtkShellBackend::window_operation(std::string_view label,
                                               std::function<void(ShellWindow&)> op) {
  // The label is checked against the mirror, but the window may still be destroyed before posted
  // work runs, so run looks it up again and does nothing if it is gone.
  if (!has_window(label)) return Error{"no window with label " + std::string(label)};
  auto run = [this, label = std::string(label), op = std::move(op)] {
    if (auto found = windows_.find(label); found != windows_.end()) op(found->second);
  };
  if (on_main_thread()) {
    run();
    return {};
  }
  // Off the main thread, success means only that the operation was queued, not that it ran.
  return queue_.post(std::move(run));
}

Result<void> GtkShellBackend::show_window(std::string_view label) {
  return window_operation(label, [](ShellWindow& w) { gtk_widget_show(GTK_WIDGET(w.window)); });
}

Result<void> GtkShellBackend::hide_window(std::string_view label) {
  return window_operation(label, [](ShellWindow& w) { gtk_widget_hide(GTK_WIDGET(w.window)); });
}

Result<void> GtkShellBackend::center_window(std::string_view label) {
  return window_operation(label, [](ShellWindow& w) { center_on_screen(w.window); });
}

Result<void> GtkShellBackend::focus_window(std::string_view label) {
  return window_operation(label, [](ShellWindow& w) { gtk_window_present(w.window); });
}

Result<void> GtkShellBackend::set_ignore_mouse_events(std::string_view label, bool ignore) {
  return window_operation(label, [ignore](ShellWindow& w) { set_click_through(w.window, ignore); });
}

Result<void> GtkShellBackend::emit_to(std::string_view label, std::string_view event,
                                      std::string payload_json) {
  // The payload is checked before anything is posted, so the caller gets this error at once.
  if (!g_utf8_validate(payload_json.data(), static_cast<gssize>(payload_json.size()), nullptr)) {
    return Error{"the payload of " + std::string(event) + " is not UTF-8 text"};
  }
  if (on_main_thread()) {
    deliver(label, event, payload_json);
    return {};
  }
  return queue_.post([this, label = std::string(label), event = std::string(event),
                      payload = std::move(payload_json)] { deliver(label, event, payload); });
}

void GtkShellBackend::deliver(std::string_view label, std::string_view event,
                              const std::string& payload) {
  // The lookup happens at delivery time, so a window destroyed meanwhile receives nothing.
  if (auto found = windows_.find(label); found != windows_.end()) {
    bus_.deliver(found->second.view, event, payload);
  }
}

Result<void> GtkShellBackend::run_on_main_thread(std::function<void()> work) {
  return queue_.post(std::move(work));
}

Result<Menu> GtkShellBackend::build_menu(std::vector<MenuEntry> entries) {
  return Menu{std::move(entries)};
}

Result<void> GtkShellBackend::create_tray(TrayIconSpec spec) {
  // On the main thread the tray's own result is returned; a posted call discards it, so the caller
  // learns only whether the work was queued.
  if (on_main_thread()) return tray_.create(std::move(spec));
  return queue_.post(
      [this, spec = std::move(spec)]() mutable { ignore_result(tray_.create(std::move(spec))); });
}

bool GtkShellBackend::has_tray(std::string_view id) {
  return tray_.has(id);
}

Result<void> GtkShellBackend::set_tray_menu(std::string_view id, Menu menu) {
  if (on_main_thread()) return tray_.set_menu(id, menu);
  return queue_.post([this, id = std::string(id), menu = std::move(menu)] {
    ignore_result(tray_.set_menu(id, menu));
  });
}

Result<RgbaImage> GtkShellBackend::decode_png(const std::vector<std::uint8_t>& bytes) {
  return decode_png_bytes(bytes);
}

Result<void> GtkShellBackend::set_activation_policy(ActivationPolicy policy) {
  // There is no Dock here and the windows carry no menu bar: the request is only recorded.
  std::lock_guard lock(policy_mutex_);
  policy_ = policy;
  return {};
}

std::optional<ActivationPolicy> GtkShellBackend::activation_policy() {
  std::lock_guard lock(policy_mutex_);
  return policy_;
}

void GtkShellBackend::exit(int code) {
  // Quitting is posted even from the main thread, so it happens after the current handler returns;
  // a failed post means the queue has closed and falls through.
  if (loop_running_ && queue_.post([this, code] { quit_loop(code); })) return;
  // The loop cannot be reached: clean up now, as far as this thread may, and leave.
  if (on_main_thread()) cleanup();
  std::fflush(nullptr);
  // fflush(nullptr) flushes every C output stream before std::exit ends the process.
  std::exit(code);
}

Result<void> GtkShellBackend::spawn_detached(const std::string& program,
                                             const std::string& argument) {
  // An argument vector, not a command line: nothing in the argument reaches a shell.
  gchar* argv[] = {const_cast<gchar*>(program.c_str()), const_cast<gchar*>(argument.c_str()),
                   nullptr};
  GError* error = nullptr;
  // Without DO_NOT_REAP, GLib starts the child through an intermediate process, so no zombie
  // is left behind for a program that never waits.
  const auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_CHILD_INHERITS_STDIN);
  if (!g_spawn_async(nullptr, argv, nullptr, flags, nullptr, nullptr, nullptr, &error)) {
    // The message falls back to a fixed text in case GLib reports failure without an error.
    const std::string message = error ? error->message : "unknown error";
    g_clear_error(&error);
    return Error{"cannot start " + program + ": " + message};
  }
  return {};
}

void GtkShellBackend::loop_started() {
  loop_running_ = true;
}

void GtkShellBackend::loop_ended() {
  loop_running_ = false;
  // Closing drops work still queued, and later posts fail, which is how exit() knows to fall back
  // to ending the process itself.
  queue_.close();
}

void GtkShellBackend::quit_loop(int code) {
  // The first request wins: if exit(2) and then exit(0) are both posted, exit_code_ stays 2.
  if (quitting_) return;
  quitting_ = true;
  exit_code_ = code;
  gtk_main_quit();
}

void GtkShellBackend::cleanup() {
  // Cleanup is idempotent because both the destructor and exit() may reach it.
  if (cleaned_up_) return;
  cleaned_up_ = true;
  tray_.clear();
  // The map is moved out and the labels cleared before destroying, because each gtk_widget_destroy
  // fires the destroy signal into window_destroyed, which then finds nothing left to erase.
  auto windows = std::move(windows_);
  windows_.clear();
  {
    std::lock_guard lock(labels_mutex_);
    labels_.clear();
  }
  for (auto& [label, window] : windows) gtk_widget_destroy(GTK_WIDGET(window.window));
  // The web context and settings are released only after the views that use them are destroyed.
  if (web_setup_.settings) g_object_unref(web_setup_.settings);
  if (web_setup_.context) g_object_unref(web_setup_.context);
  web_setup_ = {};
}

}  // namespace tarrymark::gtk
