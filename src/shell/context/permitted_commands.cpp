/*
 * Defines the shell's facilities and their permissions, and resolves the program's grant into a
 * map from full command name to the windows allowed to call it. The definitions are function-local
 * statics built on first use. Resolving walks each chosen permission id, finds that permission in
 * its facility and enters all of its commands under one shared rule. permits then checks for an
 * exact command name and an exact window label.
 */
#include "shell/context/permitted_commands.h"

#include <algorithm>
#include <initializer_list>

namespace tarrymark {

namespace {

// A family whose permissions are one per command, "allow-<command>", all in its default set.
Facility whole_family(std::string family, std::initializer_list<std::string_view> commands) {
  Facility facility{family, {}, {}};
  for (std::string_view command : commands) {
    // For family "tray" and command "set_title" this gives permission "allow-set_title", which
    // grants "tray.set_title".
    const std::string id = "allow-" + std::string(command);
    facility.permissions.push_back({id, {family + "." + std::string(command)}});
    facility.default_set.push_back(id);
  }
  return facility;
}

}  // namespace

const std::vector<Facility>& core_facilities() {
  // Built once on first call and reused; the order is the nine families that
  // resolve_permitted_commands walks.
  static const std::vector<Facility> families = {
      whole_family("app", {"name", "version", "identifier", "shell_version", "bundle_type",
                           "supports_multiple_windows", "register_listener", "remove_listener"}),
      whole_family("event", {"listen", "unlisten", "emit", "emit_to"}),
      whole_family("image", {"new", "from_bytes", "from_path", "rgba", "size"}),
      whole_family("menu", {"new",
                            "create_default",
                            "append",
                            "prepend",
                            "insert",
                            "remove",
                            "remove_at",
                            "items",
                            "get",
                            "popup",
                            "set_as_app_menu",
                            "set_as_window_menu",
                            "set_as_windows_menu_for_nsapp",
                            "set_as_help_menu_for_nsapp",
                            "text",
                            "set_text",
                            "is_enabled",
                            "set_enabled",
                            "is_checked",
                            "set_checked",
                            "set_accelerator",
                            "set_icon"}),
      whole_family("path", {"resolve_directory", "resolve", "normalize", "join", "dirname",
                            "extname", "basename", "is_absolute"}),
      whole_family("resources", {"close"}),
      whole_family("tray", {"new", "get_by_id", "remove_by_id", "set_icon", "set_icon_as_template",
                            "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click",
                            "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}),
      whole_family("webview", {"get_all_webviews", "webview_position", "webview_size",
                               "internal_toggle_devtools"}),
      whole_family("window", {"get_all_windows",
                              "inner_position",
                              "outer_position",
                              "inner_size",
                              "outer_size",
                              "scale_factor",
                              "is_fullscreen",
                              "is_minimized",
                              "is_maximized",
                              "is_focused",
                              "is_decorated",
                              "is_resizable",
                              "is_maximizable",
                              "is_minimizable",
                              "is_closable",
                              "is_visible",
                              "is_enabled",
                              "is_always_on_top",
                              "title",
                              "theme",
                              "current_monitor",
                              "primary_monitor",
                              "available_monitors",
                              "monitor_from_point",
                              "cursor_position",
                              "activity_name",
                              "scene_identifier",
                              "internal_toggle_maximize"}),
  };
  return families;
}

const Facility& dialog_facility_definition() {
  // The ask and confirm boxes are message boxes with other buttons.
  static const Facility dialog{
      "dialog",
      {{"allow-ask", {"dialog.message"}},
       {"allow-confirm", {"dialog.message"}},
       {"allow-message", {"dialog.message"}},
       {"allow-open", {"dialog.open"}},
       {"allow-save", {"dialog.save"}}},
      {"allow-ask", "allow-confirm", "allow-message", "allow-open", "allow-save"}};
  return dialog;
}

const Facility& autostart_facility_definition() {
  static const Facility autostart = whole_family("autostart", {"enable", "disable", "is_enabled"});
  return autostart;
}

// An unknown command is refused outright; otherwise the label must equal one of the rule's
// windows.
bool PermittedCommands::permits(std::string_view command, std::string_view window_label) const {
  const auto found = entries.find(command);
  if (found == entries.end()) return false;
  const auto& windows = found->second.windows;
  return std::find(windows.begin(), windows.end(), window_label) != windows.end();
}

PermittedCommands resolve_permitted_commands() {
  // Every granted command gets this same rule, for the windows "main" and "overlay".
  const CommandRule rule{{"main", "overlay"}};
  PermittedCommands table;
  // Each id is matched against every permission of the facility, and an id with no match grants
  // nothing. emplace keeps an entry that is already present, so dialog.message is stored once.
  const auto grant = [&](const Facility& facility, const std::vector<std::string>& permission_ids) {
    for (const auto& id : permission_ids) {
      for (const auto& permission : facility.permissions) {
        if (permission.id != id) continue;
        for (const auto& command : permission.commands) table.entries.emplace(command, rule);
      }
    }
  };
  for (const auto& family : core_facilities()) grant(family, family.default_set);
  grant(dialog_facility_definition(), dialog_facility_definition().default_set);
  // These are listed explicitly rather than taken from the default set. They are exactly the three
  // permissions that whole_family builds for autostart.
  grant(autostart_facility_definition(), {"allow-enable", "allow-disable", "allow-is_enabled"});
  return table;
}

// Any dot marks a facility command ("window.title"); a name with no dot is one of the program's
// own commands.
bool is_facility_command(std::string_view name) {
  return name.find('.') != std::string_view::npos;
}

}  // namespace tarrymark
