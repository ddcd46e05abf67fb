#pragma once

#include "common/result.h"

#include <string>
#include <string_view>
#include <vector>

namespace tarrymark::gtk {

// The launch-at-login registration as an XDG autostart entry:
// $XDG_CONFIG_HOME/autostart/<identifier>.desktop (XDG_CONFIG_HOME defaults to ~/.config).
struct AutostartTarget {
  std::string identifier;  // names the entry file
  std::string name;        // the entry's Name
  std::string executable;  // absolute path of the program
  std::vector<std::string> arguments;
};

std::string autostart_entry_path(std::string_view identifier);

// One argument quoted by the Desktop Entry rules for Exec, so that no character of it (space,
// quote, dollar, backslash, percent, newline) can split it or change the command.
std::string quote_exec_argument(std::string_view argument);

std::string autostart_entry_text(const AutostartTarget& target);

// Writes through a temporary file and a rename.
Result<void> enable_autostart(const AutostartTarget& target);
Result<void> disable_autostart(std::string_view identifier);
bool autostart_enabled(std::string_view identifier);

// The running program's absolute path.
Result<std::string> own_executable_path();

}  // namespace tarrymark::gtk
