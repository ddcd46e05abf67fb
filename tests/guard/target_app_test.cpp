/*
 * Tests identify_app, which turns a process id into an ExcludedApp of bundle identifier and name,
 * and the two checks that decide from an identifier whether an application is let through. Each
 * IdentifyApp test builds real executables or .app bundles under a temporary folder, starts them
 * as child processes and compares the record read from the executable's path. That record comes
 * from the nearest enclosing bundle's Info.plist when it reads, then the bundle's stem or the file
 * name, then unknown_app_name. The LetThrough tests check whole-string matches against the exempt
 * identifiers and a user's excluded list.
 */
#include "guard/target_app.h"

#include "config/app_identity.h"
#include "guard/fake_apps.h"
#include "support/temp_home.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace tarrymark {
namespace {

using testing::ChildProcess;
using testing::PlistForm;
using testing::RunningApp;
using testing::TempDir;
using Entries = std::map<std::string, std::string>;

// Each test builds its bundles and executables under its own TempDir.
class IdentifyApp : public ::testing::Test {
 protected:
  TempDir dir;
};

TEST_F(IdentifyApp, BundleWithInfoPlist) {
  RunningApp app(dir.path(), "Foo",
                 Entries{{"CFBundleIdentifier", "com.example.foo"}, {"CFBundleName", "Foo"}});
  EXPECT_EQ(identify_app(app.process.pid()), (ExcludedApp{"com.example.foo", "Foo"}));
}

// The plist is rewritten while the same process runs, so each identify_app call reads it anew; the
// escaped quotes in CFBundleDisplayName must come back decoded in both forms.
TEST_F(IdentifyApp, BinaryAndXmlPlistsGiveTheSameRecord) {
  const Entries entries{{"CFBundleIdentifier", "com.example.foo"},
                        {"CFBundleDisplayName", "Foo \"Pro\""}};
  RunningApp app(dir.path(), "Foo", std::nullopt);
  testing::write_info_plist(app.bundle, entries, PlistForm::xml);
  const ExcludedApp from_xml = identify_app(app.process.pid());
  testing::write_info_plist(app.bundle, entries, PlistForm::binary);
  const ExcludedApp from_binary = identify_app(app.process.pid());
  EXPECT_EQ(from_xml, (ExcludedApp{"com.example.foo", "Foo \"Pro\""}));
  EXPECT_EQ(from_binary, from_xml);
}

// Only the ".app" extension is cut off: the bundle "Foo.bar.app" gives the stem "Foo.bar", with an
// empty identifier for lack of an Info.plist.
TEST_F(IdentifyApp, BundleWithoutInfoPlistGivesItsStem) {
  RunningApp app(dir.path(), "Foo.bar", std::nullopt);
  EXPECT_EQ(identify_app(app.process.pid()), (ExcludedApp{"", "Foo.bar"}));
}

// The nearest enclosing bundle wins, even inside another bundle's Frameworks folder.
TEST_F(IdentifyApp, NestedBundleUsesTheInnerOneOnly) {
  testing::write_info_plist(dir.path() + "/Outer.app",
                            {{"CFBundleIdentifier", "com.example.outer"}});
  const std::string frameworks = dir.path() + "/Outer.app/Contents/Frameworks";
  RunningApp inner(frameworks, "Inner", Entries{{"CFBundleIdentifier", "com.example.inner"}});
  EXPECT_EQ(identify_app(inner.process.pid()), (ExcludedApp{"com.example.inner", "Inner"}));

  // An unreadable inner Info.plist does not send the walk on to Outer.app.
  testing::write_file(inner.bundle + "/Contents/Info.plist", "<plist><dict><key>");
  EXPECT_EQ(identify_app(inner.process.pid()), (ExcludedApp{"", "Inner"}));
}

// "Foo.App" differs in case, "Foo.apps" in length, and ".app" has no stem; each falls back to the
// executable's file name, "tool".
TEST_F(IdentifyApp, NotABundleUnlessTheExtensionIsExactlyApp) {
  for (const std::string folder : {"Foo.App", "Foo.apps", ".app"}) {
    testing::write_info_plist(dir.path() + "/" + folder,
                              {{"CFBundleIdentifier", "com.example.foo"}});
    const std::string executable = dir.path() + "/" + folder + "/Contents/MacOS/tool";
    testing::install_executable(executable);
    ChildProcess process(executable);
    EXPECT_EQ(identify_app(process.pid()), (ExcludedApp{"", "tool"})) << folder;
  }
}

TEST_F(IdentifyApp, OutsideAnyBundleGivesTheFileName) {
  const std::string executable = dir.path() + "/usr/local/bin/tool";
  testing::install_executable(executable);
  ChildProcess process(executable);
  EXPECT_EQ(identify_app(process.pid()), (ExcludedApp{"", "tool"}));
}

// The byte 0xFF is no valid UTF-8 and comes back as U+FFFD, the three bytes EF BF BD.
TEST_F(IdentifyApp, InvalidUtf8InThePathBecomesReplacementCharacters) {
  RunningApp app(dir.path(), "Fo\xFF", Entries{{"CFBundleIdentifier", "com.example.foo"}});
  // The decoded path names no file, so the bundle's Info.plist is out of reach.
  EXPECT_EQ(identify_app(app.process.pid()), (ExcludedApp{"", "Fo\xEF\xBF\xBD"}));
}

// A stopped child and the id -1 both give an empty identifier with unknown_app_name.
TEST_F(IdentifyApp, ExitedProcessIsThisApp) {
  const std::string executable = dir.path() + "/Gone.app/Contents/MacOS/Gone";
  testing::install_executable(executable);
  ChildProcess process(executable);
  const pid_t pid = process.pid();
  process.stop();
  EXPECT_EQ(identify_app(pid), (ExcludedApp{"", std::string(unknown_app_name)}));
  EXPECT_EQ(identify_app(-1), (ExcludedApp{"", std::string(unknown_app_name)}));
}

// Case, one letter more or less, the empty string and a 17-byte string with a trailing NUL all
// fail, so the match is over the whole string and its length.
TEST(LetThrough, ExemptIdentifiersMatchExactly) {
  const std::pair<std::string, bool> cases[] = {
      {"com.apple.dock", true},
      {"com.apple.finder", true},
      {"com.apple.loginwindow", true},
      {std::string(app_identifier), true},
      {"com.apple.Finder", false},
      {"com.apple.finder2", false},
      {"com.apple.finde", false},
      {"", false},
      {std::string("com.apple.finder\0", 17), false},
  };
  for (const auto& [bundle_id, exempt] : cases)
    EXPECT_EQ(is_exempt_app(bundle_id), exempt) << bundle_id;
}

// An empty entry matches only the empty identifier; a prefix or a longer identifier of a listed
// one does not match, and an empty list matches nothing.
TEST(LetThrough, ExcludedListMatchesWholeIdentifiers) {
  const std::vector<std::string> list = {"com.example.one", "", "com.example.two"};
  EXPECT_TRUE(is_excluded(list, "com.example.two"));
  EXPECT_TRUE(is_excluded(list, ""));  // every application without a readable identifier
  EXPECT_FALSE(is_excluded(list, "com.example.on"));
  EXPECT_FALSE(is_excluded(list, "com.example.one.helper"));
  EXPECT_FALSE(is_excluded({}, ""));
  EXPECT_FALSE(is_excluded({}, "com.example.one"));
}

}  // namespace
}  // namespace tarrymark
