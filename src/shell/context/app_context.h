#pragma once

#include "common/result.h"
#include "config/app_config.h"
#include "shell/context/page_provider.h"
#include "shell/context/page_table.h"
#include "shell/context/permitted_commands.h"

#include <cstdint>
#include <memory>
#include <span>

namespace tarrymark {

// The default window icon, referring to pixels compiled into the program.
struct WindowIcon {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const std::uint8_t> rgba;  // 4 bytes a pixel, rows top down
};

// Everything the shell is built from. Made once, read-only afterwards.
struct AppContext {
  AppConfig config;
  PackageInfo package_info;
  WindowIcon default_window_icon;
  std::shared_ptr<const PageProvider> pages;
  PermittedCommands permitted_commands;
};

// Fails only when the version text does not parse; the caller treats that as fatal.
Result<AppContext> build_context(PageTable pages);

}  // namespace tarrymark
