#pragma once

// The command bridge of one web view: pages post {cmd, args} to the message handler "tarrymark"
// and get one reply. Messages arrive on the main thread, one at a time.

#include "shell/command_call.h"

#include <nlohmann/json.hpp>
#include <string>
#include <webkit2/webkit2.h>

namespace tarrymark::gtk {

inline constexpr const char* bridge_handler_name = "tarrymark";

// Receives the calls that passed the bridge's own checks.
class PageCallTarget {
 public:
  virtual ~PageCallTarget() = default;
  virtual void on_page_call(WebKitWebView* view, const std::string& window_label,
                            std::string command, nlohmann::json args, Responder responder) = 0;
};

// Registers the handler on the view's own content manager. Only a view that shows one of the
// program's own pages may call; the target must outlive the view.
void attach_command_bridge(WebKitWebView* view, std::string window_label, PageCallTarget* target);

std::string refused_origin_text(std::string_view command);

}  // namespace tarrymark::gtk
