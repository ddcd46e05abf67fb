#include "gtk_test_support.h"
#include "shell/context/embedded_icons.h"
#include "shell/gtk/app_builder.h"
#include "shell/gtk/tray_menu_widgets.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace tarrymark {
namespace {

using gtk::App;
using gtk::AppBuilder;
using testing::pump_until;

Menu menu_of(bool checked, const char* second_id, const char* second_text) {
  return Menu{{{MenuEntryKind::check_item, "toggle", "Guard Enabled", true, checked},
               {MenuEntryKind::item, second_id, second_text, true, false},
               {MenuEntryKind::separator, "", "", true, false},
               {MenuEntryKind::item, "settings", "Settings\u2026", true, false},
               {MenuEntryKind::item, "quit", "Quit Tarrymark", true, false}}};
}

class TrayTest : public testing::GtkTest {
 protected:
  void SetUp() override {
    GtkTest::SetUp();
    auto built = AppBuilder().build(testing::test_context());
    ASSERT_TRUE(built.ok()) << built.error().message;
    app_.emplace(std::move(built).value());
    auto image = app_->handle().decode_png(tray_icon_png());
    ASSERT_TRUE(image.ok()) << image.error().message;
    TrayIconSpec spec{"tray", std::move(image).value(), true,
                      menu_of(true, "pause", "Pause for 5 Minutes"),
                      [this](const ShellHandle&, const std::string& id) { events_.push_back(id); }};
    ASSERT_TRUE(app_->handle().create_tray(std::move(spec)).ok());
  }
  void TearDown() override {
    if (app_) app_->backend().cleanup();
  }

  GtkWidget* shown_menu() { return app_->backend().tray_gtk_menu("tray"); }

  std::optional<App> app_;
  std::vector<std::string> events_;
};

TEST_F(TrayTest, TrayIconIsFoundByIdAndShowsItsMenu) {
  EXPECT_TRUE(app_->handle().has_tray("tray"));
  EXPECT_FALSE(app_->handle().has_tray("Tray"));
  ASSERT_NE(shown_menu(), nullptr);
  EXPECT_EQ(gtk::read_gtk_menu(shown_menu()), menu_of(true, "pause", "Pause for 5 Minutes"));
  EXPECT_FALSE(app_->handle().set_tray_menu("other", Menu{}).ok());
}

TEST_F(TrayTest, ReplacedMenuIsShownWhole) {
  const Menu replacement = menu_of(false, "resume", "Resume Now");
  ASSERT_TRUE(app_->handle().set_tray_menu("tray", replacement).ok());
  EXPECT_EQ(gtk::read_gtk_menu(shown_menu()), replacement);
  // Building the menu with a check item set must not count as a click. Clicks are posted to
  // the main thread in order, so one would have arrived before this marker.
  bool marker_ran = false;
  ASSERT_TRUE(app_->handle().run_on_main_thread([&] { marker_ran = true; }).ok());
  ASSERT_TRUE(pump_until([&] { return marker_ran; }));
  EXPECT_TRUE(events_.empty());
}

TEST_F(TrayTest, ReplacingFromAnotherThreadIsPosted) {
  auto handle = app_->handle();
  std::thread([handle] {
    ignore_result(handle.set_tray_menu("tray", menu_of(false, "resume", "Resume Now")));
  }).join();
  ASSERT_TRUE(pump_until(
      [&] { return gtk::read_gtk_menu(shown_menu()) == menu_of(false, "resume", "Resume Now"); }));
}

TEST_F(TrayTest, ChoosingAnItemReportsItsIdAfterTheMenuSignal) {
  GList* items = gtk_container_get_children(GTK_CONTAINER(shown_menu()));
  gtk_menu_item_activate(GTK_MENU_ITEM(g_list_nth_data(items, 0)));
  gtk_menu_item_activate(GTK_MENU_ITEM(g_list_nth_data(items, 4)));
  g_list_free(items);
  EXPECT_TRUE(events_.empty()) << "the handler ran inside the menu's signal";
  ASSERT_TRUE(pump_until([&] { return events_.size() == 2; }));
  EXPECT_EQ(events_, (std::vector<std::string>{"toggle", "quit"}));
}

// Whether a window of this class sits anywhere below the given one.
bool has_descendant_of_class(Display* display, Window parent, const std::string& wanted) {
  Window root, up, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, parent, &root, &up, &children, &count)) return false;
  bool found = false;
  for (unsigned i = 0; i < count && !found; ++i) {
    XClassHint hint{};
    if (XGetClassHint(display, children[i], &hint)) {
      found = hint.res_name && wanted == hint.res_name;
      if (hint.res_name) XFree(hint.res_name);
      if (hint.res_class) XFree(hint.res_class);
    }
    found = found || has_descendant_of_class(display, children[i], wanted);
  }
  if (children) XFree(children);
  return found;
}

TEST_F(TrayTest, ShowsInAnXEmbedTrayWhenNoIndicatorHostRuns) {
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  const Window tray =
      XGetSelectionOwner(display, XInternAtom(display, "_NET_SYSTEM_TRAY_S0", False));
  if (tray == None) GTEST_SKIP() << "no XEmbed tray on this display";
  EXPECT_TRUE(pump_until([&] {
    // Windows of other programs on the display may go while the tree is walked.
    gdk_x11_display_error_trap_push(gdk_display_get_default());
    const bool found =
        has_descendant_of_class(display, DefaultRootWindow(display), "com.tarrymark.app-tray");
    gdk_x11_display_error_trap_pop_ignored(gdk_display_get_default());
    return found;
  }));
}

}  // namespace
}  // namespace tarrymark
