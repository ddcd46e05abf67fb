#pragma once

// Puts the application together on the GTK shell, on the main thread:
//
//   auto app = AppBuilder()
//                  .facility(dialog_facility())
//                  .facility(autostart_facility())
//                  .invoke_handler(dispatch_command)
//                  .on_window_event(handle_main_window_close)
//                  .setup(setup_hook)
//                  .build(std::move(context));
//   if (!app) { report app.error(); exit non-zero; }
//   return app.value().run();

#include "common/result.h"
#include "shell/command_call.h"
#include "shell/context/app_context.h"
#include "shell/gtk/gtk_backend.h"
#include "shell/gtk/shell_facilities.h"
#include "shell/shell_handle.h"
#include "shell/window_event.h"

#include <functional>
#include <memory>
#include <vector>

namespace tarrymark::gtk {

using SetupHook = std::function<Result<void>(ShellHandle& app)>;

class App {
 public:
  // Runs the event loop on the main thread until the application is asked to exit, then
  // destroys the windows and icons and returns the exit code. The setup hook runs once, first
  // thing in the loop; an error from it is written to the error output and gives exit code 1.
  int run();

  ShellHandle handle() const { return backend_->handle(); }
  GtkShellBackend& backend() const { return *backend_; }

 private:
  friend class AppBuilder;
  App(std::shared_ptr<GtkShellBackend> backend, SetupHook setup)
      : backend_(std::move(backend)), setup_(std::move(setup)) {}

  std::shared_ptr<GtkShellBackend> backend_;
  SetupHook setup_;
};

class AppBuilder {
 public:
  // Registers one of the shell's facilities ("dialog", "autostart"); a second registration of
  // the same facility, or an unknown one, makes build() fail.
  AppBuilder& facility(FacilityRegistration registration);
  AppBuilder& plugin(FacilityRegistration registration) {
    return facility(std::move(registration));
  }
  AppBuilder& invoke_handler(CommandHandler handler);
  // Appends a handler; every handler sees every event of every window.
  AppBuilder& on_window_event(WindowEventHandler handler);
  AppBuilder& setup(SetupHook hook);
  // The shell's standard application menu; on, unless switched off. GTK windows carry no menu
  // bar, so the switch is only kept.
  AppBuilder& enable_standard_menu(bool enabled);

  // Initialises GTK, creates every window of the context hidden (as defined) and starts loading
  // their pages. Main thread, after prepare_process_environment; fails without a display.
  Result<App> build(AppContext context);

 private:
  ShellHooks hooks_;
  SetupHook setup_;
  std::vector<Error> errors_;
};

}  // namespace tarrymark::gtk
