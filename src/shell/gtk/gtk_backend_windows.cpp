/*
 * Creates the configured windows, wires their GTK and WebKit signals to the backend, and answers
 * calls from their pages. create_windows builds one web context and settings for all views, then
 * for each window marked create attaches the command bridge and navigation guard, records it in
 * windows_ and labels_, connects its signals and loads its page. The signal handlers of a window
 * share one heap WindowSignals, which is freed when the delete-event handler is disconnected. Page
 * calls go either to the built-in facility commands, after a permission check, or to the app's
 * command handler, and events from pages fan out through the event bus.
 */
#include "shell/context/page_address.h"
#include "shell/context/permitted_commands.h"
#include "shell/gtk/gtk_backend.h"
#include "shell/gtk/navigation_guard.h"
#include "shell/gtk/page_server.h"
#include "shell/gtk/png_image.h"

namespace tarrymark::gtk {

namespace {

// What a window's signal handlers know: the backend outlives every window, which it destroys
// in cleanup().
struct WindowSignals {
  GtkShellBackend* backend;
  std::string label;
  // The last geometry seen starts at zero, so the first configure-event with a nonzero size
  // reports resized, and one at a nonzero position reports moved.
  int x = 0, y = 0, width = 0, height = 0;
};

WebViewSetup make_web_setup(const AppContext& context) {
  WebViewSetup setup;
  // The pages keep nothing of their own, so no web data goes to disk.
  setup.context = webkit_web_context_new_ephemeral();
  // Two small pages: a document cache is plenty.
  webkit_web_context_set_cache_model(setup.context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // The page scheme is registered on the shared context, so every view created from it can load
  // the app's pages.
  register_page_scheme(setup.context, context.pages);
  // No GPU compositing for two small pages: it costs memory and buys nothing here.
  setup.settings = webkit_settings_new_with_settings(
      "hardware-acceleration-policy", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER,
      "javascript-can-open-windows-automatically", FALSE, "enable-developer-extras", FALSE,
      nullptr);
  return setup;
}

}  // namespace

void GtkShellBackend::create_windows() {
  web_setup_ = make_web_setup(context_);
  const auto& icon = context_.default_window_icon;
  GdkPixbuf* pixbuf = pixbuf_from_rgba(icon.width, icon.height, icon.rgba);
  for (const auto& config : context_.config.windows) {
    // Windows with create set to false get no entry and no label, so has_window reports false for
    // them.
    if (!config.create) continue;
    ShellWindow window =
        create_shell_window(config, web_setup_, pixbuf, context_.config.product_name);
    // Later views join the first one's web process.
    if (!web_setup_.related) web_setup_.related = window.view;
    attach_command_bridge(window.view, config.label, this);
    guard_navigation(window.view);
    // The map's element is used from here on, not the moved-from local; std::map nodes do not
    // move, so the reference stays valid.
    auto& kept = windows_.emplace(config.label, std::move(window)).first->second;
    {
      std::lock_guard lock(labels_mutex_);
      labels_.insert(config.label);
    }
    connect_window_signals(config.label, kept);
    // The load starts only after load-changed is connected, so this load's commit and finish are
    // seen.
    webkit_web_view_load_uri(kept.view, page_url(config.page).c_str());
  }
  if (pixbuf) g_object_unref(pixbuf);
}

void GtkShellBackend::connect_window_signals(const std::string& label, ShellWindow& window) {
  // The handlers below share this object, but only the delete-event connection owns it and frees
  // it when that handler is disconnected.
  auto* signals = new WindowSignals{this, label};
  auto free_signals = [](gpointer data, GClosure*) { delete static_cast<WindowSignals*>(data); };
  g_signal_connect_data(window.window, "delete-event",
                        G_CALLBACK((+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                          auto* s = static_cast<WindowSignals*>(data);
                          // The close event carries a callback that sets refused, so any handler
                          // may veto; returning TRUE stops GTK from destroying the window.
                          bool refused = false;
                          s->backend->send_window_event(
                              s->label, WindowEvent(WindowEventKind::close_requested,
                                                    [&refused] { refused = true; }));
                          return refused;
                        })),
                        signals, free_signals, GConnectFlags{});
  g_signal_connect(
      window.window, "configure-event",
      G_CALLBACK((+[](GtkWidget*, GdkEventConfigure* event, gpointer data) -> gboolean {
        auto* s = static_cast<WindowSignals*>(data);
        // configure-event fires for moves and resizes alike, so each is detected by comparison
        // with the stored geometry.
        const bool moved = event->x != s->x || event->y != s->y;
        const bool resized = event->width != s->width || event->height != s->height;
        s->x = event->x;
        s->y = event->y;
        s->width = event->width;
        s->height = event->height;
        if (moved) s->backend->send_window_event(s->label, WindowEventKind::moved);
        if (resized) s->backend->send_window_event(s->label, WindowEventKind::resized);
        // Returning FALSE lets GTK continue its own handling of the event.
        return FALSE;
      })),
      signals);
  g_signal_connect(window.window, "focus-in-event",
                   G_CALLBACK((+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     auto* s = static_cast<WindowSignals*>(data);
                     s->backend->send_window_event(s->label, WindowEventKind::focused);
                     return FALSE;
                   })),
                   signals);
  g_signal_connect(window.window, "destroy", G_CALLBACK((+[](GtkWidget*, gpointer data) {
                     auto* s = static_cast<WindowSignals*>(data);
                     s->backend->window_destroyed(s->label);
                   })),
                   signals);
  g_signal_connect(window.view, "load-changed",
                   G_CALLBACK((+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                     auto* s = static_cast<WindowSignals*>(data);
                     s->backend->page_load_changed(s->label, event);
                   })),
                   signals);
}

