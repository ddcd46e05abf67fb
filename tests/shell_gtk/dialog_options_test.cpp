/*
 * Checks how the JSON options a page sends become file-dialog and message-box settings. Each
 * reader returns a Result that holds either the parsed options or an error message naming the
 * offending key. picks_bundle_folders then decides from the filters alone whether the dialog
 * should select folders.
 */
#include "shell/gtk/dialog_options.h"

#include <gtest/gtest.h>

namespace tarrymark {
namespace {

using nlohmann::json;

TEST(DialogOptions, ReadsTheSettingsPagesOpenOptions) {
  auto options = gtk::read_file_dialog_options(
      {{"defaultPath", "/Applications"},
       {"filters", {{{"name", "Application"}, {"extensions", {"app"}}}}}});
  ASSERT_TRUE(options.ok()) << options.error().message;
  EXPECT_EQ(options.value().default_path, "/Applications");
  ASSERT_EQ(options.value().filters.size(), 1u);
  EXPECT_EQ(options.value().filters[0].name, "Application");
  EXPECT_EQ(options.value().filters[0].extensions, std::vector<std::string>{"app"});
  EXPECT_FALSE(options.value().multiple);
  // Bundles are folders here, so an application filter picks folders.
  EXPECT_TRUE(gtk::picks_bundle_folders(options.value()));
}

TEST(DialogOptions, OnlyBundleFiltersPickFolders) {
  // Calls value() without checking, so every filter list given to it must parse.
  const auto with = [](json filters) {
    return gtk::picks_bundle_folders(gtk::read_file_dialog_options({{"filters", filters}}).value());
  };
  EXPECT_FALSE(with(json::array()));
  EXPECT_FALSE(with({{{"name", "Text"}, {"extensions", {"txt"}}}}));
  // One filter mixing app with txt does not count, and neither does an empty list.
  EXPECT_FALSE(with({{{"name", "Mixed"}, {"extensions", {"app", "txt"}}}}));
  // Two filters, each with only a bundle-like extension, do count.
  EXPECT_TRUE(with({{{"name", "Apps"}, {"extensions", {"app"}}},
                    {{"name", "Plug-ins"}, {"extensions", {"bundle"}}}}));
}

TEST(DialogOptions, WrongShapesAreRefusedWithTheKey) {
  // Each case pairs a wrong shape with the exact message expected, including a whole value that is
  // an array and not an object.
  const std::vector<std::pair<json, std::string>> cases = {
      {{{"defaultPath", 3}}, "`defaultPath` must be a string"},
      {{{"multiple", "yes"}}, "`multiple` must be a boolean"},
      {{{"filters", "app"}}, "`filters` must be an array"},
      {{{"filters", {{{"name", "x"}}}}}, "each filter needs a `name` and a list of `extensions`"},
      {json::array(), "the options must be an object"},
  };
  for (const auto& [value, message] : cases) {
    auto options = gtk::read_file_dialog_options(value);
    ASSERT_FALSE(options.ok()) << value;
    EXPECT_EQ(options.error().message, message) << value;
  }
}

TEST(DialogOptions, MessageBoxKindsAndButtons) {
  auto options = gtk::read_message_options(
      {{"message", "Sure?"}, {"title", "Tarrymark"}, {"kind", "warning"}, {"buttons", "YesNo"}});
  ASSERT_TRUE(options.ok());
  EXPECT_EQ(options.value().message, "Sure?");
  EXPECT_EQ(options.value().kind, gtk::MessageKind::warning);
  EXPECT_EQ(options.value().buttons, gtk::MessageButtons::yes_no);
  // A message is required, and a kind outside the known set is refused.
  EXPECT_FALSE(gtk::read_message_options({{"title", "no message"}}).ok());
  EXPECT_FALSE(gtk::read_message_options({{"message", "x"}, {"kind", "fatal"}}).ok());
}

}  // namespace
}  // namespace tarrymark
