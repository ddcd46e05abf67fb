#include "path_bar_watch.h"

#include <cstring>
#include <vector>

namespace tarrymark::testing {

namespace {

// Kept on the path bar itself, so that it lives exactly as long as the bar.
struct Followed {
  int builds = 0;
  // A button was added since the last one was removed: the build is already counted.
  bool building = false;
  // The window gained or lost focus and the bar has not been restyled for it yet: the restyle
  // starts icon queries.
  bool restyle_due = false;
};

constexpr const char* followed_key = "tarrymark-followed";
constexpr const char* awaits_icon_key = "tarrymark-awaits-icon";

std::vector<GtkWidget*> children(GtkWidget* widget) {
  std::vector<GtkWidget*> found;
  if (GTK_IS_CONTAINER(widget)) {
    gtk_container_forall(
        GTK_CONTAINER(widget),
        [](GtkWidget* child, gpointer list) {
          static_cast<std::vector<GtkWidget*>*>(list)->push_back(child);
        },
        &found);
  }
  return found;
}

GtkWidget* find_path_bar(GtkWidget* widget) {
  if (std::strcmp(G_OBJECT_TYPE_NAME(widget), "GtkPathBar") == 0) return widget;
  for (GtkWidget* child : children(widget)) {
    if (GtkWidget* bar = find_path_bar(child)) return bar;
  }
  return nullptr;
}

Followed* followed(GtkWidget* bar) {
  return bar ? static_cast<Followed*>(g_object_get_data(G_OBJECT(bar), followed_key)) : nullptr;
}

// The bar's folder buttons are toggle buttons; its two scroll buttons are plain ones.
std::vector<GtkWidget*> folder_buttons(GtkWidget* bar) {
  std::vector<GtkWidget*> buttons;
  for (GtkWidget* child : children(bar)) {
    if (GTK_IS_TOGGLE_BUTTON(child)) buttons.push_back(child);
  }
  return buttons;
}

// A home or desktop button holds an image beside its label, filled by an icon query. The root
// button's image is drawn at once, and a plain folder's button has only a label.
GtkWidget* queried_image(GtkWidget* button) {
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(button));
  if (!GTK_IS_BOX(child)) return nullptr;
  for (GtkWidget* part : children(child)) {
    if (GTK_IS_IMAGE(part)) return part;
  }
  return nullptr;
}

std::string label_of(GtkWidget* button) {
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(button));
  std::vector<GtkWidget*> parts = GTK_IS_BOX(child) ? children(child) : std::vector{child};
  for (GtkWidget* part : parts) {
    if (GTK_IS_LABEL(part)) return gtk_label_get_text(GTK_LABEL(part));
  }
  return {};
}

void await_icon(GtkWidget* image, bool awaits) {
  g_object_set_data(G_OBJECT(image), awaits_icon_key, awaits ? GINT_TO_POINTER(1) : nullptr);
}

void on_icon_answered(GtkWidget* image, GParamSpec*, gpointer) {
  await_icon(image, false);
}

void on_button_added(GtkContainer*, GtkWidget* widget, gpointer data) {
  if (!GTK_IS_TOGGLE_BUTTON(widget)) return;
  auto* state = static_cast<Followed*>(data);
  if (!state->building) ++state->builds;
  state->building = true;
  if (GtkWidget* image = queried_image(widget)) {
    // Made during the build; empty while its query is in flight.
    await_icon(image, gtk_image_get_storage_type(GTK_IMAGE(image)) == GTK_IMAGE_EMPTY);
    g_signal_connect(image, "notify::gicon", G_CALLBACK(on_icon_answered), nullptr);
  }
}

void on_button_removed(GtkContainer*, GtkWidget* widget, gpointer data) {
  if (GTK_IS_TOGGLE_BUTTON(widget)) static_cast<Followed*>(data)->building = false;
}

void on_state_flags_changed(GtkWidget* bar, GtkStateFlags previous, gpointer data) {
  if ((previous ^ gtk_widget_get_state_flags(bar)) & GTK_STATE_FLAG_BACKDROP) {
    static_cast<Followed*>(data)->restyle_due = true;
  }
}

// Runs after the bar's own handler, which has dropped its icons and asked for them again.
void on_restyled(GtkWidget* bar, gpointer data) {
  static_cast<Followed*>(data)->restyle_due = false;
  for (GtkWidget* button : folder_buttons(bar)) {
    if (GtkWidget* image = queried_image(button)) await_icon(image, true);
  }
}

}  // namespace

bool follow_path_bar(GtkWidget* chooser) {
  GtkWidget* bar = find_path_bar(chooser);
  if (!bar) return false;
  auto* state = new Followed;
  g_object_set_data_full(G_OBJECT(bar), followed_key, state,
                         [](gpointer data) { delete static_cast<Followed*>(data); });
  g_signal_connect(bar, "add", G_CALLBACK(on_button_added), state);
  g_signal_connect(bar, "remove", G_CALLBACK(on_button_removed), state);
  g_signal_connect(bar, "state-flags-changed", G_CALLBACK(on_state_flags_changed), state);
  g_signal_connect(bar, "style-updated", G_CALLBACK(on_restyled), state);
  return true;
}

int path_bar_builds(GtkWidget* chooser) {
  const Followed* state = followed(find_path_bar(chooser));
  return state ? state->builds : 0;
}

bool path_bar_settled(GtkWidget* chooser, const std::string& folder_name) {
  GtkWidget* bar = find_path_bar(chooser);
  const Followed* state = followed(bar);
  if (!state || state->restyle_due || !gtk_window_is_active(GTK_WINDOW(chooser))) return false;
  bool shows_folder = false;
  for (GtkWidget* button : folder_buttons(bar)) {
    GtkWidget* image = queried_image(button);
    if (image && g_object_get_data(G_OBJECT(image), awaits_icon_key)) return false;
    if (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(button))) {
      shows_folder = gtk_widget_get_mapped(button) && label_of(button) == folder_name;
    }
  }
  return shows_folder;
}

}  // namespace tarrymark::testing
