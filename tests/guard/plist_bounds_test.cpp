// A bundle's Info.plist is outside input: whatever it holds, reading it must stay quick and must
// never take the program down.

#include "guard/plist_bounds.h"

#include "guard/bundle_info.h"
#include "guard/fake_apps.h"
#include "guard/plist_cost.h"
#include "guard/plist_dict.h"
#include "guard/plist_shapes.h"
#include "guard/target_app.h"
#include "support/temp_home.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace tarrymark {
namespace {

using testing::array_of;
using testing::binary_chain;
using testing::binary_plist;
using testing::nested_arrays;
using testing::reference;
using testing::root_nodes;
using testing::TempDir;
using testing::write_file;
using testing::xml_with_value;
using Clock = std::chrono::steady_clock;
using enum PlistRefusal;

struct BoundsCase {
  const char* name;
  std::string bytes;
  PlistRefusal refusal;
};

void expect_refusals(const BoundsCase* begin, const BoundsCase* end) {
  for (const BoundsCase* c = begin; c != end; ++c) {
    EXPECT_EQ(measure_plist(c->bytes).refusal, c->refusal) << c->name;
  }
}

TEST(PlistBounds, DepthNodesAndSize) {
  const std::string padded_xml = xml_with_value("<true/>");
  const auto padding = [&](std::size_t size) {
    return padded_xml + "<!--" + std::string(size - padded_xml.size() - 7, ' ') + "-->";
  };
  const auto repeated = [](const std::string& piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text += piece;
    return text;
  };
  // Comments cut x into parts; the library allocates each past the first.
  const auto string_in_parts = [&](std::size_t parts) {
    return xml_with_value("<string>" + repeated("<!---->", parts) + "</string>");
  };
  const BoundsCase cases[] = {
      // The root dictionary is the first level.
      {"XML as deep as allowed", xml_with_value(nested_arrays(max_plist_depth - 1)), none},
      {"XML one level deeper", xml_with_value(nested_arrays(max_plist_depth)), depth},
      {"XML 10 000 levels deep", xml_with_value(nested_arrays(10'000)), depth},
      {"binary as deep as allowed", binary_chain(max_plist_depth - 2, 1), none},
      {"binary one level deeper", binary_chain(max_plist_depth - 1, 1), depth},
      {"binary 20 000 levels deep", binary_chain(20'000, 1), depth},
      {"as many values as allowed", binary_plist({array_of(max_plist_nodes - root_nodes, 2)}),
       none},
      {"one value more", binary_plist({array_of(max_plist_nodes - root_nodes + 1, 2)}), nodes},
      // 16 levels of two references each: a tree of 2^17 values in a few hundred bytes.
      {"shared references multiply", binary_chain(16, 2), nodes},
      {"a value in as many parts as values are allowed",
       string_in_parts(max_plist_nodes - root_nodes + 1), none},
      {"one part more", string_in_parts(max_plist_nodes - root_nodes + 2), nodes},
      {"plist elements inside each other", repeated("<plist>", max_plist_nodes) + padded_xml,
       nodes},
      {"as large as allowed", padding(max_plist_bytes), none},
      {"one byte larger", padding(max_plist_bytes + 1), file_bytes},
  };
  expect_refusals(std::begin(cases), std::end(cases));
}

// Each kind of cost as far as the budget allows, then one step further: the library spends more on
// a date than on true, on a binary value the deeper it stands, on a two-byte string by its length.
TEST(PlistBounds, TheCostliestFilesOfEachKindAreReadAndOneStepMoreIsNot) {
  struct CostliestCase {
    const char* name;
    std::string (*shape)(bool one_more);
  };
  const CostliestCase cases[] = {
      {"dates", testing::costliest_dates},
      {"deep binary two-byte strings", testing::costliest_deep_utf16},
      {"character references", testing::costliest_references},
      {"listed dictionaries", testing::costliest_listed_dictionaries},
      {"a repeated key", testing::costliest_repeated_key},
      {"every bound at once", testing::costliest_every_bound},
  };
  for (const CostliestCase& c : cases) {
    const PlistMeasure read = measure_plist(c.shape(false));
    EXPECT_EQ(read.refusal, none) << c.name;
    EXPECT_GT(read.cost, plist_cost::budget / 10 * 9) << c.name;
    EXPECT_EQ(measure_plist(c.shape(true)).refusal, cost) << c.name;
  }
  EXPECT_EQ(measure_plist(testing::costliest_colliding_keys(33)).refusal, none);
  EXPECT_EQ(measure_plist(testing::costliest_colliding_keys(33, true)).refusal, cost);

  // As many values of true as there are dates one too many are read.
  std::string trues = testing::costliest_dates(true);
  const std::string date = "<date>2399-12-31T</date>";
  for (std::size_t at = 0; (at = trues.find(date, at)) != std::string::npos;) {
    trues.replace(at, date.size(), "<true/>");
  }
  EXPECT_EQ(measure_plist(trues).refusal, none);
}

// A value that many references share is copied at each of them, and the scan adds up as it walks:
// it stops after about as many references as the bound allows, however many the file holds.
TEST(PlistBounds, SharedValuesStopTheScanAtTheFirstBoundPassed) {
  struct SharedCase {
    const char* name;
    std::string bytes;
    PlistRefusal refusal;
    std::uint64_t most_references;
  };
  // Besides the copies, the root dictionary's two keys and two values, and x.
  const auto copies_allowed = [](std::uint64_t length) {
    return plist_cost::budget / (plist_cost::binary_value + length * plist_cost::binary_byte) + 1 +
           5;
  };
  const SharedCase cases[] = {
      {"a 10 KB string referred to 20 000 times", testing::shared_long_string(20'000, 10 * 1024, 2),
       cost, copies_allowed(10 * 1024)},
      {"a 50 KB string referred to 20 000 times", testing::shared_long_string(20'000, 50 * 1024, 1),
       cost, copies_allowed(50 * 1024)},
      {"a 200 KB string referred to 49 000 times",
       testing::shared_long_string(49'000, 200 * 1024, 1), cost, copies_allowed(200 * 1024)},
      {"30 000 arrays sharing one array of 30 000 references",
       testing::shared_reference_arrays(30'000), nodes, max_plist_nodes},
      // More objects than the tree may hold values: refused before the walk.
      {"37 000 arrays sharing one array of 37 000 references",
       testing::shared_reference_arrays(37'000), objects, 0},
      {"40 levels of two references each", binary_chain(40, 2), nodes, max_plist_nodes},
  };
  for (const SharedCase& c : cases) {
    const PlistMeasure measure = measure_plist(c.bytes);
    EXPECT_EQ(measure.refusal, c.refusal) << c.name;
    EXPECT_LE(measure.references, c.most_references) << c.name;
  }
}

// The library replaces a reference in place and moves the rest of its part of the text, up to a
// comment or CDATA section, or the end.
TEST(PlistBounds, CharacterReferencesAreCountedByWhatTheyMove) {
  struct MovesCase {
    const char* name;
    std::string value;
    std::uint64_t moves;
  };
  const MovesCase cases[] = {
      {"one reference", "<string>&amp;xy</string>", 3},
      {"two in a row", "<string>&amp;&lt;</string>", 5 + 1},
      {"a '&' in the last byte stays as it is", "<string>ab&</string>", 0},
      {"a comment ends a part", "<string>&amp;xx<!-- -->yyyy</string>", 3},
      {"CDATA is not replaced", "<string><![CDATA[&amp;]]>&#65;z</string>", 2},
      {"keys as well", "<dict><key>&quot;xy</key><true/></dict>", 3},
  };
  for (const MovesCase& c : cases) {
    const PlistMeasure measure = measure_plist(xml_with_value(c.value));
    EXPECT_EQ(measure.refusal, none) << c.name;
    EXPECT_EQ(measure.unescape_moves, c.moves) << c.name;
  }

  // A megabyte of references: the scan stops at the reference that passes the budget.
  std::string text;
  for (int i = 0; i < 200'000; ++i) text += "&amp;";
  const PlistMeasure measure = measure_plist(xml_with_value("<string>" + text + "</string>"));
  EXPECT_EQ(measure.refusal, cost);
  const std::uint64_t moves_allowed = plist_cost::budget / plist_cost::xml_moved_byte;
  EXPECT_LE(measure.unescape_moves, moves_allowed + text.size());
  // The same references spread over many short values cost little.
  std::string spread;
  for (int i = 0; i < 10'000; ++i) spread += "<string>&amp;&lt;&#65;</string>";
  EXPECT_EQ(measure_plist(xml_with_value("<array>" + spread + "</array>")).refusal, none);
}

// A key that a dictionary holds already costs the library the walks that replace its value.
TEST(PlistBounds, DictionaryKeysCostWhatTheLibrarySpendsOnThem) {
  std::string ordinary = "<dict>";
  for (int i = 0; i < 10'000; ++i) {
    ordinary += "<key>NSExampleKey" + std::to_string(i) + "</key><true/>";
  }
  const BoundsCase cases[] = {
      {"10 000 ordinary keys in one dictionary", xml_with_value(ordinary + "</dict>"), none},
      {"5 000 keys of one hash", testing::colliding_keys(5'000, 3), cost},
      {"17 498 keys of one hash", testing::colliding_keys(17'498, 3), cost},
      {"a key given twice", xml_with_value("<dict><key>a</key><true/><key>a</key><true/></dict>"),
       none},
      {"300 keys, then the last 300 times more", testing::repeated_key(300), none},
      {"8 749 keys, then the last 8 749 times more", testing::repeated_key(8'749), cost},
  };
  expect_refusals(std::begin(cases), std::end(cases));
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
      {"well formed", good, none},
      {"only the header", "bplist00", malformed},
      {"an array that holds itself", binary_plist({array_of(1, 4)}), malformed},
      {"a reference past the last object", binary_plist({array_of(1, 9)}), malformed},
      {"a count past the table", binary_plist({"\xAF\x12" + reference(1000)}), malformed},
      {"a count of a bad width", binary_plist({"\xAF\x14" + reference(1)}), malformed},
      {"reference width 0", with_byte(trailer + 7, 0), malformed},
      {"offset width 9", with_byte(trailer + 6, 9), malformed},
      {"more objects than the table holds", with_byte(trailer + 15, 100), malformed},
      {"a root past the last object", with_byte(trailer + 23, 100), malformed},
      {"a table inside the header", with_byte(trailer + 31, 2), malformed},
  };
  expect_refusals(std::begin(cases), std::end(cases));
}

// Tags are found and named as the library finds and names them, so that no value or level hides
// from the count; what it would fail on is refused.
TEST(PlistBounds, XmlIsReadAsTheLibraryReadsIt) {
  using namespace std::string_literals;
  const std::string too_deep = nested_arrays(max_plist_depth);
  const BoundsCase cases[] = {
      {"ordinary document", xml_with_value("<array><string>x &amp; y</string><dict/></array>"),
       none},
      {"tags in comments and CDATA count for nothing",
       xml_with_value("<!-- </array><array> --><string><![CDATA[</dict>]]></string>"), none},
      {"a quoted '>' inside a tag", xml_with_value("<array a=\"x>\">" + too_deep.substr(7)), depth},
      {"spaces inside tags", xml_with_value("<array ><true /></array >"), none},
      {"a space after the slash of an empty element", xml_with_value("<array/ >"), malformed},
      {"an attribute on an empty element", xml_with_value("<array a=\"/\"/>"), none},
      {"a slash inside a name", xml_with_value("<array/x>"), malformed},
      {"a tag that the library does not know", xml_with_value("<arrays></arrays>"), malformed},
      {"a NUL in a tag", xml_with_value("<string\0>&amp;</string\0>"s), malformed},
      {"a NUL in a value", xml_with_value("<string>a\0b</string>"s), malformed},
      {"levels behind NULs", xml_with_value("<array\0><array\0></array\0></array\0>"s), malformed},
      {"an unbalanced quote", xml_with_value("<array a=\"x></array>"), malformed},
      // The reader skips a subset to its "]>", past quoted text, and declares nothing of it.
      {"a declaration with an empty subset", "<!DOCTYPE plist [ ]>" + xml_with_value("<true/>"),
       none},
      {"a declaration with a subset of its own",
       "<!DOCTYPE plist [<!ENTITY e \"]>\">]>" + xml_with_value("<true/>"), none},
      {"an entity that the subset declares",
       "<!DOCTYPE plist [<!ENTITY e \"x\">]>" + xml_with_value("<string>&e;</string>"), malformed},
      {"a subset without its end", "<!DOCTYPE plist [ <plist><dict/></plist>", malformed},
      {"a closing tag inside a text value", xml_with_value("<string></array></string>"), malformed},
      {"a tag inside a text value", xml_with_value("<string><array></string>"), malformed},
      {"more closed than opened", xml_with_value("</array></array>"), malformed},
      {"an unterminated comment", xml_with_value("<!-- "), malformed},
      {"an unknown reference", xml_with_value("<string>&nbsp;</string>"), malformed},
      // The library stops once the root is complete, and never reads what follows.
      {"anything after the root", xml_with_value("<true/>") + "<arrays>" + too_deep, none},
      {"a NUL after the root", xml_with_value("<true/>") + "\0<"s, none},
      {"a NUL after the root's end tag", "<plist><true/>\0</plist>"s, none},
      {"a NUL before the root's end", "<plist><array>\0</array></plist>"s, malformed},
  };
  expect_refusals(std::begin(cases), std::end(cases));
}

// Values of the tree that the library builds, each key as one: what the scan counts.
std::uint64_t library_values(plist_t node) {
  std::uint64_t values = 1;
  if (plist_get_node_type(node) == PLIST_ARRAY) {
    for (std::uint32_t i = 0; i < plist_array_get_size(node); ++i) {
      values += library_values(plist_array_get_item(node, i));
    }
  } else if (plist_get_node_type(node) == PLIST_DICT) {
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(node, &it);
    plist_t item = nullptr;
    // No key asked for: the library's key accessor asserts on what binary strings may hold.
    for (plist_dict_next_item(node, it, nullptr, &item); item != nullptr;
         plist_dict_next_item(node, it, nullptr, &item)) {
      values += 1 + library_values(item);
    }
    free(it);
  }
  return values;
}

// The scan against the library we link: a change in either shows here first.
TEST(PlistBounds, TheScanCountsTheValuesThatTheLibraryBuilds) {
  using namespace std::string_literals;
  const std::pair<const char*, std::string> shapes[] = {
      {"an ordinary document",
       xml_with_value("<array><string>x &amp; y</string><dict/><integer>1</integer><real>2"
                      "</real><date>2001-01-01T00:00:00Z</date><data>AAAA</data><false/></array>")},
      {"an empty subset", testing::editor_info_plist(testing::EditorEdit::empty_internal_subset)},
      {"a NUL after the end", testing::editor_info_plist(testing::EditorEdit::nul_after_the_end)},
      {"a configuration", testing::embedded_configuration_xml(300)},
      {"document types", testing::document_types_xml(300)},
      {"a dictionary past its list", testing::colliding_keys(400, 3)},
      {"XML as deep as allowed", xml_with_value(nested_arrays(max_plist_depth - 1))},
      {"binary as deep as allowed", binary_chain(max_plist_depth - 2, 1)},
      {"binary shared references", binary_chain(8, 2)},
      {"a binary string shared", testing::shared_long_string(300, 100, 2)},
      {"binary two-byte strings, deep", testing::costliest_deep_utf16()},
  };
  for (const auto& [name, bytes] : shapes) {
    const PlistMeasure measure = measure_plist(bytes);
    ASSERT_EQ(measure.refusal, none) << name;
    const PlistNode root = parse_plist(bytes);
    ASSERT_NE(root, nullptr) << name;
    EXPECT_EQ(measure.nodes, library_values(root.get())) << name;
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
  for (const auto& [name, bytes] : testing::hostile_info_plists()) {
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

// So that its Cmd+Q is held like that of any application without an identifier.
TEST_F(HostileInfoPlist, TheApplicationIsNamedByItsFallback) {
  for (const auto& [name, bytes] : testing::hostile_info_plists()) {
    testing::RunningApp app(dir.path(), name, std::nullopt);
    write_file(app.bundle + "/Contents/Info.plist", bytes);
    EXPECT_EQ(identify_app(app.process.pid()), (ExcludedApp{"", name}));
  }
}

// Real applications' files: one that opens many kinds of document, one that carries a
// configuration file of its own as a string.
TEST_F(HostileInfoPlist, LargeInfoPlistsOfRealShapesAreRead) {
  const std::tuple<const char*, std::string, ExcludedApp> files[] = {
      {"Large", testing::document_types_xml(1450), {"com.example.large-editor", "Large Editor"}},
      {"Configured",
       testing::embedded_configuration_xml(1500),
       {"com.example.configured", "Configured"}},
  };
  for (const auto& [name, bytes, expected] : files) {
    write_file(info_plist(name), bytes);
    EXPECT_EQ(read_bundle_info(bundle(name)), expected) << name;
  }
}

// As a plist writer makes them, and as hand edits and other writers leave them.
TEST_F(HostileInfoPlist, FilesOfRealWritersAndEditsAreRead) {
  using testing::EditorEdit;
  const ExcludedApp editor{"com.example.editor", "Editor"};
  const ExcludedApp configured{"com.example.configured", "Configured"};
  const std::tuple<const char*, std::string, ExcludedApp> files[] = {
      {"Editor", testing::editor_info_plist(EditorEdit::none), editor},
      {"VersionTwice", testing::editor_info_plist(EditorEdit::version_given_twice), editor},
      {"NulAfterTheEnd", testing::editor_info_plist(EditorEdit::nul_after_the_end), editor},
      {"EmptySubset", testing::editor_info_plist(EditorEdit::empty_internal_subset), editor},
      {"Configured2000", testing::embedded_configuration_xml(2'000), configured},
      {"Configured3000", testing::embedded_configuration_xml(3'000), configured},
  };
  for (const auto& [name, bytes, expected] : files) {
    write_file(info_plist(name), bytes);
    EXPECT_EQ(read_bundle_info(bundle(name)), expected) << name;
  }
  const std::string edited = testing::editor_info_plist(EditorEdit::version_given_twice);
  EXPECT_GT(edited.size(), 48'000u);
  EXPECT_LT(edited.size(), 66'000u);
}

// macOS gives a secondary thread, such as the tap's, 512 KiB of stack; the library frees a tree
// by recursion, a frame for each level.
TEST(PlistBounds, TheDeepestFilesReadAreFreedOnASecondaryThreadsStack) {
  struct DeepCase {
    const char* name;
    std::string bytes;
    bool read;
  };
  const auto hostile = testing::hostile_info_plists();
  const auto behind_nuls = std::find_if(
      hostile.begin(), hostile.end(), [](const auto& file) { return file.first == "NulNesting"; });
  ASSERT_NE(behind_nuls, hostile.end());
  const DeepCase cases[] = {
      {"XML", xml_with_value(nested_arrays(max_plist_depth - 1)), true},
      {"binary", binary_chain(max_plist_depth - 2, 1), true},
      {"XML nested behind NULs", behind_nuls->second, false},
  };
  for (const DeepCase& c : cases) {
    struct Job {
      const std::string* bytes;
      bool read = false;
    } job{&c.bytes};
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, 512 * 1024), 0);
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attributes,
                  [](void* argument) -> void* {
                    auto* job = static_cast<Job*>(argument);
                    job->read = parse_plist(*job->bytes) != nullptr;
                    return nullptr;
                  },
                  &job),
              0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    EXPECT_EQ(job.read, c.read) << c.name;
  }
}

}  // namespace
}  // namespace tarrymark
