#pragma once

// The shell over GTK 3 and WebKitGTK. The ShellBackend operations may be called from any thread:
// off the main thread, window, tray and event operations are posted to it and not waited for.
// Windows, web views, the event bus and the tray widgets belong to the main thread; labels_mutex_
// guards the window labels that has_window reads, policy_mutex_ the recorded activation policy.

#include "shell/command_call.h"
#include "shell/context/app_context.h"
#include "shell/gtk/command_bridge.h"
#include "shell/gtk/event_bus.h"
#include "shell/gtk/facility_commands.h"
#include "shell/gtk/main_thread_queue.h"
#include "shell/gtk/shell_window.h"
#include "shell/gtk/tray_layer.h"
#include "shell/shell_handle.h"
#include "shell/window_event.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace tarrymark::gtk {

struct ShellHooks {
  CommandHandler command_handler;
  std::vector<WindowEventHandler> window_event_handlers;
  std::map<std::string, FacilityRegistration, std::less<>> facilities;
  bool standard_menu = true;
};

class GtkShellBackend final : public ShellBackend,
                              public PageCallTarget,
                              public FacilityHost,
                              public std::enable_shared_from_this<GtkShellBackend> {
 public:
  // On the main thread, after GTK is initialised: creates every window of the configuration
  // and starts loading its page.
  static std::shared_ptr<GtkShellBackend> create(AppContext context, ShellHooks hooks);
  ~GtkShellBackend() override;

  // ShellBackend.
  bool has_window(std::string_view label) override;
  Result<void> show_window(std::string_view label) override;
  Result<void> hide_window(std::string_view label) override;
  Result<void> center_window(std::string_view label) override;
  Result<void> focus_window(std::string_view label) override;
  Result<void> set_ignore_mouse_events(std::string_view label, bool ignore) override;
  Result<void> emit_to(std::string_view label, std::string_view event,
                       std::string payload_json) override;
  Result<void> run_on_main_thread(std::function<void()> work) override;
  Result<Menu> build_menu(std::vector<MenuEntry> entries) override;
  Result<void> create_tray(TrayIconSpec spec) override;
  bool has_tray(std::string_view id) override;
  Result<void> set_tray_menu(std::string_view id, Menu menu) override;
  Result<RgbaImage> decode_png(const std::vector<std::uint8_t>& bytes) override;
  Result<void> set_activation_policy(ActivationPolicy policy) override;
  void exit(int code) override;
  Result<void> spawn_detached(const std::string& program, const std::string& argument) override;

  ShellHandle handle() { return ShellHandle(shared_from_this()); }
  const AppContext& context() const { return context_; }

  // The loop, driven by App::run on the main thread.
  void loop_started();
  void loop_ended();
  int exit_code() const { return exit_code_; }
  // Leaves the loop with this code; main thread.
  void quit_loop(int code);
  // Destroys the windows and the tray icons; main thread.
  void cleanup();

  // What the shell shows, for tests and measurements; main thread.
  GtkWindow* gtk_window(std::string_view label);
  WebKitWebView* web_view(std::string_view label);
  bool page_loaded(std::string_view label);
  GtkWidget* tray_gtk_menu(std::string_view id) const { return tray_.gtk_menu(id); }
  std::optional<ActivationPolicy> activation_policy();
  bool standard_menu_enabled() const { return hooks_.standard_menu; }

 private:
  GtkShellBackend(AppContext context, ShellHooks hooks);
  void create_windows();
  void connect_window_signals(const std::string& label, ShellWindow& window);
  void send_window_event(const std::string& label, const WindowEvent& event);
  void window_destroyed(const std::string& label);
  void page_load_changed(const std::string& label, WebKitLoadEvent event);
  bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }
  // Runs now on the main thread, else posts; a window that does not exist is an error.
  Result<void> window_operation(std::string_view label, std::function<void(ShellWindow&)> op);
  void deliver(std::string_view label, std::string_view event, const std::string& payload);

  // PageCallTarget.
  void on_page_call(WebKitWebView* view, const std::string& window_label, std::string command,
                    nlohmann::json args, Responder responder) override;
  // FacilityHost.
  void listen(WebKitWebView* view, std::string event, double handler) override;
  void unlisten(WebKitWebView* view, const std::string& event, double handler) override;
  void emit_from_page(std::optional<std::string> target, const std::string& event,
                      std::string payload_json) override;
  GtkWindow* gtk_window_of(std::string_view label) override { return gtk_window(label); }

  AppContext context_;
  ShellHooks hooks_;
  FacilityContext facilities_;
  std::thread::id main_thread_;
  MainThreadQueue queue_;
  TrayLayer tray_;
  EventBus bus_;
  WebViewSetup web_setup_;
  std::map<std::string, ShellWindow, std::less<>> windows_;
  std::atomic<bool> loop_running_ = false;
  bool quitting_ = false;
  int exit_code_ = 0;
  bool cleaned_up_ = false;

  std::mutex labels_mutex_;
  std::set<std::string, std::less<>> labels_;
  std::mutex policy_mutex_;
  std::optional<ActivationPolicy> policy_;
};

}  // namespace tarrymark::gtk
