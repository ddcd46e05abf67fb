#pragma once

// The commands of the settings page. The shell calls dispatch_command on the main thread, one call
// at a time; every command answers before it returns and none starts a thread.

#include "macos/system_paths.h"
#include "settings/settings.h"
#include "shell/command_call.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarrymark {

inline constexpr std::array<std::string_view, 7> candidate_browsers = {
    "Google Chrome", "Brave Browser", "Microsoft Edge", "Arc", "Vivaldi", "Opera", "Chromium"};

inline constexpr std::string_view bundle_unreadable_text = "Could not read that app's bundle info";
// The Accessibility list of the Privacy & Security pane.
inline constexpr std::string_view accessibility_settings_url =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility";

// Where the commands look for the candidate browsers; tests give a folder of their own.
struct CommandEnvironment {
  std::string applications = system_applications_folder();
};

// folder + "/" + name + ".app"
std::string candidate_bundle_path(std::string_view folder, std::string_view name);

// The next installed candidate at or after `position` whose identifier is not listed; `position`
// moves past it. Nothing when the candidates are used up.
std::optional<ExcludedApp> next_browser_suggestion(std::size_t& position,
                                                   const std::vector<std::string>& excluded_ids,
                                                   std::string_view folder);

void reply_settings_result(Responder& responder, const Result<Settings>& result);

bool dispatch_command(CommandCall& call);
bool dispatch_command(CommandCall& call, const CommandEnvironment& environment);

}  // namespace tarrymark
