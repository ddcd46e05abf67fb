#pragma once

// What a template image is drawn in when the XEmbed tray draws it: the colours that the tray
// publishes, else the theme's foreground. Main thread.

#include "shell/shell_handle.h"

#include <gtk/gtk.h>
#include <optional>

namespace tarrymark::gtk {

struct XEmbedTray {
  bool present = false;               // a tray manager owns the screen's tray selection
  std::optional<GdkRGBA> foreground;  // what it asks icons to be drawn in, if it says
};

// The screen's XEmbed tray manager; none on a display that is not X11.
XEmbedTray find_xembed_tray(GdkScreen* screen);

// The foreground colour of the screen's theme, as a window's text is drawn.
GdkRGBA theme_foreground(GdkScreen* screen);

// The image's shape in the colour: every pixel takes its red, green and blue, and keeps its own
// opacity times the colour's.
RgbaImage tinted(const RgbaImage& image, const GdkRGBA& colour);

}  // namespace tarrymark::gtk
