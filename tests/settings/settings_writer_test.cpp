/*
 * Checks the settings writers: a one-line compact JSON form, an indented file form, and the string
 * escaper both of them use. Both forms must read back through settings_from_text unchanged.
 * Members are written in a fixed order, enabled, delay_ms, show_overlay, excluded, which is not
 * alphabetical. The object builder used for other payloads and the excluded-list copy are covered
 * as well.
 */
#include "settings/settings.h"

#include <gtest/gtest.h>

namespace tarrymark {
namespace {

TEST(CompactForm, Defaults) {
  EXPECT_EQ(settings_to_json(Settings{}),
            R"({"enabled":true,"delay_ms":1200,"show_overlay":true,"excluded":[]})");
}

TEST(CompactForm, EntriesAndNumbers) {
  // The largest uint64 value must come out as all twenty digits, with no exponent or rounding. An
  // entry with an empty bundle id and name still writes both keys.
  const Settings settings{false, 18446744073709551615ull, false, {{"a.b", "A"}, {"", ""}}};
  EXPECT_EQ(settings_to_json(settings),
            R"({"enabled":false,"delay_ms":18446744073709551615,"show_overlay":false,)"
            R"("excluded":[{"bundle_id":"a.b","name":"A"},{"bundle_id":"","name":""}]})");
}

// text is the raw input. written is the expected escaped body without the surrounding quotes,
// which the test adds.
struct EscapeCase {
  const char* name;
  std::string text;
  std::string written;
};

void PrintTo(const EscapeCase& c, std::ostream* out) {
  *out << c.name;
}

class Escapes : public ::testing::TestWithParam<EscapeCase> {};

// out starts empty, so it holds exactly the quoted, escaped string.
TEST_P(Escapes, AreWrittenByteByByte) {
  std::string out;
  append_json_string(out, GetParam().text);
  EXPECT_EQ(out, "\"" + GetParam().written + "\"");
}

INSTANTIATE_TEST_SUITE_P(
    JsonString, Escapes,
    ::testing::Values(EscapeCase{"quotes", "say \"hi\"", R"(say \"hi\")"},
                      EscapeCase{"backslash", "a\\b", R"(a\\b)"},
                      EscapeCase{"short_escapes", "\b\t\n\f\r", R"(\b\t\n\f\r)"},
                      EscapeCase{"other_controls", std::string("\x00\x01\x1b\x1f", 4),
                                 R"(\u0000\u0001\u001b\u001f)"},
                      EscapeCase{"slash_kept", "a/b", "a/b"},
                      EscapeCase{"delete_kept", "\x7f", "\x7f"},
                      EscapeCase{"non_ascii_kept", "Ключ 鍵 🔑", "Ключ 鍵 🔑"},
                      EscapeCase{"mixed", "tab\tq\"\\\x01", R"(tab\tq\"\\\u0001)"}),
    [](const auto& info) { return std::string(info.param.name); });

// The file form indents by two spaces, writes ": " after each key, and ends at the closing brace
// with no newline. An empty list stays "[]" on one line.
TEST(FileForm, DefaultsAreFiveLinesWithoutFinalNewline) {
  EXPECT_EQ(settings_to_file_text(Settings{}),
            "{\n"
            "  \"enabled\": true,\n"
            "  \"delay_ms\": 1200,\n"
            "  \"show_overlay\": true,\n"
            "  \"excluded\": []\n"
            "}");
}

// A non-empty list puts each entry on its own lines, indented by four and then six spaces. A comma
// follows every entry but the last.
TEST(FileForm, Entries) {
  const Settings one{false, 800, true, {{"com.example.Editor", "Editor"}}};
  EXPECT_EQ(settings_to_file_text(one),
            "{\n"
            "  \"enabled\": false,\n"
            "  \"delay_ms\": 800,\n"
            "  \"show_overlay\": true,\n"
            "  \"excluded\": [\n"
            "    {\n"
            "      \"bundle_id\": \"com.example.Editor\",\n"
            "      \"name\": \"Editor\"\n"
            "    }\n"
            "  ]\n"
            "}");
  // A quote in a name is escaped the same way as in the compact form.
  const Settings two{true, 1200, true, {{"a", "A\""}, {"b", "B"}}};
  EXPECT_EQ(settings_to_file_text(two),
            "{\n  \"enabled\": true,\n  \"delay_ms\": 1200,\n  \"show_overlay\": true,\n"
            "  \"excluded\": [\n"
            "    {\n      \"bundle_id\": \"a\",\n      \"name\": \"A\\\"\"\n    },\n"
            "    {\n      \"bundle_id\": \"b\",\n      \"name\": \"B\"\n    }\n"
            "  ]\n}");
}

TEST(RoundTrip, KeepsEveryFieldAndListOrder) {
  // Duplicate entries, a control byte, a non-ASCII name and a zero delay must all survive, with
  // the list order kept, in both written forms.
  const Settings original{false, 0, false, {{"z", "Zed"}, {"a", "\t\x01 é"}, {"z", "Zed"}}};
  for (const std::string& text : {settings_to_json(original), settings_to_file_text(original)}) {
    const auto read = settings_from_text(text);
    ASSERT_TRUE(read.ok()) << read.error().message;
    EXPECT_EQ(read.value(), original);
  }
}

TEST(ChargePayloadWriter, DelayFieldFollowsTheObjectRules) {
  std::string out;
  CompactObject first(out);
  // CompactObject writes the opening brace. write_delay_ms_field adds a member to it, and close()
  // writes the closing brace.
  write_delay_ms_field(first, 0);
  first.close();
  EXPECT_EQ(out, R"({"delay_ms":0})");

  out.clear();
  CompactObject second(out);
  // key("name") yields the target that append_json_string writes the value into. The delay member
  // that follows gets a separating comma.
  append_json_string(second.key("name"), "A \"B\"");
  write_delay_ms_field(second, 1200);
  second.close();
  EXPECT_EQ(out, R"({"name":"A \"B\"","delay_ms":1200})");
}

TEST(CloneExcludedList, IsADeepCopyInOrder) {
  std::vector<ExcludedApp> list{{"a", "A"}, {"b", "B"}};
  auto copy = clone_excluded_list(list);
  // The copy is checked after the source is changed, so it must not share entries with the
  // original.
  list[0].name = "changed";
  EXPECT_EQ(copy, (std::vector<ExcludedApp>{{"a", "A"}, {"b", "B"}}));
}

}  // namespace
}  // namespace tarrymark
