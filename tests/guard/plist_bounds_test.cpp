// A bundle's Info.plist is outside input: whatever it holds, reading it must stay quick and must
// never take the program down.

#include "guard/plist_bounds.h"

#include "guard/bundle_info.h"
#include "guard/fake_apps.h"
#include "guard/target_app.h"
#include "support/temp_home.h"

#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace tarrymark {
namespace {

using testing::TempDir;
using testing::write_file;
using Clock = std::chrono::steady_clock;

// A root dictionary {CFBundleIdentifier: "a", x: <value>} in XML.
std::string xml_with_value(const std::string& value) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\"><dict><key>CFBundleIdentifier</key><string>a</string>"
         "<key>x</key>" +
         value + "</dict></plist>\n";
}

std::string nested_arrays(std::size_t levels) {
  std::string text;
  for (std::size_t i = 0; i < levels; ++i) text += "<array>";
  for (std::size_t i = 0; i < levels; ++i) text += "</array>";
  return text;
}

// The binary form, written by hand: the library refuses to write the shapes tested here.
// Object 0 is the root dictionary {1: 2, 3: 4}; 1 is "CFBundleIdentifier", 2 "a", 3 "x", and
// `objects` follow from number 4 on. References are four bytes wide.
std::string reference(std::uint32_t object) {
  return {static_cast<char>(object >> 24), static_cast<char>(object >> 16),
          static_cast<char>(object >> 8), static_cast<char>(object)};
}

std::string binary_plist(const std::vector<std::string>& objects) {
  std::vector<std::string> all = {
      "\xD2" + reference(1) + reference(3) + reference(2) + reference(4),
      "\x5F\x10\x12"
      "CFBundleIdentifier",
      "\x51"
      "a",
      "\x51"
      "x"};
  all.insert(all.end(), objects.begin(), objects.end());
  std::string bytes = "bplist00";
  std::vector<std::uint32_t> offsets;
  for (const std::string& object : all) {
    offsets.push_back(static_cast<std::uint32_t>(bytes.size()));
    bytes += object;
  }
  const auto table = static_cast<std::uint32_t>(bytes.size());
  for (const std::uint32_t offset : offsets) bytes += reference(offset);
  bytes += std::string(6, '\0') + "\x04\x04";
  bytes += std::string(4, '\0') + reference(static_cast<std::uint32_t>(all.size()));
  bytes += std::string(8, '\0');
  bytes += std::string(4, '\0') + reference(table);
  return bytes;
}

// An array of `count` references to object `member`.
std::string array_of(std::uint32_t count, std::uint32_t member) {
  std::string object =
      count < 15 ? std::string(1, static_cast<char>(0xA0 | count)) : "\xAF\x12" + reference(count);
  for (std::uint32_t i = 0; i < count; ++i) object += reference(member);
  return object;
}

// Arrays nested `levels` deep under x, each holding `width` references to the next.
std::string binary_chain(std::uint32_t levels, std::uint32_t width) {
  std::vector<std::string> objects;
  for (std::uint32_t i = 0; i < levels; ++i) objects.push_back(array_of(width, 5 + i));
  objects.push_back(array_of(0, 0));
  return binary_plist(objects);
}

constexpr std::uint32_t root_nodes = 5;  // the dictionary, two keys, "a", and x itself

struct BoundsCase {
  const char* name;
  std::string bytes;
  bool within;
};

