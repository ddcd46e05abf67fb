#pragma once

// The facility commands that this shell carries. Main thread only.

#include "config/app_config.h"
#include "shell/command_call.h"
#include "shell/gtk/shell_facilities.h"

#include <gtk/gtk.h>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <webkit2/webkit2.h>

namespace tarrymark::gtk {

// What the facility commands need of the shell.
class FacilityHost {
 public:
  virtual ~FacilityHost() = default;
  virtual void listen(WebKitWebView* view, std::string event, double handler) = 0;
  virtual void unlisten(WebKitWebView* view, const std::string& event, double handler) = 0;
  // To every window without a target label.
  virtual void emit_from_page(std::optional<std::string> target, const std::string& event,
                              std::string payload_json) = 0;
  virtual GtkWindow* gtk_window_of(std::string_view label) = 0;
};

struct FacilityContext {
  const AppConfig* config = nullptr;
  std::map<std::string, FacilityRegistration, std::less<>> registered;  // by family
};

// Runs a permitted facility command and answers it; one the shell does not carry is answered
// with an error that says so.
void run_facility_command(FacilityHost& host, const FacilityContext& facilities,
                          WebKitWebView* view, CommandCall& call);

std::string not_available_text(std::string_view command);
std::string not_permitted_text(std::string_view command, std::string_view window_label);

}  // namespace tarrymark::gtk
