/*
 * Tests read_bundle_info and lookup_dict_string. read_bundle_info reads Contents/Info.plist under
 * a bundle path and yields an ExcludedApp of identifier and name. The plists are written in XML or
 * binary form, using the fake_apps helpers, into a temporary directory that the fixture owns. The
 * name comes from CFBundleDisplayName, then CFBundleName, then the bundle's stem. A missing or
 * non-string identifier, an unreadable file, or a root that is not a dictionary yields nullopt.
 */
#include "guard/bundle_info.h"

#include "guard/fake_apps.h"
#include "guard/plist_dict.h"
#include "support/temp_home.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace tarrymark {
namespace {

using testing::PlistForm;
using testing::TempDir;
using testing::write_file;
using testing::write_info_plist;
using testing::write_plist;
using Entries = std::map<std::string, std::string>;

class ReadBundleInfo : public ::testing::Test {
 protected:
  // Builds a path inside the temporary directory; this call creates nothing on disk.
  std::string bundle(const std::string& name) const { return dir.path() + "/" + name; }
  TempDir dir;
};

struct InfoCase {
  const char* label;
  Entries entries;
  std::optional<ExcludedApp> expected;
};

TEST_F(ReadBundleInfo, NamesAndFallbacksInBothForms) {
  // A display name that is present but empty still wins, an empty identifier is accepted, and
  // values stay untrimmed. Of these cases, only a missing identifier gives nothing.
  const InfoCase cases[] = {
      {"display name first",
       {{"CFBundleIdentifier", "com.example.foo"},
        {"CFBundleDisplayName", "Foo Display"},
        {"CFBundleName", "Foo Name"}},
       ExcludedApp{"com.example.foo", "Foo Display"}},
      {"bundle name next",
       {{"CFBundleIdentifier", "com.example.foo"}, {"CFBundleName", "Foo"}},
       ExcludedApp{"com.example.foo", "Foo"}},
      {"stem last",
       {{"CFBundleIdentifier", "com.example.foo"}},
       ExcludedApp{"com.example.foo", "Foo.bar"}},
      {"empty display name is used",
       {{"CFBundleIdentifier", "com.example.foo"},
        {"CFBundleDisplayName", ""},
        {"CFBundleName", "Foo"}},
       ExcludedApp{"com.example.foo", ""}},
      {"empty identifier is valid",
       {{"CFBundleIdentifier", ""}, {"CFBundleName", "Foo"}},
       ExcludedApp{"", "Foo"}},
      {"values are not trimmed",
       {{"CFBundleIdentifier", " com.example.foo "}, {"CFBundleName", " Foo "}},
       ExcludedApp{" com.example.foo ", " Foo "}},
      {"no identifier", {{"CFBundleName", "Foo"}}, std::nullopt},
  };
  for (const PlistForm form : {PlistForm::xml, PlistForm::binary}) {
    for (const auto& c : cases) {
      // The bundle name has two dots, so the stem case shows that only the final .app is dropped:
      // Foo.bar.app gives Foo.bar. Each case writes this same path before it is read.
      const std::string path = bundle("Foo.bar.app");
      write_info_plist(path, c.entries, form);
      // The failure message names the case and the plist form.
      EXPECT_EQ(read_bundle_info(path), c.expected)
          << c.label << (form == PlistForm::xml ? " (XML)" : " (binary)");
    }
  }
}

TEST_F(ReadBundleInfo, TrailingSlashReadsTheSameFileAndKeepsTheStem) {
  write_info_plist(bundle("Foo.app"), {{"CFBundleIdentifier", "com.example.foo"}});
  // With a trailing slash, the stem still comes from the last real path part, so Foo.app gives
  // Foo.
  EXPECT_EQ(read_bundle_info(bundle("Foo.app/")), (ExcludedApp{"com.example.foo", "Foo"}));
}

TEST_F(ReadBundleInfo, NothingForUnreadableOrWrongContent) {
  // Each of the following gives nullopt: no file, text that is not a plist, an empty file, a
  // directory where the file should be, a root array, and an integer identifier.
  EXPECT_EQ(read_bundle_info(bundle("Missing.app")), std::nullopt);

  write_file(bundle("Garbage.app") + "/Contents/Info.plist", "not a property list");
  EXPECT_EQ(read_bundle_info(bundle("Garbage.app")), std::nullopt);

  write_file(bundle("Empty.app") + "/Contents/Info.plist", "");
  EXPECT_EQ(read_bundle_info(bundle("Empty.app")), std::nullopt);

  std::filesystem::create_directories(bundle("Folder.app") + "/Contents/Info.plist");
  EXPECT_EQ(read_bundle_info(bundle("Folder.app")), std::nullopt);

  // The array does hold the identifier string, so the root type alone causes the rejection.
  plist_t array = plist_new_array();
  plist_array_append_item(array, plist_new_string("com.example.foo"));
  write_plist(bundle("Array.app") + "/Contents/Info.plist", array, PlistForm::binary);
  plist_free(array);
  EXPECT_EQ(read_bundle_info(bundle("Array.app")), std::nullopt);

  // An identifier that is not a string rejects the bundle even when a valid name is present.
  plist_t dict = plist_new_dict();
  plist_dict_set_item(dict, "CFBundleIdentifier", plist_new_uint(42));
  plist_dict_set_item(dict, "CFBundleName", plist_new_string("Number"));
  write_plist(bundle("Number.app") + "/Contents/Info.plist", dict, PlistForm::xml);
  plist_free(dict);
  EXPECT_EQ(read_bundle_info(bundle("Number.app")), std::nullopt);
}

TEST_F(ReadBundleInfo, NonStringNameFallsThrough) {
  plist_t dict =
      testing::string_dict({{"CFBundleIdentifier", "com.example.foo"}, {"CFBundleName", "Foo"}});
  // A display name of integer type is skipped like a missing one, so CFBundleName is used.
  plist_dict_set_item(dict, "CFBundleDisplayName", plist_new_uint(7));
  write_plist(bundle("Foo.app") + "/Contents/Info.plist", dict, PlistForm::binary);
  plist_free(dict);
  EXPECT_EQ(read_bundle_info(bundle("Foo.app")), (ExcludedApp{"com.example.foo", "Foo"}));
}

TEST_F(ReadBundleInfo, NoPlainLastNameGivesNothingWhenTheStemIsNeeded) {
  // dir/Foo.app/Sub/.. names dir/Foo.app/Sub/../Contents/Info.plist, which exists via Sub.
  write_info_plist(bundle("Foo.app/Sub"), {{"CFBundleIdentifier", "com.example.foo"}});
  std::filesystem::create_directories(bundle("Foo.app/Sub/Inner"));
  // The path ends in "..", which has no plain last name, so with no name keys in the plist no stem
  // can be taken and the result is nothing.
  EXPECT_EQ(read_bundle_info(bundle("Foo.app/Sub/Inner/..")), std::nullopt);
  // Once CFBundleName is present the stem is not needed, and the same path succeeds.
  write_info_plist(bundle("Foo.app/Sub"),
                   {{"CFBundleIdentifier", "com.example.foo"}, {"CFBundleName", "Sub"}});
  EXPECT_EQ(read_bundle_info(bundle("Foo.app/Sub/Inner/..")),
            (ExcludedApp{"com.example.foo", "Sub"}));
}

TEST(LookupDictString, ExactKeyAndStringValuesOnly) {
  // Lookup matches the key exactly, including case and spaces, returns only string values, and
  // treats a null dictionary as having no entry.
  plist_t dict = testing::string_dict({{"Key", "value"}});
  plist_dict_set_item(dict, "Number", plist_new_uint(1));
  EXPECT_EQ(lookup_dict_string(dict, "Key"), "value");
  EXPECT_EQ(lookup_dict_string(dict, "key"), std::nullopt);
  EXPECT_EQ(lookup_dict_string(dict, "Key "), std::nullopt);
  EXPECT_EQ(lookup_dict_string(dict, "Number"), std::nullopt);
  EXPECT_EQ(lookup_dict_string(nullptr, "Key"), std::nullopt);
  plist_free(dict);
}

}  // namespace
}  // namespace tarrymark