TEST(PlistBounds, DepthNodesAndSize) {
  const std::string padded_xml = xml_with_value("<true/>");
  const auto padding = [&](std::size_t size) {
    return padded_xml + "<!--" + std::string(size - padded_xml.size() - 7, ' ') + "-->";
  };
  const BoundsCase cases[] = {
      // The root dictionary is the first level.
      {"XML as deep as allowed", xml_with_value(nested_arrays(max_plist_depth - 1)), true},
      {"XML one level deeper", xml_with_value(nested_arrays(max_plist_depth)), false},
      {"XML 10 000 levels deep", xml_with_value(nested_arrays(10'000)), false},
      {"binary as deep as allowed", binary_chain(max_plist_depth - 2, 1), true},
      {"binary one level deeper", binary_chain(max_plist_depth - 1, 1), false},
      {"binary 20 000 levels deep", binary_chain(20'000, 1), false},
      {"as many values as allowed", binary_plist({array_of(max_plist_nodes - root_nodes, 2)}),
       true},
      {"one value more", binary_plist({array_of(max_plist_nodes - root_nodes + 1, 2)}), false},
      // 40 levels of two references each: a tree of 2^40 values in a few hundred bytes.
      {"shared references multiply", binary_chain(40, 2), false},
      {"as large as allowed", padding(max_plist_bytes), true},
      {"one byte larger", padding(max_plist_bytes + 1), false},
  };
  for (const BoundsCase& c : cases) {
    EXPECT_EQ(within_plist_bounds(c.bytes), c.within) << c.name;
  }
}

TEST(PlistBounds, MalformedBinaryIsRefused) {
  const std::string good = binary_plist({array_of(2, 2)});
  const auto with_byte = [&](std::size_t at, char value) {
    std::string bytes = good;
    bytes[at] = value;
    return bytes;
  };
  const std::size_t trailer = good.size() - 32;
  const BoundsCase cases[] = {
      {"well formed", good, true},
      {"only the header", "bplist00", false},
      {"an array that holds itself", binary_plist({array_of(1, 4)}), false},
      {"a reference past the last object", binary_plist({array_of(1, 9)}), false},
      {"a count past the table", binary_plist({"\xAF\x12" + reference(1000)}), false},
      {"a count of a bad width", binary_plist({"\xAF\x14" + reference(1)}), false},
      {"reference width 0", with_byte(trailer + 7, 0), false},
      {"offset width 9", with_byte(trailer + 6, 9), false},
      {"more objects than the table holds", with_byte(trailer + 15, 100), false},
      {"a root past the last object", with_byte(trailer + 23, 100), false},
      {"a table inside the header", with_byte(trailer + 31, 2), false},
  };
  for (const BoundsCase& c : cases) {
    EXPECT_EQ(within_plist_bounds(c.bytes), c.within) << c.name;
  }
}

// Markup whose end or meaning two readers could see differently is refused, so that no nesting
// can hide from the count.
TEST(PlistBounds, AmbiguousXmlIsRefused) {
  const BoundsCase cases[] = {
      {"ordinary document", xml_with_value("<array><string>x &amp; y</string><dict/></array>"),
       true},
      {"tags in comments and CDATA count for nothing",
       xml_with_value("<!-- </array><array> --><string><![CDATA[</dict>]]></string>"), true},
      {"a quote that hides a '>'",
       xml_with_value("<array a=\"x>\">" + nested_arrays(1) + "</array>"), false},
      {"an unbalanced quote", xml_with_value("<array a=\"x></array>"), false},
      {"a declaration with a subset of its own",
       "<!DOCTYPE plist [<!ENTITY e \"x\">]>" + xml_with_value("<true/>"), false},
      {"a closing tag inside a text value", xml_with_value("<string></array></string>"), false},
      {"a tag inside a text value", xml_with_value("<string><array></string>"), false},
      {"more closed than opened", xml_with_value("</array></array>"), false},
      {"an unterminated comment", xml_with_value("<!-- "), false},
  };
  for (const BoundsCase& c : cases) {
    EXPECT_EQ(within_plist_bounds(c.bytes), c.within) << c.name;
  }
}

class HostileInfoPlist : public ::testing::Test {
 protected:
  std::string bundle(const std::string& name) const { return dir.path() + "/" + name + ".app"; }
  std::string info_plist(const std::string& name) const {
    return bundle(name) + "/Contents/Info.plist";
  }
  TempDir dir;
};

TEST_F(HostileInfoPlist, GivesNothingAtOnce) {
  const std::pair<const char*, std::string> files[] = {
      {"Deep", xml_with_value(nested_arrays(200'000))},  // 3 MB
      {"DeepBinary", binary_chain(20'000, 1)},
      {"Shared", binary_chain(40, 2)},
  };
  for (const auto& [name, bytes] : files) {
    write_file(info_plist(name), bytes);
    const auto started = Clock::now();
    EXPECT_EQ(read_bundle_info(bundle(name)), std::nullopt) << name;
    // Reading a bundle runs inside the event-tap callback, which holds up every keystroke.
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(2)) << name;
  }
}

TEST_F(HostileInfoPlist, TheSameShapesWithinTheBoundsAreRead) {
  const std::pair<const char*, std::string> files[] = {
      {"Deep", xml_with_value(nested_arrays(20))},
      {"DeepBinary", binary_chain(20, 1)},
      {"Shared", binary_chain(8, 2)},
  };
  for (const auto& [name, bytes] : files) {
    write_file(info_plist(name), bytes);
    EXPECT_EQ(read_bundle_info(bundle(name)), (ExcludedApp{"a", name})) << name;
  }
}

TEST_F(HostileInfoPlist, AGibibyteFileIsNotRead) {
  write_file(info_plist("Huge"), xml_with_value("<true/>"));
  const int fd = ::open(info_plist("Huge").c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, off_t{1} << 30), 0);  // sparse: no disk is used
  ::close(fd);
  const auto started = Clock::now();
  EXPECT_EQ(read_bundle_info(bundle("Huge")), std::nullopt);
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(2));
}

TEST_F(HostileInfoPlist, TheApplicationIsNamedByItsFallback) {
  testing::RunningApp app(dir.path(), "Deep", std::nullopt);
  write_file(app.bundle + "/Contents/Info.plist", xml_with_value(nested_arrays(200'000)));
  EXPECT_EQ(identify_app(app.process.pid()), (ExcludedApp{"", "Deep"}));
}

}  // namespace
}  // namespace tarrymark
