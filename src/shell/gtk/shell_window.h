#pragma once

#include "config/app_config.h"

#include <gtk/gtk.h>
#include <string>
#include <string_view>
#include <webkit2/webkit2.h>

namespace tarrymark::gtk {

// What every web view of the application shares: one context, so that both share one web
// process, and one set of settings.
struct WebViewSetup {
  WebKitWebContext* context = nullptr;
  WebKitSettings* settings = nullptr;
  WebKitWebView* related = nullptr;  // an earlier view whose web process the new one joins
};

struct ShellWindow {
  WindowConfig config;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  bool loaded = false;
};

// The window with its web view, every attribute of the definition applied, hidden unless the
// definition says otherwise. The page is not loaded yet. Main thread.
ShellWindow create_shell_window(const WindowConfig& config, const WebViewSetup& setup,
                                GdkPixbuf* icon, std::string_view default_title);

// Centres the window on the monitor it is on (the primary one while it is hidden).
void center_on_screen(GtkWindow* window);

// An empty input shape lets every click through to what lies below.
void set_click_through(GtkWindow* window, bool ignore);

}  // namespace tarrymark::gtk
