#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tarrymark {

// One facility of the shell with its permissions. Facility commands are named
// "<family>.<command>"; the program's own commands carry no dot.
struct FacilityPermission {
  std::string id;                     // "allow-open", "allow-message", ...
  std::vector<std::string> commands;  // full names
};

struct Facility {
  std::string family;  // "window", "dialog", ...
  std::vector<FacilityPermission> permissions;
  std::vector<std::string> default_set;  // permission ids
};

// The nine families built into the shell, then the dialog and launch-at-login facilities.
const std::vector<Facility>& core_facilities();
const Facility& dialog_facility_definition();
const Facility& autostart_facility_definition();

// Who may call a permitted command: the program's own pages in these windows, with no scope.
struct CommandRule {
  std::vector<std::string> windows;
};

struct PermittedCommands {
  std::map<std::string, CommandRule, std::less<>> entries;

  bool permits(std::string_view command, std::string_view window_label) const;
};

// The program's one grant, resolved: the core default sets, the dialog default set and the three
// launch-at-login permissions, for the windows "main" and "overlay".
PermittedCommands resolve_permitted_commands();

bool is_facility_command(std::string_view name);

}  // namespace tarrymark
