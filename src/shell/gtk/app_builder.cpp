/*
 * Implements the builder and the run loop of the GTK application. Builder calls only collect hooks
 * and record registration errors. build reports the first recorded error before touching GTK, then
 * initialises GTK and hands the context and hooks to the backend. run posts the setup hook before
 * entering gtk_main, so it runs first in the loop, and tears the backend down after the loop
 * returns.
 */
#include "shell/gtk/app_builder.h"

#include <cstdio>
#include <gtk/gtk.h>

namespace tarrymark::gtk {

AppBuilder& AppBuilder::facility(FacilityRegistration registration) {
  const std::string family = registration.family;
  // Only "dialog" and "autostart" are accepted; emplace returning false marks a second
  // registration of the same family.
  if (family != "dialog" && family != "autostart") {
    errors_.push_back(Error{"the shell has no facility " + family});
  } else if (!hooks_.facilities.emplace(family, std::move(registration)).second) {
    errors_.push_back(Error{"the facility " + family + " is registered twice"});
  }
  return *this;
}

// A later call replaces the handler, as setup() does, whereas window event handlers accumulate.
AppBuilder& AppBuilder::invoke_handler(CommandHandler handler) {
  hooks_.command_handler = std::move(handler);
  return *this;
}

AppBuilder& AppBuilder::on_window_event(WindowEventHandler handler) {
  hooks_.window_event_handlers.push_back(std::move(handler));
  return *this;
}

AppBuilder& AppBuilder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

AppBuilder& AppBuilder::enable_standard_menu(bool enabled) {
  hooks_.standard_menu = enabled;
  return *this;
}

Result<App> AppBuilder::build(AppContext context) {
  // Only the first recorded error is returned, and GTK is never initialised when any registration
  // failed.
  if (!errors_.empty()) return errors_.front();
  if (!gtk_init_check(nullptr, nullptr)) return Error{"cannot open the display"};
  return App(GtkShellBackend::create(std::move(context), std::move(hooks_)), std::move(setup_));
}

int App::run() {
  backend_->loop_started();
  // Posting before gtk_main queues setup to run once the loop starts. If posting fails, the loop
  // is never entered.
  const bool posted =
      backend_
          ->run_on_main_thread([this] {
            if (!setup_) return;
            ShellHandle app = handle();
            if (auto done = setup_(app); !done) {
              std::fprintf(stderr, "error while running the application: setup failed: %s\n",
                           done.error().message.c_str());
              // Stops the loop with exit code 1 after the error has been printed.
              backend_->quit_loop(1);
            }
          })
          .ok();
  if (!posted) {
    std::fprintf(stderr, "error while running the application: the event loop is closed\n");
    return 1;
  }
  gtk_main();
  // Teardown runs only after gtk_main has returned, and the backend then supplies the exit code.
  backend_->loop_ended();
  backend_->cleanup();
  return backend_->exit_code();
}

}  // namespace tarrymark::gtk
