/*
 * Builds a toplevel GTK window around a new WebKit web view and applies a WindowConfig to both.
 * create_shell_window makes the view with new_web_view and stores a heap copy of the config on the
 * window for set_wm_functions, which runs on realize, once a GdkWindow exists. It then sets title,
 * size, geometry hints, position, decoration and stacking hints. The view goes into the window
 * directly, or into a fixed-size bin when the window is not resizable. center_on_screen and
 * set_click_through act on an existing window later.
 */
#include "shell/gtk/shell_window.h"

#include "shell/gtk/fixed_size_bin.h"

namespace tarrymark::gtk {

namespace {

// The SOURCE operator replaces pixels with fully transparent ones instead of blending over them;
// returning FALSE lets the remaining draw handlers, which paint the children, still run.
gboolean clear_background(GtkWidget*, cairo_t* cr, gpointer) {
  cairo_save(cr);
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_restore(cr);
  return FALSE;
}

void make_transparent(GtkWidget* window, WebKitWebView* view) {
  // Without an RGBA visual, as on a display with no compositor, the window stays opaque; the rest
  // still applies.
  if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window))) {
    gtk_widget_set_visual(window, visual);
  }
  gtk_widget_set_app_paintable(window, TRUE);
  g_signal_connect(window, "draw", G_CALLBACK(clear_background), nullptr);
  const GdkRGBA clear{0, 0, 0, 0};
  // The view gets a clear background too, or its own default background would cover the
  // transparent window.
  webkit_web_view_set_background_color(view, &clear);
}

// The window manager learns from these which buttons and actions the frame offers.
void set_wm_functions(GtkWidget* widget, gpointer data) {
  const auto* config = static_cast<const WindowConfig*>(data);
  // Moving is always offered. Maximising also needs resizing: for example, resizable false with
  // maximizable true gives no maximise button.
  int functions = GDK_FUNC_MOVE;
  if (config->resizable) functions |= GDK_FUNC_RESIZE;
  if (config->maximizable && config->resizable) functions |= GDK_FUNC_MAXIMIZE;
  if (config->minimizable) functions |= GDK_FUNC_MINIMIZE;
  if (config->closable) functions |= GDK_FUNC_CLOSE;
  gdk_window_set_functions(gtk_widget_get_window(widget), static_cast<GdkWMFunction>(functions));
}

// A window manager that maximises anyway (a double click on the title bar) is undone.
gboolean keep_unmaximised(GtkWidget* widget, GdkEventWindowState* event, gpointer) {
  if (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) {
    gtk_window_unmaximize(GTK_WINDOW(widget));
  }
  return FALSE;
}

// With a related view, the new view shares that view's web process and takes its context from it;
// otherwise it uses the shared context. Each view gets its own user content manager.
WebKitWebView* new_web_view(const WebViewSetup& setup) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  GObject* view = setup.related
                      ? G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", setup.related,
                                              "user-content-manager", content, "settings",
                                              setup.settings, nullptr))
                      : G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", setup.context,
                                              "user-content-manager", content, "settings",
                                              setup.settings, nullptr));
  // The view holds its own reference to the content manager, so the creation reference is
  // released.
  g_object_unref(content);
  return WEBKIT_WEB_VIEW(view);
}

}  // namespace

