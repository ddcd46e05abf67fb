#pragma once

// The status-bar icon as an Ayatana indicator that looks after its XEmbed stand-in: where no
// indicator host takes the icon, the indicator falls back to a tray icon; a template image is
// then drawn in the tray's foreground, and a desktop with no tray at all is reported once on the
// error output, since nothing else would show that the menu cannot be reached. Main thread.

#include "shell/shell_handle.h"

#include <gtk/gtk.h>
#include <string>

namespace tarrymark::gtk {

struct TrayIndicatorSpec {
  std::string indicator_id;
  std::string icon_name;  // found in icon_folder
  std::string icon_folder;
  RgbaImage image;  // what icon_name shows, for a stand-in that draws it itself
  bool is_template = false;
  std::string product_name;  // names the program in the warning
};

// A new indicator, not yet active; the caller owns the reference.
GObject* new_tray_indicator(const TrayIndicatorSpec& spec);

// The warning for a desktop where neither an indicator host nor a tray shows the icon.
std::string unreachable_tray_text(const std::string& product_name);

}  // namespace tarrymark::gtk
