/*
 * Parses semantic version text and builds the application's fixed settings: a main window and an
 * overlay window, both created hidden, and the package information, whose version is parsed from
 * the version text.
 */
#include "config/app_config.h"

#include "config/app_identity.h"

#include <charconv>

namespace tarrymark {

namespace {

// Accepts only plain decimal digits: empty text, a leading zero as in "07" (though "0" alone
// passes), trailing characters and values too large for 64 bits all fail.
std::optional<std::uint64_t> parse_number(std::string_view text) {
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Splits on dots; every part must be non-empty ASCII letters, digits or hyphens, so "rc..1" or
// "rc." fails.
bool valid_identifiers(std::string_view text) {
  if (text.empty()) return false;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    // When no dot is left, dot is npos and the length wraps large, so substr takes the rest.
    const std::string_view part = text.substr(start, dot - start);
    if (part.empty()) return false;
    for (char c : part) {
      const bool ok =
          (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
      if (!ok) return false;
    }
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

}  // namespace

Result<SemVer> parse_semver(std::string_view text) {
  const Error invalid{"invalid semantic version: \"" + std::string(text) + "\""};
  SemVer version;
  // The build part is cut at the first '+' before the pre-release part is sought, so
  // "1.2.3-rc.1+b-7" gives build "b-7" and pre "rc.1", not a pre-release containing '+'.
  if (const auto plus = text.find('+'); plus != std::string_view::npos) {
    version.build = std::string(text.substr(plus + 1));
    if (!valid_identifiers(version.build)) return invalid;
    text = text.substr(0, plus);
  }
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    version.pre = std::string(text.substr(dash + 1));
    if (!valid_identifiers(version.pre)) return invalid;
    text = text.substr(0, dash);
  }
  const auto first = text.find('.');
  const auto second = first == std::string_view::npos ? first : text.find('.', first + 1);
  if (second == std::string_view::npos) return invalid;
  const auto major = parse_number(text.substr(0, first));
  const auto minor = parse_number(text.substr(first + 1, second - first - 1));
  const auto patch = parse_number(text.substr(second + 1));
  if (!major || !minor || !patch) return invalid;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

AppConfig make_app_config() {
  AppConfig config;
  config.product_name = std::string(product_name);
  config.version = std::string(version_text);
  config.identifier = std::string(app_identifier);

  WindowConfig settings_window;
  settings_window.label = "main";
  settings_window.page = "index.html";
  settings_window.title = std::string(product_name);
  settings_window.visible = false;
  settings_window.inner_size = {440, 640};
  settings_window.resizable = false;
  settings_window.maximizable = false;

  WindowConfig indicator;
  indicator.label = "overlay";
  indicator.page = "overlay.html";
  indicator.title = "";
  indicator.visible = false;
  indicator.inner_size = {300, 130};
  indicator.resizable = false;
  indicator.decorations = false;
  indicator.transparent = true;
  indicator.shadow = false;
  indicator.always_on_top = true;
  indicator.visible_on_all_workspaces = true;
  indicator.skip_taskbar = true;
  indicator.focus = false;

  // The order is main then overlay.
  config.windows = {settings_window, indicator};
  config.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                         "icons/icon.icns"};
  return config;
}

// Fails only when the built-in version text does not parse; the error is passed up unchanged.
Result<PackageInfo> make_package_info() {
  auto version = parse_semver(version_text);
  if (!version) return version.error();
  return PackageInfo{std::string(product_name), std::move(version).value(), "",
                     "Hold Cmd+Q to quit", "tarrymark"};
}

}  // namespace tarrymark
