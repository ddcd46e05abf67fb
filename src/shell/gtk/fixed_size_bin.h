#pragma once

#include <gtk/gtk.h>

namespace tarrymark::gtk {

// A container that asks for exactly this size, whatever its child asks for, and gives the child
// all of its own. A web view asks for the height of its page once that is laid out, and a
// window that cannot be resized takes what its content asks for: between the two sits this.
// Main thread.
GtkWidget* fixed_size_bin_new(int width, int height);

}  // namespace tarrymark::gtk
