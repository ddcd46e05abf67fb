/*
 * Pins the program's identity and configuration as make_package_info and make_app_config produce
 * them, and the rules of parse_semver. Package info is checked field by field. The config carries
 * its version as text and takes its identifier from app_identifier. A parameterised suite feeds
 * version strings to parse_semver, each with the value it should give or nullopt for rejection.
 * The last test fixes the two windows, main and then overlay, with their attributes.
 */
#include "config/app_config.h"

#include "config/app_identity.h"

#include <gtest/gtest.h>

namespace tarrymark {
namespace {

TEST(Identity, VersionIsASemanticVersion) {
  // make_package_info returns a result that must be checked with ok() before value() is read.
  const auto package = make_package_info();
  ASSERT_TRUE(package.ok());
  EXPECT_EQ(package.value().name, "Tarrymark");
  // SemVer holds major, minor, patch, pre-release and build, and empty strings mean none, as the
  // 12.0.7-rc.1+build.5 case below shows.
  EXPECT_EQ(package.value().version, (SemVer{0, 1, 0, "", ""}));
  EXPECT_EQ(package.value().authors, "");
  EXPECT_EQ(package.value().description, "Hold Cmd+Q to quit");
  EXPECT_EQ(package.value().short_name, "tarrymark");
}

TEST(Identity, ConfigCarriesTheOneIdentifier) {
  const AppConfig config = make_app_config();
  EXPECT_EQ(config.product_name, "Tarrymark");
  // The config holds the version as plain text that matches the SemVer checked above.
  EXPECT_EQ(config.version, "0.1.0");
  // Compared with the constant rather than a literal, so the identifier has a single source.
  EXPECT_EQ(config.identifier, app_identifier);
  // No content security policy is set, either for normal builds or for development.
  EXPECT_FALSE(config.security.csp.has_value());
  EXPECT_FALSE(config.security.dev_csp.has_value());
  EXPECT_TRUE(config.macos_private_api);
  EXPECT_FALSE(config.with_global_page_api);
  EXPECT_FALSE(config.tray_icon);
  EXPECT_EQ(config.frontend_dist, "../dist");
  EXPECT_EQ(config.bundle_icons,
            (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                      "icons/128x128@2x.png", "icons/icon.icns"}));
}

// A parse case holds a name for the generated test, the input text, and the expected SemVer, where
// nullopt means the input must be rejected.
struct SemVerCase {
  const char* name;
  const char* text;
  std::optional<SemVer> expected;
};

// Lets gtest print a failing case as its quoted input instead of the raw bytes of the struct.
void PrintTo(const SemVerCase& c, std::ostream* out) {
  *out << '"' << c.text << '"';
}

class SemVerParse : public ::testing::TestWithParam<SemVerCase> {};

TEST_P(SemVerParse, Parses) {
  const auto parsed = parse_semver(GetParam().text);
  // Success must match whether a value is expected, and the failure message names the input.
  ASSERT_EQ(parsed.ok(), GetParam().expected.has_value()) << GetParam().text;
  // The result converts to bool as ok(), so only a parsed result is compared with its value.
  if (parsed) {
    EXPECT_EQ(parsed.value(), *GetParam().expected);
  }
}

// Rejected inputs are two or four numbers, a leading zero, a letter part, a trailing "-" with no
// pre-release, and empty text. Each case takes its name field, so a failure shows up as, for
// example, Identity/SemVerParse.Parses/leading_zero.
INSTANTIATE_TEST_SUITE_P(Identity, SemVerParse,
                         ::testing::Values(SemVerCase{"plain", "0.1.0", SemVer{0, 1, 0, "", ""}},
                                           SemVerCase{"pre_release_and_build",
                                                      "12.0.7-rc.1+build.5",
                                                      SemVer{12, 0, 7, "rc.1", "build.5"}},
                                           SemVerCase{"two_parts", "1.2", std::nullopt},
                                           SemVerCase{"leading_zero", "01.2.3", std::nullopt},
                                           SemVerCase{"four_parts", "1.2.3.4", std::nullopt},
                                           SemVerCase{"letter_part", "1.2.x", std::nullopt},
                                           SemVerCase{"empty_pre_release", "1.2.3-", std::nullopt},
                                           SemVerCase{"empty", "", std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Windows, MainThenOverlayWithTheirAttributes) {
  const AppConfig config = make_app_config();
  // The order is fixed: index 0 is main and index 1 is overlay.
  ASSERT_EQ(config.windows.size(), 2u);
  const WindowConfig& main = config.windows[0];
  const WindowConfig& overlay = config.windows[1];

  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.page, "index.html");
  EXPECT_EQ(main.title, "Tarrymark");
  // The main window starts hidden at 440 by 640 with a fixed size and normal decorations, and its
  // focus flag is set.
  EXPECT_FALSE(main.visible);
  EXPECT_EQ(main.inner_size.width, 440);
  EXPECT_EQ(main.inner_size.height, 640);
  EXPECT_FALSE(main.resizable);
  EXPECT_FALSE(main.maximizable);
  EXPECT_TRUE(main.minimizable);
  EXPECT_TRUE(main.closable);
  EXPECT_TRUE(main.decorations);
  EXPECT_FALSE(main.transparent);
  EXPECT_TRUE(main.shadow);
  EXPECT_FALSE(main.always_on_top);
  EXPECT_FALSE(main.visible_on_all_workspaces);
  EXPECT_FALSE(main.skip_taskbar);
  EXPECT_TRUE(main.focus);

  // The overlay is a 300 by 130 window without decorations or shadow. It is transparent, always on
  // top, on every workspace and out of the taskbar, with focus off but focusable.
  EXPECT_EQ(overlay.label, "overlay");
  EXPECT_EQ(overlay.page, "overlay.html");
  EXPECT_EQ(overlay.title, "");
  EXPECT_FALSE(overlay.visible);
  EXPECT_EQ(overlay.inner_size.width, 300);
  EXPECT_EQ(overlay.inner_size.height, 130);
  EXPECT_FALSE(overlay.resizable);
  EXPECT_TRUE(overlay.maximizable);
  EXPECT_FALSE(overlay.decorations);
  EXPECT_TRUE(overlay.transparent);
  EXPECT_FALSE(overlay.shadow);
  EXPECT_TRUE(overlay.always_on_top);
  EXPECT_TRUE(overlay.visible_on_all_workspaces);
  EXPECT_TRUE(overlay.skip_taskbar);
  EXPECT_FALSE(overlay.focus);
  EXPECT_TRUE(overlay.focusable);

  // Attributes that both windows share, nearly all of them unset or off.
  for (const WindowConfig& window : config.windows) {
    EXPECT_TRUE(window.create);
    EXPECT_FALSE(window.position.has_value());
    EXPECT_FALSE(window.center);
    EXPECT_FALSE(window.min_size.has_value());
    EXPECT_FALSE(window.max_size.has_value());
    EXPECT_FALSE(window.fullscreen);
    EXPECT_FALSE(window.maximized);
    EXPECT_FALSE(window.always_on_bottom);
    EXPECT_FALSE(window.content_protected);
    EXPECT_FALSE(window.theme.has_value());
    EXPECT_FALSE(window.background_color.has_value());
    EXPECT_TRUE(window.drag_drop_enabled);
    EXPECT_FALSE(window.accept_first_mouse);
  }
}

}  // namespace
}  // namespace tarrymark
