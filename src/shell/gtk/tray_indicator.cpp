/*
 * Subclasses AppIndicator to control what happens when the indicator falls back to an XEmbed
 * GtkStatusIcon. new_tray_indicator creates an instance with its id, category, icon name and icon
 * folder, then copies the spec into the instance's heap-allocated spec, which fall_back reads.
 * fall_back chains to the parent's fallback, draws template images in the theme's foreground when
 * the tray publishes no colour, and prints a warning at most once when no tray manager exists. The
 * spec is deleted on finalize.
 */
#include "shell/gtk/tray_indicator.h"

#include "shell/gtk/png_image.h"
#include "shell/gtk/tray_colours.h"

#include <cstdio>
#include <libayatana-appindicator/app-indicator.h>

namespace tarrymark::gtk {

namespace {

// The indicator's XEmbed stand-in is a GtkStatusIcon, deprecated but the only tray icon GTK 3
// has.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

struct TrayIndicator {
  // The parent instance must come first so that GObject casts between the two types work.
  AppIndicator parent;
  // Owned by the instance: allocated in tray_indicator_init and deleted in
  // tray_indicator_finalize.
  TrayIndicatorSpec* spec;
  // Set after the first warning, so each indicator prints it at most once.
  bool warned;
};

struct TrayIndicatorClass {
  AppIndicatorClass parent_class;
};

GType tray_indicator_get_type();
// Set once in class_init and used to chain up to AppIndicator's handlers.
gpointer tray_indicator_parent_class = nullptr;

TrayIndicator* as_tray_indicator(gpointer object) {
  return G_TYPE_CHECK_INSTANCE_CAST(object, tray_indicator_get_type(), TrayIndicator);
}

// Without published colours GTK draws a symbolic tray icon black, whatever the theme says, so
// the stand-in then shows the image tinted in the theme's foreground instead.
void draw_in_panel_colours(GtkStatusIcon* icon, const TrayIndicatorSpec& spec,
                           const XEmbedTray& tray) {
  // Non-template images are shown as loaded, and with a published foreground GTK draws the
  // symbolic icon in the tray's colour itself.
  if (!spec.is_template || tray.foreground) return;
  GdkScreen* screen = gtk_status_icon_get_screen(icon);
  const RgbaImage shape = tinted(spec.image, theme_foreground(screen));
  if (GdkPixbuf* pixbuf = pixbuf_from_rgba(shape.width, shape.height, shape.pixels)) {
    gtk_status_icon_set_from_pixbuf(icon, pixbuf);
    g_object_unref(pixbuf);
  }
}

GtkStatusIcon* fall_back(AppIndicator* indicator) {
  auto* self = as_tray_indicator(indicator);
  GtkStatusIcon* icon = APP_INDICATOR_CLASS(tray_indicator_parent_class)->fallback(indicator);
  // Even when the parent returns no icon, the default screen is still checked so the warning can
  // be printed.
  GdkScreen* screen = icon ? gtk_status_icon_get_screen(icon) : gdk_screen_get_default();
  const XEmbedTray tray = screen ? find_xembed_tray(screen) : XEmbedTray{};
  if (icon) draw_in_panel_colours(icon, *self->spec, tray);
  if (!tray.present && !self->warned) {
    self->warned = true;
    std::fprintf(stderr, "%s\n", unreachable_tray_text(self->spec->product_name).c_str());
    std::fflush(stderr);
  }
  return icon;
}

void tray_indicator_finalize(GObject* object) {
  // The spec is deleted before chaining up, since the parent's finalize is the last step on this
  // instance.
  delete as_tray_indicator(object)->spec;
  G_OBJECT_CLASS(tray_indicator_parent_class)->finalize(object);
}

void tray_indicator_class_init(gpointer klass, gpointer) {
  tray_indicator_parent_class = g_type_class_peek_parent(klass);
  G_OBJECT_CLASS(klass)->finalize = tray_indicator_finalize;
  APP_INDICATOR_CLASS(klass)->fallback = fall_back;
}

void tray_indicator_init(GTypeInstance* instance, gpointer) {
  auto* self = reinterpret_cast<TrayIndicator*>(instance);
  self->spec = new TrayIndicatorSpec();
  self->warned = false;
}

GType tray_indicator_get_type() {
  // The function-local static registers the type once, on first call; C++ makes that
  // initialisation thread-safe.
  static const GType type = g_type_register_static_simple(
      APP_INDICATOR_TYPE, "TarrymarkTrayIndicator", sizeof(TrayIndicatorClass),
      tray_indicator_class_init, sizeof(TrayIndicator), tray_indicator_init, GTypeFlags{});
  return type;
}

G_GNUC_END_IGNORE_DEPRECATIONS

}  // namespace

GObject* new_tray_indicator(const TrayIndicatorSpec& spec) {
  GObject* object = G_OBJECT(g_object_new(
      tray_indicator_get_type(), "id", spec.indicator_id.c_str(), "category", "ApplicationStatus",
      "icon-name", spec.icon_name.c_str(), "icon-theme-path", spec.icon_folder.c_str(), nullptr));
  // The indicator looks for a host only once it idles, after this has been filled in.
  *as_tray_indicator(object)->spec = spec;
  return object;
}

std::string unreachable_tray_text(const std::string& product_name) {
  // The message names both the missing hosts and the menu entries that become unreachable, so the
  // user knows what is lost.
  return product_name +
         ": warning: no status bar shows the icon: this desktop runs neither an indicator host "
         "nor a system tray, so the program's menu (Settings\u2026, Quit " +
         product_name + ") cannot be reached.";
}

}  // namespace tarrymark::gtk
