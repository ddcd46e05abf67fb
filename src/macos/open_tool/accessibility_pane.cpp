/*
 * Shows a single GTK window with one switch that mirrors the simulated Accessibility permission
 * file. Flipping the switch writes the file, and a timer reads the file back so that changes made
 * elsewhere appear in the window. Claiming the pane instance comes first, so a second launch only
 * signals the running window and exits. The shared Pane struct connects the widgets, the request
 * socket and the re-entrancy flag for every callback.
 */
#include "macos/open_tool/accessibility_pane.h"

#include "macos/open_tool/pane_instance.h"
#include "macos/sim_link/sim_permission_file.h"

#include <cstdio>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <string>

namespace tarrymark::sim {

namespace {

// With a 300 ms period, a change made by another tool shows in the switch within about a third of
// a second.
constexpr unsigned refresh_interval_ms = 300;

// Lives on the stack of run_accessibility_pane; every callback gets its address, which stays valid
// because gtk_main returns before the struct goes out of scope.
struct Pane {
  PaneInstance instance;
  GtkWindow* window = nullptr;
  GtkSwitch* toggle = nullptr;
  GtkLabel* error = nullptr;
  // Set while refresh moves the switch, so that on_switched does not write back the value it has
  // just read.
  bool refreshing = false;
};

void on_switched(GObject*, GParamSpec*, gpointer data) {
  auto& pane = *static_cast<Pane*>(data);
  if (pane.refreshing) return;
  // A failed write shows its message under the switch, and a later successful write clears it.
  const auto written = write_permission_file(gtk_switch_get_active(pane.toggle));
  gtk_label_set_text(pane.error, written ? "" : written.error().message.c_str());
}

// Another tool may change the permission while the pane is open; the switch follows it.
gboolean refresh(gpointer data) {
  auto& pane = *static_cast<Pane*>(data);
  // A file that cannot be read now leaves the switch as it is.
  const auto granted = read_permission_file();
  // A failed read is skipped rather than treated as revoked.
  if (granted && gtk_switch_get_active(pane.toggle) != granted.value()) {
    pane.refreshing = true;
    gtk_switch_set_active(pane.toggle, granted.value());
    pane.refreshing = false;
  }
  return G_SOURCE_CONTINUE;
}

// Another request for the pane: its window comes to the front, as System Settings would.
gboolean on_request(gint, GIOCondition, gpointer data) {
  auto& pane = *static_cast<Pane*>(data);
  bool asked = false;
  while (take_pane_request(pane.instance)) asked = true;
  if (asked) gtk_window_present(pane.window);
  return G_SOURCE_CONTINUE;
}

int fail(const std::string& message) {
  std::fprintf(stderr, "tarrymark-open: %s\n", message.c_str());
  return 1;
}

}  // namespace

int run_accessibility_pane() {
  // An error exits with 1; an empty instance means the running pane was asked to come forward, so
  // this process exits with 0.
  auto claimed = claim_pane();
  if (!claimed) return fail(claimed.error().message);
  if (!claimed.value()) return 0;
  Pane pane;
  pane.instance = *claimed.value();
  // The lock and socket are released first so that the next request can open the pane instead of
  // waiting on this one.
  if (!gtk_init_check(nullptr, nullptr)) {
    release_pane(pane.instance);
    return fail("cannot open the display");
  }
  auto* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  pane.window = GTK_WINDOW(window);
  gtk_window_set_title(GTK_WINDOW(window), "Accessibility");
  gtk_window_set_default_size(GTK_WINDOW(window), 420, 160);
  auto* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 10);
  gtk_container_set_border_width(GTK_CONTAINER(box), 14);
  auto* intro = gtk_label_new("Allow the applications below to control your computer.");
  auto* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 10);
  auto* name = gtk_label_new("Tarrymark");
  pane.toggle = GTK_SWITCH(gtk_switch_new());
  const auto granted = read_permission_file();
  // An unreadable file shows the switch off.
  gtk_switch_set_active(pane.toggle, granted && granted.value());
  pane.error = GTK_LABEL(gtk_label_new(""));
  gtk_box_pack_start(GTK_BOX(row), name, FALSE, FALSE, 0);
  gtk_box_pack_end(GTK_BOX(row), GTK_WIDGET(pane.toggle), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), intro, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), row, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(pane.error), FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(window), box);
  // Connected only after the initial state is set, so that showing the pane never rewrites the
  // file.
  g_signal_connect(pane.toggle, "notify::active", G_CALLBACK(on_switched), &pane);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_timeout_add(refresh_interval_ms, refresh, &pane);
  g_unix_fd_add(pane.instance.listen_fd, G_IO_IN, on_request, &pane);
  gtk_widget_show_all(window);
  gtk_main();
  // Reached once the window is destroyed and gtk_main has returned.
  release_pane(pane.instance);
  return 0;
}

}  // namespace tarrymark::sim
