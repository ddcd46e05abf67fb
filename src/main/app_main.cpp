/*
 * Builds and runs the desktop application. The generated application context is built on a
 * separate thread with an 8 MiB stack, and the main thread joins it. The context then goes to a
 * gtk::AppBuilder configured with the dialog and autostart facilities, the command handler, the
 * window-close handler and the setup step. Any failure prints to stderr and ends the process. On
 * success the process exits with the event loop's status.
 */
#include "main/app_main.h"

#include "macos/system_paths.h"
#include "main/commands.h"
#include "main/main_window.h"
#include "main/setup.h"
#include "shell/context/embedded_icons.h"
#include "shell/context/embedded_pages.h"
#include "shell/gtk/app_builder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <pthread.h>

namespace tarrymark {

namespace {

constexpr std::size_t context_stack_size = 8 * 1024 * 1024;

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::exit(EXIT_FAILURE);
}

// `out` points at an optional in the caller's frame; this is sound because the caller joins before
// that frame ends.
void* build_context_thread(void* out) {
  auto context = build_context(embedded_page_table());
  if (!context) {
    std::fprintf(stderr, "the generated application context failed during its creation: %s\n",
                 context.error().message.c_str());
    // exit here ends the whole process, not just this thread.
    std::exit(101);
  }
  *static_cast<std::optional<AppContext>*>(out) = std::move(context).value();
  return nullptr;
}

// The context is built on a thread of its own with a large stack; the main thread waits for it.
AppContext build_context_on_large_stack() {
  std::optional<AppContext> context;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, context_stack_size);
  pthread_t thread;
  const int started = pthread_create(&thread, &attributes, build_context_thread, &context);
  pthread_attr_destroy(&attributes);
  if (started != 0) {
    fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(started));
  }
  if (const int joined = pthread_join(thread, nullptr); joined != 0) {
    fatal(std::string("failed to join the context thread: ") + std::strerror(joined));
  }
  // Never empty here: the thread either fills the optional or has already exited the process.
  return std::move(*context);
}

}  // namespace

void app_main() {
  gtk::AppBuilder builder;
  builder.facility(gtk::dialog_facility())
      .facility(gtk::autostart_facility())
      .invoke_handler([](CommandCall& call) { return dispatch_command(call); })
      .on_window_event(handle_main_window_close)
      .setup([](ShellHandle& app) {
        // Setup receives the applications folder, which the environment can move off macOS, and
        // the tray icon.
        return setup_app(app, SetupEnvironment{system_applications_folder(), tray_icon_png()});
      });

  auto app = builder.build(build_context_on_large_stack());
  if (!app) fatal("error while running the application: " + app.error().message);
  // Exits with the loop's status instead of returning, which keeps app_main from ever returning.
  std::exit(app.value().run());
}

}  // namespace tarrymark
