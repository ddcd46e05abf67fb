/*
 * Builds the shell's read-only context once from the compiled page table, the configuration, the
 * package info, the embedded icon and the resolved command grant.
 */
#include "shell/context/app_context.h"

#include "shell/context/embedded_icons.h"

namespace tarrymark {

// Only the package info can fail here; the icon is given as 32 by 32 over the embedded pixels.
Result<AppContext> build_context(PageTable pages) {
  auto provider = std::make_shared<const PageProvider>(std::move(pages));
  AppConfig config = make_app_config();
  auto package_info = make_package_info();
  if (!package_info) return package_info.error();
  return AppContext{std::move(config), std::move(package_info).value(),
                    WindowIcon{32, 32, default_window_icon_rgba()}, std::move(provider),
                    resolve_permitted_commands()};
}

}  // namespace tarrymark
