// The least that a GTK program with two small pages in one WebKit web process costs: the floor
// under the real program's start-up and idle memory. bench/program_footprint.py measures it with
// --program bench/webkit_floor, in the same way as the program itself: the first window is shown
// and titled "Tarrymark" for the map watcher, the second stays hidden, and both pages are served
// from memory through a scheme of their own with the program's web settings.

#include <gtk/gtk.h>
#include <initializer_list>
#include <webkit2/webkit2.h>

namespace {

constexpr char page[] = "<!doctype html><html><body><p>Tarrymark</p></body></html>";

void serve(WebKitURISchemeRequest* request, gpointer) {
  GInputStream* stream = g_memory_input_stream_new_from_data(page, sizeof page - 1, nullptr);
  webkit_uri_scheme_request_finish(request, stream, sizeof page - 1, "text/html");
  g_object_unref(stream);
}

}  // namespace

int main(int argc, char** argv) {
  g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(context, "floor", serve, nullptr, nullptr);
  WebKitSettings* settings = webkit_settings_new_with_settings(
      "hardware-acceleration-policy", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, nullptr);
  GtkWidget* first = nullptr;
  for (const char* name : {"index.html", "overlay.html"}) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), first ? "overlay" : "Tarrymark");
    gtk_window_set_default_size(GTK_WINDOW(window), 440, 640);
    GtkWidget* view = GTK_WIDGET(first ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", first,
                                                      "settings", settings, nullptr)
                                       : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                                      "settings", settings, nullptr));
    gtk_container_add(GTK_CONTAINER(window), view);
    gchar* uri = g_strconcat("floor://localhost/", name, nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
    g_free(uri);
    if (!first) {
      gtk_widget_show_all(window);
      first = view;
    }
  }
  gtk_main();
  return 0;
}
