/*
 * Defines a GTK container type whose size requests always report the width and height it was
 * created with, ignoring its child, and whose allocation hands its whole area to a visible child.
 * The type is registered on the first call to fixed_size_bin_get_type. fixed_size_bin_new sets the
 * two size fields only after g_object_new returns, so until then they hold GObject's zeroed
 * instance memory.
 */
#include "shell/gtk/fixed_size_bin.h"

namespace tarrymark::gtk {

namespace {

// GtkBin must be the first member so that the GObject casts between this struct and its parent
// types point at the same memory.
struct FixedSizeBin {
  GtkBin parent;
  int width;
  int height;
};

struct FixedSizeBinClass {
  GtkBinClass parent_class;
};

GType fixed_size_bin_get_type();

FixedSizeBin* as_bin(gpointer widget) {
  return G_TYPE_CHECK_INSTANCE_CAST(widget, fixed_size_bin_get_type(), FixedSizeBin);
}

// Minimum and natural are both the stored width, so the parent can neither shrink nor grow the
// request: a bin made 400 by 300 asks for 400 even if its child wants 900.
void preferred_width(GtkWidget* widget, int* minimum, int* natural) {
  *minimum = *natural = as_bin(widget)->width;
}

void preferred_height(GtkWidget* widget, int* minimum, int* natural) {
  *minimum = *natural = as_bin(widget)->height;
}

// The for-size variants ignore the size they are given, so a child that trades height for width
// cannot change the request.
void preferred_width_for_height(GtkWidget* widget, int, int* minimum, int* natural) {
  preferred_width(widget, minimum, natural);
}

void preferred_height_for_width(GtkWidget* widget, int, int* minimum, int* natural) {
  preferred_height(widget, minimum, natural);
}

void allocate(GtkWidget* widget, GtkAllocation* allocation) {
  gtk_widget_set_allocation(widget, allocation);
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget));
  // With no child, or a hidden one, only the bin's own allocation is recorded.
  if (!child || !gtk_widget_get_visible(child)) return;
  // GTK expects a child to be measured before it is given a size.
  GtkRequisition ignored;
  gtk_widget_get_preferred_size(child, &ignored, nullptr);
  gtk_widget_size_allocate(child, allocation);
}

void fixed_size_bin_class_init(gpointer klass, gpointer) {
  auto* widget_class = GTK_WIDGET_CLASS(klass);
  widget_class->get_preferred_width = preferred_width;
  widget_class->get_preferred_height = preferred_height;
  widget_class->get_preferred_width_for_height = preferred_width_for_height;
  widget_class->get_preferred_height_for_width = preferred_height_for_width;
  widget_class->size_allocate = allocate;
}

void fixed_size_bin_init(GTypeInstance* instance, gpointer) {
  // Without its own GdkWindow the bin shares its parent's coordinates, so handing the child the
  // same allocation places it exactly over the bin.
  gtk_widget_set_has_window(GTK_WIDGET(instance), FALSE);
}

GType fixed_size_bin_get_type() {
  // A function-local static registers the type once, on the first call.
  static const GType type = g_type_register_static_simple(
      GTK_TYPE_BIN, "TarrymarkFixedSizeBin", sizeof(FixedSizeBinClass), fixed_size_bin_class_init,
      sizeof(FixedSizeBin), fixed_size_bin_init, GTypeFlags{});
  return type;
}

}  // namespace

GtkWidget* fixed_size_bin_new(int width, int height) {
  auto* bin = as_bin(g_object_new(fixed_size_bin_get_type(), nullptr));
  bin->width = width;
  bin->height = height;
  return GTK_WIDGET(bin);
}

}  // namespace tarrymark::gtk
