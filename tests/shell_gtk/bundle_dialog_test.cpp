#include "gtk_test_support.h"
#include "macos/system_paths.h"
#include "path_bar_watch.h"
#include "shell/gtk/file_dialogs.h"
#include "support/temp_home.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>

namespace tarrymark {
namespace {

using testing::pump_until;

TEST(SystemPath, ApplicationsMovesIntoTheSystemsFolder) {
  setenv("TARRYMARK_SIM_APPLICATIONS", "/srv/sim/apps", 1);
  const struct {
    const char* path;
    const char* expected;
  } cases[] = {
      {"/Applications", "/srv/sim/apps"},
      {"/Applications/", "/srv/sim/apps/"},
      {"/Applications/Google Chrome.app", "/srv/sim/apps/Google Chrome.app"},
      {"/ApplicationsOld/Foo.app", "/ApplicationsOld/Foo.app"},
      {"/Users/me/Applications", "/Users/me/Applications"},
      {"Applications", "Applications"},
  };
  for (const auto& c : cases) EXPECT_EQ(system_path(c.path), c.expected) << c.path;
  unsetenv("TARRYMARK_SIM_APPLICATIONS");
}

// The dialog of the page's "Add App…" button, with the options the page gives it.
class BundleDialogTest : public testing::GtkTest {
 protected:
  void SetUp() override {
    GtkTest::SetUp();
    applications_ = home_.path() + "/apps";
    std::filesystem::create_directories(applications_ + "/Editor.app/Contents/MacOS");
    std::filesystem::create_directories(applications_ + "/Utilities/Terminal.app");
    setenv("TARRYMARK_SIM_APPLICATIONS", applications_.c_str(), 1);
    options_.default_path = "/Applications";
    options_.filters = {{"Application", {"app"}}};
    gtk::run_open_dialog(nullptr, options_, Responder([this](bool ok, std::string body) {
                           answer_ = ok ? body : "error: " + body;
                         }));
    // Shown already: followed before the main loop runs, its path bar misses nothing.
    chooser_ = visible_toplevel(GTK_TYPE_FILE_CHOOSER_DIALOG);
    ASSERT_NE(chooser_, nullptr);
    ASSERT_TRUE(testing::follow_path_bar(chooser_));
    ASSERT_TRUE(settles_in(applications_)) << "the dialog does not start where the apps are";
  }
  void TearDown() override {
    unsetenv("TARRYMARK_SIM_APPLICATIONS");
    if (!answer_ && chooser_) gtk_dialog_response(GTK_DIALOG(chooser_), GTK_RESPONSE_CANCEL);
  }

  static GtkWidget* visible_toplevel(GType type) {
    GtkWidget* found = nullptr;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* w = toplevels; w; w = w->next) {
      if (G_TYPE_CHECK_INSTANCE_TYPE(w->data, type) &&
          gtk_widget_get_visible(GTK_WIDGET(w->data))) {
        found = GTK_WIDGET(w->data);
      }
    }
    g_list_free(toplevels);
    return found;
  }

  static GtkWidget* wait_for_toplevel(GType type) {
    GtkWidget* found = nullptr;
    pump_until([&] { return (found = visible_toplevel(type)) != nullptr; });
    return found;
  }

  GtkFileChooser* chooser() { return GTK_FILE_CHOOSER(chooser_); }

  // Whether the chooser shows the folder and its path bar has settled there, with at least
  // `builds` builds behind it.
  bool settles_in(const std::string& folder, int builds = 1) {
    const std::string name = std::filesystem::path(folder).filename().string();
    return pump_until([&] {
      gchar* current = gtk_file_chooser_get_current_folder(chooser());
      const bool there = current && folder == current;
      g_free(current);
      return there && testing::path_bar_builds(chooser_) >= builds &&
             testing::path_bar_settled(chooser_, name);
    });
  }

  // Moves only from a settled path bar: GTK 3 aborts when it rebuilds one that is not.
  bool moves_to(const std::string& folder) {
    gchar* current = gtk_file_chooser_get_current_folder(chooser());
    const bool settled = current && settles_in(current);
    g_free(current);
    const int builds = testing::path_bar_builds(chooser_);
    return settled && gtk_file_chooser_set_current_folder(chooser(), folder.c_str()) &&
           settles_in(folder, builds + 1);
  }

  // The chooser fills its list after it has moved, and a selection made meanwhile may be
  // dropped; asking again within the folder shown moves nothing.
  bool selects(const std::string& path) {
    return pump_until([&] {
      gchar* chosen = gtk_file_chooser_get_filename(chooser());
      const bool selected = chosen && path == chosen;
      g_free(chosen);
      return selected || (gtk_file_chooser_select_filename(chooser(), path.c_str()), false);
    });
  }

  testing::TempHome home_;
  std::string applications_;
  gtk::FileDialogOptions options_;
  GtkWidget* chooser_ = nullptr;
  std::optional<std::string> answer_;
};

TEST_F(BundleDialogTest, StartsInTheApplicationsFolderWithEveryFolderOpen) {
  EXPECT_EQ(gtk_file_chooser_get_action(chooser()), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
  // A filter in folder mode greys out every folder it does not match, so none is set.
  GSList* filters = gtk_file_chooser_list_filters(chooser());
  EXPECT_EQ(filters, nullptr);
  g_slist_free(filters);
  EXPECT_TRUE(moves_to(applications_ + "/Utilities"));
}

TEST_F(BundleDialogTest, OnlyABundleIsTakenAndAnyOtherFolderIsExplained) {
  for (const std::string& refused :
       {applications_ + "/Utilities", applications_ + "/Editor.app/Contents"}) {
    SCOPED_TRACE(refused);
    const std::string folder = std::filesystem::path(refused).parent_path();
    ASSERT_TRUE(moves_to(folder));
    ASSERT_TRUE(selects(refused));
    gtk_dialog_response(GTK_DIALOG(chooser_), GTK_RESPONSE_ACCEPT);
    GtkWidget* message = wait_for_toplevel(GTK_TYPE_MESSAGE_DIALOG);
    ASSERT_NE(message, nullptr) << "the refusal is not explained";
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(message)), GTK_WINDOW(chooser_));
    // Answered once it has the focus, as a person answers it: the focus then comes back to the
    // chooser once, and the next move waits for that.
    ASSERT_TRUE(pump_until([&] { return gtk_window_is_active(GTK_WINDOW(message)); }));
    gtk_dialog_response(GTK_DIALOG(message), GTK_RESPONSE_OK);
    EXPECT_FALSE(answer_) << *answer_;
    EXPECT_TRUE(gtk_widget_get_visible(chooser_)) << "the dialog closed on a refused folder";
  }
  // Inside the bundle with nothing selected, Open answers the bundle itself.
  ASSERT_TRUE(moves_to(applications_ + "/Editor.app"));
  gtk_file_chooser_unselect_all(chooser());
  gtk_dialog_response(GTK_DIALOG(chooser_), GTK_RESPONSE_ACCEPT);
  ASSERT_TRUE(pump_until([&] { return answer_.has_value(); }));
  EXPECT_EQ(*answer_, nlohmann::json(applications_ + "/Editor.app").dump());
  chooser_ = nullptr;
}

TEST_F(BundleDialogTest, CancelAnswersNothing) {
  gtk_dialog_response(GTK_DIALOG(chooser_), GTK_RESPONSE_CANCEL);
  ASSERT_TRUE(pump_until([&] { return answer_.has_value(); }));
  EXPECT_EQ(*answer_, "null");
  chooser_ = nullptr;
}

}  // namespace
}  // namespace tarrymark
