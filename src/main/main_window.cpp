/*
 * A close request on the window labelled "main" hides it instead; anything else proceeds
 * unchanged.
 */
#include "main/main_window.h"

namespace tarrymark {

void handle_main_window_close(const WindowRef& window, const WindowEvent& event) {
  if (event.kind() != WindowEventKind::close_requested) return;
  if (window.label() != "main") return;
  event.prevent_close();
  ignore_result(window.hide());
}

}  // namespace tarrymark