void GtkShellBackend::send_window_event(const std::string& label, const WindowEvent& event) {
  // Every handler receives the same WindowRef, which holds a shared owner of the backend.
  const WindowRef window(shared_from_this(), label);
  for (const auto& handler : hooks_.window_event_handlers) handler(window, event);
}

void GtkShellBackend::window_destroyed(const std::string& label) {
  const auto found = windows_.find(label);
  if (found != windows_.end()) {
    // The view's subscriptions are forgotten before its entry, and with it the view pointer, is
    // erased.
    bus_.forget(found->second.view);
    windows_.erase(found);
  }
  // The label is removed even when windows_ has no entry, as happens during cleanup.
  std::lock_guard lock(labels_mutex_);
  labels_.erase(label);
}

void GtkShellBackend::page_load_changed(const std::string& label, WebKitLoadEvent event) {
  const auto found = windows_.find(label);
  if (found == windows_.end()) return;
  // loaded stays false from commit until finish, so page_loaded is true only once the current
  // document has finished loading.
  if (event == WEBKIT_LOAD_COMMITTED) {
    // A new document: the old one's subscriptions went with it.
    bus_.forget(found->second.view);
    found->second.loaded = false;
  } else if (event == WEBKIT_LOAD_FINISHED) {
    found->second.loaded = true;
  }
}

GtkWindow* GtkShellBackend::gtk_window(std::string_view label) {
  const auto found = windows_.find(label);
  return found == windows_.end() ? nullptr : found->second.window;
}

WebKitWebView* GtkShellBackend::web_view(std::string_view label) {
  const auto found = windows_.find(label);
  return found == windows_.end() ? nullptr : found->second.view;
}

bool GtkShellBackend::page_loaded(std::string_view label) {
  const auto found = windows_.find(label);
  return found != windows_.end() && found->second.loaded;
}

void GtkShellBackend::on_page_call(WebKitWebView* view, const std::string& window_label,
                                   std::string command, nlohmann::json args, Responder responder) {
  CommandCall call{std::move(command), std::move(args), window_label, handle(),
                   std::move(responder)};
  // Only facility commands are checked against permitted_commands for this window here; the rest
  // go straight to the app's handler.
  if (is_facility_command(call.name)) {
    if (!context_.permitted_commands.permits(call.name, window_label)) {
      return call.responder.reject(not_permitted_text(call.name, window_label));
    }
    return run_facility_command(*this, facilities_, view, call);
  }
  // A missing handler and a handler that returns false are both answered with a not-found
  // rejection.
  if (!hooks_.command_handler || !hooks_.command_handler(call)) {
    call.responder.reject(command_not_found_text(call.name));
  }
}

void GtkShellBackend::listen(WebKitWebView* view, std::string event, double handler) {
  bus_.listen(view, std::move(event), handler);
}

void GtkShellBackend::unlisten(WebKitWebView* view, const std::string& event, double handler) {
  bus_.unlisten(view, event, handler);
}

void GtkShellBackend::emit_from_page(std::optional<std::string> target, const std::string& event,
                                     std::string payload_json) {
  for (const auto& [label, window] : windows_) {
    // With no target, every window receives the event, including the one that sent it.
    if (!target || *target == label) bus_.deliver(window.view, event, payload_json);
  }
}

}  // namespace tarrymark::gtk
