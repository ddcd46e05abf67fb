#pragma once

// The Accessibility pane of the simulated System Settings: the program with a switch that grants
// or revokes the permission by rewriting the layer's permission file. Runs GTK on the calling
// thread until the window is closed; when the pane is already open, brings that window to the
// front and returns at once.

namespace tarrymark::sim {

int run_accessibility_pane();

}  // namespace tarrymark::sim
