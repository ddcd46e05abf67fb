/*
 * Finds the colour a template tray image should be drawn in. find_xembed_tray looks up the owner
 * of the screen's _NET_SYSTEM_TRAY_Sn selection on X11 and reads the foreground from that owner's
 * _NET_SYSTEM_TRAY_COLORS property. theme_foreground reads the theme's text colour from a window
 * that is never shown. tinted repaints an image in a colour while keeping its opacity.
 */
#include "shell/gtk/tray_colours.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <cmath>
#include <gdk/gdkx.h>
#include <string>

namespace tarrymark::gtk {

namespace {

std::uint8_t channel(double value) {
  // Clamps to 0 to 1, then rounds: for example, 0.5 gives 127.5, which rounds to 128.
  return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0, 1.0) * 255.0));
}

// The twelve cardinals of _NET_SYSTEM_TRAY_COLORS begin with the foreground's red, green and
// blue, each 0 to 65535.
std::optional<GdkRGBA> published_foreground(GdkDisplay* display, Window manager) {
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // The trap catches any X error during the read, such as the manager's window having gone, so it
  // counts as a failure instead of reaching the default handler.
  gdk_x11_display_error_trap_push(display);
  const int status =
      XGetWindowProperty(xdisplay, manager, XInternAtom(xdisplay, "_NET_SYSTEM_TRAY_COLORS", False),
                         0, 12, False, XA_CARDINAL, &type, &format, &count, &after, &data);
  const bool failed = gdk_x11_display_error_trap_pop(display) != 0 || status != Success;
  std::optional<GdkRGBA> colour;
  // A property of any other type, format or length means no published colour.
  if (!failed && type == XA_CARDINAL && format == 32 && count == 12 && data) {
    // Xlib hands 32-bit items out as longs.
    const auto* values = reinterpret_cast<const unsigned long*>(data);
    // Each 16-bit value is scaled to 0 to 1: 32768, for example, gives about 0.5.
    colour = GdkRGBA{values[0] / 65535.0, values[1] / 65535.0, values[2] / 65535.0, 1.0};
  }
  if (data) XFree(data);
  return colour;
}

}  // namespace

XEmbedTray find_xembed_tray(GdkScreen* screen) {
  GdkDisplay* display = gdk_screen_get_display(screen);
  // XEmbed trays exist only on X11, so other displays report no tray.
  if (!GDK_IS_X11_DISPLAY(display)) return {};
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  const std::string selection =
      "_NET_SYSTEM_TRAY_S" + std::to_string(gdk_x11_screen_get_screen_number(screen));
  const Window manager =
      XGetSelectionOwner(xdisplay, XInternAtom(xdisplay, selection.c_str(), False));
  if (manager == None) return {};
  return {true, published_foreground(display, manager)};
}

GdkRGBA theme_foreground(GdkScreen* screen) {
  // A window that is never shown carries the theme's rules for a window's text.
  GtkWidget* probe = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_screen(GTK_WINDOW(probe), screen);
  GtkStyleContext* style = gtk_widget_get_style_context(probe);
  GdkRGBA colour{};
  gtk_style_context_get_color(style, gtk_style_context_get_state(style), &colour);
  gtk_widget_destroy(probe);
  return colour;
}

RgbaImage tinted(const RgbaImage& image, const GdkRGBA& colour) {
  RgbaImage result = image;
  // The i + 3 bound skips a trailing partial pixel. With colour alpha 0.5, a pixel alpha of 200
  // becomes 200/255*0.5*255, which is 100.
  for (std::size_t i = 0; i + 3 < result.pixels.size(); i += 4) {
    result.pixels[i] = channel(colour.red);
    result.pixels[i + 1] = channel(colour.green);
    result.pixels[i + 2] = channel(colour.blue);
    result.pixels[i + 3] = channel(image.pixels[i + 3] / 255.0 * colour.alpha);
  }
  return result;
}

}  // namespace tarrymark::gtk
