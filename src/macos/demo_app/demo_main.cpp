/*
 * Runs the demo editor: a GTK window whose key presses and releases become simulated keyboard
 * events sent through the link, with a log of what the event system let through, held back or
 * posted. on_key tracks which hardware keys are down so that it can mark repeats. on_event quits
 * on a Command-Q that was not held back: it hides the window, then follows the held keys until
 * they are released before leaving the GTK loop. DemoWindow lives on main's stack for the whole
 * loop, and every callback holds a reference to it.
 */
#include "macos/demo_app/demo_keys.h"
#include "macos/demo_app/demo_link.h"
#include "macos/demo_app/held_keys.h"

#include <cstdio>
#include <gtk/gtk.h>

namespace {

using namespace tarrymark;
using namespace tarrymark::demo;

struct DemoWindow {
  GtkWidget* window = nullptr;
  GtkLabel* status = nullptr;
  GtkTextBuffer* log = nullptr;
  DemoLink link;
  HeldKeys keys_down;  // a key already down marks a repeat; all are released after a quit
  // Set by the first quit, so that a later Command-Q, such as a repeat answered before the loop
  // ends, starts no second release follow.
  bool quitting = false;
};

// Every line goes to standard output too, which is how scripts and tests follow the demo.
void add_line(DemoWindow& demo, const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  GtkTextIter end;
  gtk_text_buffer_get_end_iter(demo.log, &end);
  gtk_text_buffer_insert(demo.log, &end, (line + "\n").c_str(), -1);
}

void on_event(DemoWindow& demo, const sim::KeyboardEvent& event, Arrival arrival) {
  const char* how = arrival == Arrival::passed   ? "received: "
                    : arrival == Arrival::posted ? "received (posted): "
                                                 : "held back: ";
  add_line(demo, how + describe(event));
  // A held-back Command-Q never quits; a passed or posted one does.
  if (arrival != Arrival::held_back && is_command_q(event) && !demo.quitting) {
    demo.quitting = true;
    add_line(demo, "quitting");
    // Hidden rather than destroyed: the destroy handler would end the main loop at once, before
    // the held keys are reported up.
    gtk_widget_hide(demo.window);
    release_held_keys(
        demo.link, demo.keys_down, [&demo](const std::string& line) { add_line(demo, line); },
        [] { gtk_main_quit(); });
  }
}

gboolean on_key(GtkWidget*, GdkEventKey* key, gpointer data) {
  auto& demo = *static_cast<DemoWindow*>(data);
  const auto code = virtual_key_code(key->hardware_keycode);
  // Keys with no virtual code are swallowed without being sent.
  if (!code) return TRUE;
  const bool pressed = key->type == GDK_KEY_PRESS;
  sim::KeyboardEvent event;
  event.keycode = *code;
  event.flags = event_flags(key->state, key->hardware_keycode, pressed);
  // insert fails for a key that is already down, so an X auto-repeat press is marked as a repeat.
  // For example, holding Q sends one key-down with autorepeat 0, then more with 1.
  const bool first_press = pressed && demo.keys_down.insert(key->hardware_keycode).second;
  if (!pressed) demo.keys_down.erase(key->hardware_keycode);
  // Modifier keys travel as flags-changed events and never carry the repeat mark.
  if (is_modifier_key(key->hardware_keycode)) {
    event.type = kCGEventFlagsChanged;
  } else {
    event.type = pressed ? kCGEventKeyDown : kCGEventKeyUp;
    event.autorepeat = pressed && !first_press ? 1 : 0;
  }
  send_event(demo.link, event);
  return TRUE;
}

void build_window(DemoWindow& demo) {
  demo.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(demo.window), "Demo Editor");
  gtk_window_set_default_size(GTK_WINDOW(demo.window), 460, 300);
  auto* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  gtk_container_set_border_width(GTK_CONTAINER(box), 10);
  auto* hint = gtk_label_new("Type here. Command is the Super key: Super+Q quits.");
  demo.status = GTK_LABEL(gtk_label_new(""));
  auto* view = gtk_text_view_new();
  gtk_text_view_set_editable(GTK_TEXT_VIEW(view), FALSE);
  gtk_widget_set_can_focus(view, FALSE);
  demo.log = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
  auto* scroller = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_container_add(GTK_CONTAINER(scroller), view);
  gtk_box_pack_start(GTK_BOX(box), hint, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(demo.status), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), scroller, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(demo.window), box);
  g_signal_connect(demo.window, "key-press-event", G_CALLBACK(on_key), &demo);
  g_signal_connect(demo.window, "key-release-event", G_CALLBACK(on_key), &demo);
  // Closing the window ends the main loop directly, with no release follow.
  g_signal_connect(demo.window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  DemoWindow demo;
  build_window(demo);
  // Capturing demo by reference holds because main does not return until gtk_main has.
  demo.link.on_event = [&demo](const sim::KeyboardEvent& event, Arrival arrival) {
    on_event(demo, event, arrival);
  };
  demo.link.on_status = [&demo](const std::string& status) {
    gtk_label_set_text(demo.status, status.c_str());
    add_line(demo, status);
  };
  start_link(demo.link);
  gtk_widget_show_all(demo.window);
  gtk_main();
}
