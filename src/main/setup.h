#pragma once

#include "common/result.h"
#include "main/commands.h"
#include "shell/shell_handle.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tarrymark {

struct SetupEnvironment {
  std::string applications = system_applications_folder();
  std::vector<std::uint8_t> tray_icon_png;  // the 22 x 22 template image
};

// The shell's setup hook, on the main thread once the loop is ready. An error ends the program.
Result<void> setup_app(ShellHandle& app, const SetupEnvironment& environment);

// Appends every installed candidate browser, in candidate order, without a test for duplicates.
void seed_excluded_browsers(Settings& settings, std::string_view applications);

}  // namespace tarrymark
