// Builds the application's two windows with their pages and the status-bar icon on the GTK
// shell and idles until SIGTERM or SIGINT; with --show both windows are shown, for a look. Prints,
// once the setup hook has run and both pages have loaded, the time since the program started:
// "ready after <ms> ms".

#include "shell/context/embedded_icons.h"
#include "shell/context/embedded_pages.h"
#include "shell/gtk/app_builder.h"
#include "shell/gtk/process_environment.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <glib-unix.h>

namespace {

using namespace tarrymark;

// Initialized before main runs, so the reported time also covers the work done before main.
const auto started = std::chrono::steady_clock::now();

// Run from the main loop when SIGTERM or SIGINT arrives; removing the source means each signal
// source fires only once.
gboolean stop(gpointer data) {
  static_cast<ShellHandle*>(data)->exit(0);
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk::prepare_process_environment();
  // Only the first argument is looked at; anything else on the command line is ignored.
  const bool show = argc > 1 && std::strcmp(argv[1], "--show") == 0;
  auto context = build_context(embedded_page_table());
  if (!context) {
    std::fprintf(stderr, "shell_demo: %s\n", context.error().message.c_str());
    // Exit code 101 marks a context that could not be built and 1 an application that could not be
    // built, so the two failures can be told apart.
    return 101;
  }
  bool setup_ran = false;
  auto built = gtk::AppBuilder()
                   .facility(gtk::dialog_facility())
                   .facility(gtk::autostart_facility())
                   .invoke_handler([](CommandCall& call) {
                     // Only get_settings is answered, with a fixed settings object; returning
                     // false reports every other command as not handled here.
                     if (call.name != "get_settings") return false;
                     call.responder.resolve_json(
                         R"({"enabled":true,"delay_ms":1200,"show_overlay":true,"excluded":[]})");
                     return true;
                   })
                   .setup([&setup_ran, show](ShellHandle& app) -> Result<void> {
                     // The tray icon is decoded from the embedded PNG; a decode or tray failure is
                     // returned as the setup's error.
                     auto image = app.decode_png(tray_icon_png());
                     if (!image) return image.error();
                     Menu menu{{{MenuEntryKind::check_item, "toggle", "Guard Enabled", true, true},
                                {MenuEntryKind::separator, "", "", true, false},
                                {MenuEntryKind::item, "quit", "Quit Tarrymark", true, false}}};
                     auto tray =
                         app.create_tray({"tray", std::move(image).value(), true, std::move(menu),
                                          [](const ShellHandle& shell, const std::string& id) {
                                            if (id == "quit") shell.exit(0);
                                          }});
                     if (!tray) return tray.error();
                     if (show) {
                       for (const char* label : {"main", "overlay"}) {
                         ignore_result(app.window(label)->show());
                       }
                     }
                     // Set only after the tray exists, so a setup that fails early leaves the
                     // ready line unprinted.
                     setup_ran = true;
                     return {};
                   })
                   .build(std::move(context).value());
  if (!built) {
    std::fprintf(stderr, "shell_demo: %s\n", built.error().message.c_str());
    return 1;
  }
  auto app = std::move(built).value();
  auto& backend = app.backend();
  ShellHandle handle = app.handle();
  // The handle lives in main until app.run returns, so the pointer given to both signal sources
  // stays valid while the loop can call them.
  g_unix_signal_add(SIGTERM, stop, &handle);
  g_unix_signal_add(SIGINT, stop, &handle);
  // Checks every 5 ms until both pages have loaded after setup.
  g_timeout_add(
      5,
      +[](gpointer data) -> gboolean {
        // The pair is allocated on the heap because the timeout outlives this statement; it is
        // deleted exactly once, when the line is printed and the source removed.
        auto* state = static_cast<std::pair<bool*, gtk::GtkShellBackend*>*>(data);
        if (!*state->first || !state->second->page_loaded("main") ||
            !state->second->page_loaded("overlay")) {
          return G_SOURCE_CONTINUE;
        }
        const auto elapsed = std::chrono::steady_clock::now() - started;
        // Printed and flushed at once so that a process reading the output sees the line while the
        // demo keeps idling.
        std::printf("ready after %lld ms\n",
                    static_cast<long long>(
                        std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
        std::fflush(stdout);
        delete state;
        return G_SOURCE_REMOVE;
      },
      new std::pair<bool*, gtk::GtkShellBackend*>(&setup_ran, &backend));
  // The status passed to exit by the signal handler or the Quit item becomes the process's exit
  // code.
  return app.run();
}
