#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tarrymark::gtk {

struct AutostartOptions {
  std::vector<std::string> arguments;     // none for this program
  std::optional<std::string> executable;  // none: the running program's own path
  std::optional<std::string> app_name;    // none: the product name
};

// A facility the program registers with the application builder.
struct FacilityRegistration {
  std::string family;  // "dialog" or "autostart"
  AutostartOptions autostart;
};

inline FacilityRegistration dialog_facility() {
  return {"dialog", {}};
}
inline FacilityRegistration autostart_facility(AutostartOptions options = {}) {
  return {"autostart", std::move(options)};
}

}  // namespace tarrymark::gtk
