#pragma once

#include "shell/context/page_provider.h"

#include <memory>
#include <webkit2/webkit2.h>

namespace tarrymark::gtk {

// Serves the page files under the program's scheme to every web view of the context. Requests
// arrive on the main thread; each one decodes its file afresh.
void register_page_scheme(WebKitWebContext* context, std::shared_ptr<const PageProvider> pages);

}  // namespace tarrymark::gtk
