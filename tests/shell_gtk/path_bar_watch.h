#pragma once

// Follows the path bar of a GTK 3 file chooser, which answers a change of folder over several
// turns of the main loop: it asks for the folder and each parent in turn, builds its buttons once
// all have answered, and asks for the icons of its home and desktop buttons, again after every
// restyle (the window losing or gaining focus). When it builds anew while such an icon query is in
// flight, GTK frees the old button and aborts on the late answer, so a test changes the folder
// only once the bar has settled. Main thread only.

#include <gtk/gtk.h>
#include <string>

namespace tarrymark::testing {

// Starts following the chooser's path bar; called as soon as the chooser is shown, before the
// main loop runs again, so that no build or restyle goes unseen. False when it has none.
bool follow_path_bar(GtkWidget* chooser);

// How many times the followed bar has built its buttons.
int path_bar_builds(GtkWidget* chooser);

// Whether the chooser is the focused window and restyled for it, and its path bar shows its
// buttons, the active one named `folder_name`, with no icon query in flight.
bool path_bar_settled(GtkWidget* chooser, const std::string& folder_name);

}  // namespace tarrymark::testing
