#pragma once

#include <webkit2/webkit2.h>

namespace tarrymark::gtk {

// Keeps the view, and every frame in it, on the program's own pages: any other navigation and
// every new window are refused. Together with the bridge's own check this keeps foreign content
// away from the command bridge.
void guard_navigation(WebKitWebView* view);

}  // namespace tarrymark::gtk
