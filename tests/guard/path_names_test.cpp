/*
 * Checks the path-name helpers on raw bytes: lossy UTF-8 decoding, splitting a file name into stem
 * and extension, splitting a path and joining its leading names again, and finding the last plain
 * name of a path.
 */
#include "guard/path_names.h"

#include <gtest/gtest.h>

namespace tarrymark {
namespace {

struct LossyCase {
  const char* label;
  std::string bytes;
  std::string text;
};

TEST(LossyUtf8, ReplacesEachMaximalInvalidSubpart) {
  const std::string fffd = "\xEF\xBF\xBD";
  // A sequence cut short counts as one invalid subpart and gives one replacement, as in
  // a\xE2\x82z. A byte that can start no valid sequence at that point gives its own replacement,
  // which is why the overlong, surrogate and above-U+10FFFF cases get one per byte.
  const LossyCase cases[] = {
      {"ascii", "Foo.app", "Foo.app"},
      {"valid multibyte", "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
       "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"lone continuation", "a\x80z", "a" + fffd + "z"},
      {"invalid lead bytes", "\xC0\xC1\xF5\xFF", fffd + fffd + fffd + fffd},
      {"truncated three-byte sequence", "a\xE2\x82z", "a" + fffd + "z"},
      {"truncated at the end", "a\xF0\x9F\x98", "a" + fffd},
      {"overlong three-byte form", "\xE0\x80\xAF", fffd + fffd + fffd},
      {"surrogate", "\xED\xA0\x80", fffd + fffd + fffd},
      {"above U+10FFFF", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
      {"highest code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      {"broken then valid", "\xE2\x82\xC3\xA9", fffd + "\xC3\xA9"},
  };
  for (const auto& c : cases) EXPECT_EQ(lossy_utf8(c.bytes), c.text) << c.label;
}

struct NameCase {
  const char* name;
  std::optional<std::string_view> extension;
  std::string_view stem;
};

TEST(PathNames, ExtensionAndStem) {
  // The extension is the text after the last dot, keeping its case. A leading dot starts no
  // extension, so .app and .. have none, while ..app gives app with stem ".". A trailing dot gives
  // an empty extension, which differs from having none.
  const NameCase cases[] = {
      {"Foo.app", "app", "Foo"},   {"Foo.bar.app", "app", "Foo.bar"}, {"Foo.App", "App", "Foo"},
      {"Foo.apps", "apps", "Foo"}, {".app", std::nullopt, ".app"},    {"Foo", std::nullopt, "Foo"},
      {"Foo.", "", "Foo"},         {"..", std::nullopt, ".."},        {"..app", "app", "."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(extension_of(c.name), c.extension) << c.name;
    EXPECT_EQ(file_stem(c.name), c.stem) << c.name;
  }
}

TEST(PathNames, SplitDropsEmptyAndCurrentComponents) {
  // join_parts(parts, n) rebuilds the first n names and adds a leading slash only when the path is
  // absolute, so n = 0 gives "/".
  const PathParts parts = split_path("/Applications//Foo.app/./Contents/");
  EXPECT_TRUE(parts.absolute);
  EXPECT_EQ(parts.names, (std::vector<std::string_view>{"Applications", "Foo.app", "Contents"}));
  EXPECT_EQ(join_parts(parts, 2), "/Applications/Foo.app");
  EXPECT_EQ(join_parts(parts, 0), "/");
  EXPECT_FALSE(split_path("Foo.app/x").absolute);
  EXPECT_EQ(join_parts(split_path("Foo.app/x"), 1), "Foo.app");
}

TEST(PathNames, LastPlainName) {
  // A trailing slash or "." is skipped. "/", an empty path and a path ending in ".." give no name,
  // and the parent is never resolved.
  EXPECT_EQ(last_plain_name("/Applications/Foo.app/"), "Foo.app");
  EXPECT_EQ(last_plain_name("/Applications/Foo.app/."), "Foo.app");
  EXPECT_EQ(last_plain_name("/usr/local/bin/tool"), "tool");
  EXPECT_EQ(last_plain_name("/"), std::nullopt);
  EXPECT_EQ(last_plain_name("/Applications/.."), std::nullopt);
  EXPECT_EQ(last_plain_name(""), std::nullopt);
}

}  // namespace
}  // namespace tarrymark