ShellWindow create_shell_window(const WindowConfig& config, const WebViewSetup& setup,
                                GdkPixbuf* icon, std::string_view default_title) {
  ShellWindow shell{config};
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  shell.window = GTK_WINDOW(window);
  shell.view = new_web_view(setup);
  // The window keeps the config it was made from, so the realize handler can read it.
  auto* kept = new WindowConfig(config);
  g_object_set_data_full(G_OBJECT(window), "tarrymark-config", kept,
                         [](gpointer data) { delete static_cast<WindowConfig*>(data); });

  const std::string title = config.title.value_or(std::string(default_title));
  gtk_window_set_title(shell.window, title.c_str());
  const int width = static_cast<int>(config.inner_size.width);
  const int height = static_cast<int>(config.inner_size.height);
  // Only the starting size; a resizable window can still change it.
  gtk_window_set_default_size(shell.window, width, height);
  gtk_window_set_resizable(shell.window, config.resizable);
  // The hints mask tells GDK which fields of geometry to read, so a missing min or max size is
  // left unset.
  if (config.min_size || config.max_size) {
    GdkGeometry geometry{};
    int hints = 0;
    if (config.min_size) {
      geometry.min_width = static_cast<int>(config.min_size->width);
      geometry.min_height = static_cast<int>(config.min_size->height);
      hints |= GDK_HINT_MIN_SIZE;
    }
    if (config.max_size) {
      geometry.max_width = static_cast<int>(config.max_size->width);
      geometry.max_height = static_cast<int>(config.max_size->height);
      hints |= GDK_HINT_MAX_SIZE;
    }
    gtk_window_set_geometry_hints(shell.window, nullptr, &geometry,
                                  static_cast<GdkWindowHints>(hints));
  }
  // An explicit position wins over centring.
  if (config.position) {
    gtk_window_move(shell.window, static_cast<int>((*config.position)[0]),
                    static_cast<int>((*config.position)[1]));
  } else if (config.center) {
    gtk_window_set_position(shell.window, GTK_WIN_POS_CENTER);
  }
  gtk_window_set_decorated(shell.window, config.decorations);
  gtk_window_set_deletable(shell.window, config.closable);
  gtk_window_set_keep_above(shell.window, config.always_on_top);
  gtk_window_set_keep_below(shell.window, config.always_on_bottom);
  if (config.visible_on_all_workspaces) gtk_window_stick(shell.window);
  gtk_window_set_skip_taskbar_hint(shell.window, config.skip_taskbar);
  // skip_taskbar also keeps the window out of the pager.
  gtk_window_set_skip_pager_hint(shell.window, config.skip_taskbar);
  gtk_window_set_focus_on_map(shell.window, config.focus);
  gtk_window_set_accept_focus(shell.window, config.focusable);
  if (icon) gtk_window_set_icon(shell.window, icon);
  if (config.transparent) make_transparent(window, shell.view);
  if (config.background_color) {
    const auto& c = *config.background_color;
    // Channels run from 0 to 255 and GdkRGBA from 0 to 1: 128, for example, becomes about 0.502.
    const GdkRGBA colour{c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0};
    webkit_web_view_set_background_color(shell.view, &colour);
  }
  // Connected to realize because gtk_widget_get_window only returns a window from then on.
  g_signal_connect(window, "realize", G_CALLBACK(set_wm_functions), kept);
  if (!config.maximizable) {
    g_signal_connect(window, "window-state-event", G_CALLBACK(keep_unmaximised), nullptr);
  }
  if (config.maximized) gtk_window_maximize(shell.window);
  if (config.fullscreen) gtk_window_fullscreen(shell.window);

  GtkWidget* content = GTK_WIDGET(shell.view);
  // The bin takes the configured width and height, so the view is held at that size.
  if (!config.resizable) {
    // The size of a window that cannot be resized is its definition's, not its page's.
    content = fixed_size_bin_new(width, height);
    gtk_container_add(GTK_CONTAINER(content), GTK_WIDGET(shell.view));
    // Showing the bin later shows only the bin itself, so the view inside it is shown here.
    gtk_widget_show(GTK_WIDGET(shell.view));
  }
  gtk_container_add(GTK_CONTAINER(window), content);
  gtk_widget_show(content);
  if (config.visible) gtk_widget_show(window);
  return shell;
}

void center_on_screen(GtkWindow* window) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
  // A hidden window that has not been realized has no GdkWindow, so the primary monitor is used;
  // if there is none, the first monitor.
  GdkMonitor* monitor = native ? gdk_display_get_monitor_at_window(display, native)
                               : gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return;
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  int width = 0, height = 0;
  gtk_window_get_size(window, &width, &height);
  // Centres within the work area: for example, a work area at x 0 that is 1920 wide and a window
  // 800 wide give x = 560.
  gtk_window_move(window, area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
}

void set_click_through(GtkWindow* window, bool ignore) {
  if (ignore) {
    // An empty region means no part of the window takes input; the nullptr below removes the shape
    // and restores normal input.
    cairo_region_t* nothing = cairo_region_create();
    gtk_widget_input_shape_combine_region(GTK_WIDGET(window), nothing);
    cairo_region_destroy(nothing);
  } else {
    gtk_widget_input_shape_combine_region(GTK_WIDGET(window), nullptr);
  }
}

}  // namespace tarrymark::gtk
