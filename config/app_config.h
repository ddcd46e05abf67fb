#pragma once

#include "common/result.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarrymark {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre;    // empty: no pre-release part
  std::string build;  // empty: no build part

  bool operator==(const SemVer&) const = default;
};

Result<SemVer> parse_semver(std::string_view text);

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string short_name;
};

enum class TitleBarStyle { standard };

struct LogicalSize {
  double width = 0;
  double height = 0;
};

struct RgbaColor {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
};

// One window as the shell creates it. The defaults are the shell's own; the two definitions of
// the application set what differs from them.
struct WindowConfig {
  std::string label = "main";
  std::string page = "index.html";
  std::optional<std::string> title;  // none: the shell's own
  bool create = true;
  bool visible = true;
  LogicalSize inner_size{800, 600};
  std::optional<std::array<double, 2>> position;
  bool center = false;
  std::optional<LogicalSize> min_size;
  std::optional<LogicalSize> max_size;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool transparent = false;
  bool shadow = true;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool skip_taskbar = false;
  bool focus = true;  // takes focus when created
  bool focusable = true;
  bool fullscreen = false;
  bool maximized = false;
  bool always_on_bottom = false;
  bool content_protected = false;
  TitleBarStyle title_bar_style = TitleBarStyle::standard;
  std::optional<std::string> theme;  // none: follows the system
  std::optional<RgbaColor> background_color;
  bool drag_drop_enabled = true;
  bool accept_first_mouse = false;
};

struct SecurityConfig {
  std::optional<std::string> csp;  // none in release and development builds
  std::optional<std::string> dev_csp;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;  // main, then overlay
  SecurityConfig security;
  bool macos_private_api = true;  // the transparent overlay needs it
  bool with_global_page_api = false;
  bool tray_icon = false;  // setup builds the status-bar icon itself
  std::string frontend_dist = "../dist";
  std::vector<std::string> bundle_icons;
};

AppConfig make_app_config();
// Fails only if the version text does not parse, which is fatal to the caller.
Result<PackageInfo> make_package_info();

}  // namespace tarrymark
