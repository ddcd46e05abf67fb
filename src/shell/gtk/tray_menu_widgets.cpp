/*
 * Turns a plain Menu into a GtkMenu and reads one back into a Menu. Each item carries its entry id
 * as object data under id_key. One MenuActivation callback is owned by the menu widget and shared
 * by the "activate" handlers of all items. read_gtk_menu reports what the widgets show, using the
 * same id_key.
 */
#include "shell/gtk/tray_menu_widgets.h"

namespace tarrymark::gtk {

namespace {

// Each item's id is stored under this key by build_gtk_menu and read by both on_item_activate and
// read_gtk_menu.
constexpr const char* id_key = "tarrymark-id";

void on_item_activate(GtkMenuItem* item, gpointer data) {
  const auto& activate = *static_cast<MenuActivation*>(data);
  // The id string belongs to the item and is freed with it, so it is only valid during this call.
  activate(static_cast<const char*>(g_object_get_data(G_OBJECT(item), id_key)));
}

// Any kind not listed in the switch falls through to a plain labelled item.
GtkWidget* make_item(const MenuEntry& entry) {
  switch (entry.kind) {
    case MenuEntryKind::separator:
      return gtk_separator_menu_item_new();
    case MenuEntryKind::check_item: {
      GtkWidget* item = gtk_check_menu_item_new_with_label(entry.text.c_str());
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), entry.checked);
      return item;
    }
    case MenuEntryKind::item:
      break;
  }
  return gtk_menu_item_new_with_label(entry.text.c_str());
}

}  // namespace

GtkWidget* build_gtk_menu(const Menu& menu, MenuActivation on_activate) {
  GtkWidget* widget = gtk_menu_new();
  // The callback lives on the heap and is deleted by the menu's destroy notify. The items'
  // handlers point at it, so it lasts exactly as long as the menu.
  auto* shared = new MenuActivation(std::move(on_activate));
  g_object_set_data_full(G_OBJECT(widget), "tarrymark-activation", shared,
                         [](gpointer data) { delete static_cast<MenuActivation*>(data); });
  for (const auto& entry : menu.entries) {
    GtkWidget* item = make_item(entry);
    // The id is duplicated for each item and freed by g_free when the item goes away.
    g_object_set_data_full(G_OBJECT(item), id_key, g_strdup(entry.id.c_str()), g_free);
    gtk_widget_set_sensitive(item, entry.enabled);
    // Connected after the first state is set: setting it emits "activate" like a click.
    if (entry.kind != MenuEntryKind::separator) {
      g_signal_connect(item, "activate", G_CALLBACK(on_item_activate), shared);
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(widget), item);
    gtk_widget_show(item);
  }
  return widget;
}

Menu read_gtk_menu(GtkWidget* widget) {
  Menu menu;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* child = children; child; child = child->next) {
    auto* item = GTK_WIDGET(child->data);
    MenuEntry entry;
    // Items built elsewhere carry no id; they are read back with an empty id.
    if (const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), id_key))) {
      entry.id = id;
    }
    entry.enabled = gtk_widget_get_sensitive(item);
    if (GTK_IS_SEPARATOR_MENU_ITEM(item)) {
      entry.kind = MenuEntryKind::separator;
    } else {
      entry.kind = GTK_IS_CHECK_MENU_ITEM(item) ? MenuEntryKind::check_item : MenuEntryKind::item;
      entry.text = gtk_menu_item_get_label(GTK_MENU_ITEM(item));
      if (entry.kind == MenuEntryKind::check_item) {
        entry.checked = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item));
      }
    }
    menu.entries.push_back(std::move(entry));
  }
  // This frees only the list itself; the child widgets remain owned by the menu.
  g_list_free(children);
  return menu;
}

}  // namespace tarrymark::gtk
