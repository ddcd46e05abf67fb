#pragma once

#include "shell/window_event.h"

namespace tarrymark {

// Main thread. A close request on the settings window hides it instead, so its page keeps its
// state; every other window and event goes on as the shell would do it.
void handle_main_window_close(const WindowRef& window, const WindowEvent& event);

}  // namespace tarrymark
