/*
 * Checks the application context that build_context assembles from the embedded page table. It
 * covers the resolved table of permitted commands and the window labels it grants them to. It also
 * covers the product configuration and package version, the fetchable pages, and the default
 * window icon decoded into RGBA pixels.
 */
#include "shell/context/app_context.h"

#include "shell/context/embedded_pages.h"
#include "shell/context/permitted_commands.h"

#include <gtest/gtest.h>
#include <map>

namespace tarrymark {
namespace {

TEST(PermittedCommandsTest, GrantResolvesToTheFamiliesCounts) {
  const auto table = resolve_permitted_commands();
  std::map<std::string, int> per_family;
  // The family is the part of an entry name before the first dot. For a name without a dot, find
  // returns npos and substr keeps the whole name.
  for (const auto& [name, rule] : table.entries) ++per_family[name.substr(0, name.find('.'))];
  // The family counts add up to the total checked below: 8+4+5+22+8+1+12+4+28+3+3 = 98.
  const std::map<std::string, int> expected = {{"app", 8},    {"event", 4},    {"image", 5},
                                               {"menu", 22},  {"path", 8},     {"resources", 1},
                                               {"tray", 12},  {"webview", 4},  {"window", 28},
                                               {"dialog", 3}, {"autostart", 3}};
  EXPECT_EQ(per_family, expected);
  EXPECT_EQ(table.entries.size(), 98u);
}

TEST(PermittedCommandsTest, BothWindowsAndNoOtherGetEveryEntry) {
  const auto table = resolve_permitted_commands();
  for (const auto& [name, rule] : table.entries) {
    EXPECT_TRUE(table.permits(name, "main")) << name;
    EXPECT_TRUE(table.permits(name, "overlay")) << name;
    // Labels must match exactly, so a different case, an added suffix, a trailing space or an
    // empty label is refused.
    for (const char* other : {"Main", "main2", "overlay ", ""}) {
      EXPECT_FALSE(table.permits(name, other)) << name << " for " << other;
    }
  }
}

TEST(PermittedCommandsTest, WhatThePagesUseIsInAndWindowControlIsOut) {
  const auto table = resolve_permitted_commands();
  for (const char* used : {"event.listen", "event.unlisten", "event.emit", "event.emit_to",
                           "dialog.open", "dialog.save", "dialog.message", "autostart.enable",
                           "autostart.disable", "autostart.is_enabled", "app.name"}) {
    EXPECT_TRUE(table.permits(used, "main")) << used;
  }
  // A family being present does not admit all of its commands. The window family has 28 entries,
  // yet window.show and window.center are refused. Names outside the table, such as
  // clipboard.read_text and the app command get_settings, are refused too.
  for (const char* refused :
       {"window.show", "window.hide", "window.close", "window.set_position", "window.set_focus",
        "window.center", "app.hide", "app.show", "app.set_dock_visibility",
        "webview.create_webview", "clipboard.read_text", "get_settings"}) {
    EXPECT_FALSE(table.permits(refused, "main")) << refused;
  }
  // is_facility_command tells a facility command such as dialog.open apart from an app command
  // such as get_settings.
  EXPECT_TRUE(is_facility_command("dialog.open"));
  EXPECT_FALSE(is_facility_command("get_settings"));
}

TEST(AppContextTest, CarriesTheConfigurationPagesAndDecodedIcon) {
  auto built = build_context(embedded_page_table());
  ASSERT_TRUE(built.ok()) << built.error().message;
  const auto& context = built.value();
  EXPECT_EQ(context.config.product_name, "Tarrymark");
  ASSERT_EQ(context.config.windows.size(), 2u);
  EXPECT_EQ(context.config.windows[0].label, "main");
  EXPECT_EQ(context.package_info.version, (SemVer{0, 1, 0, "", ""}));
  EXPECT_EQ(context.permitted_commands.entries.size(), 98u);
  EXPECT_TRUE(context.pages->fetch("/index.html").has_value());

  // The icon is 32 by 32 pixels at 4 bytes each, so 32*32*4 = 4096 bytes.
  const auto& icon = context.default_window_icon;
  ASSERT_EQ(icon.width, 32u);
  ASSERT_EQ(icon.height, 32u);
  ASSERT_EQ(icon.rgba.size(), 4096u);
  // Row-major offset: pixel (16, 9) starts at byte (9*32+16)*4 = 1216, and its bytes are red,
  // green, blue, alpha.
  const auto pixel = [&](int x, int y) {
    const auto* p = &icon.rgba[static_cast<std::size_t>((y * 32 + x) * 4)];
    return std::array<int, 4>{p[0], p[1], p[2], p[3]};
  };
  EXPECT_EQ(pixel(1, 1)[3], 0) << "the margin is transparent";
  EXPECT_EQ(pixel(5, 16), (std::array<int, 4>{0x10, 0x12, 0x14, 255})) << "the dark square";
  EXPECT_EQ(pixel(16, 9), (std::array<int, 4>{0x30, 0xd1, 0x58, 255})) << "the top of the ring";
  // The centre's green value 0x12 matches the dark square, so the ring does not fill the middle.
  EXPECT_EQ(pixel(16, 15)[1], 0x12) << "the ring is hollow";
}

}  // namespace
}  // namespace tarrymark
