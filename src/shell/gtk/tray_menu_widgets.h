#pragma once

#include "shell/menu.h"

#include <functional>
#include <gtk/gtk.h>
#include <string>

namespace tarrymark::gtk {

using MenuActivation = std::function<void(const std::string& id)>;

// A GtkMenu of the entries, in order. Activating an item calls on_activate with its id; setting a
// check item's first state does not. The caller owns the (floating) menu.
GtkWidget* build_gtk_menu(const Menu& menu, MenuActivation on_activate);

// The entries as the widgets show them, for a check of what is on screen.
Menu read_gtk_menu(GtkWidget* menu);

}  // namespace tarrymark::gtk
