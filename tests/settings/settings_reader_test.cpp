/*
 * Checks the two settings readers, one taking raw text and one taking an already parsed
 * nlohmann::json value, against tables of inputs. Rows of the shared table run through both
 * readers and must give the same Settings, or fail in both with messages that contain the same
 * fragment. Rows of the text table run only through the text reader. They cover layout, syntax,
 * zero bytes, repeated keys and integer range. Separate tests pin the order in which the value
 * reader reports bad members, and the shapes accepted by the single-entry and list readers. Errors
 * are matched as substrings, so a row fixes only the part of the message it names.
 */
#include "settings/settings.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tarrymark {
namespace {

using namespace std::string_view_literals;

// Builds an expected Settings in positional order: enabled, delay in milliseconds, overlay,
// excluded list. The list defaults to empty, which is what a missing excluded member reads as in
// the rows above.
Settings make(bool enabled, std::uint64_t delay, bool overlay, std::vector<ExcludedApp> list = {}) {
  return Settings{enabled, delay, overlay, std::move(list)};
}

// One row of the shared table. The name becomes the gtest parameter suffix, so it must be unique
// and use only letters, digits and underscores. error is read only for rows whose expected value
// is empty.
struct ReadCase {
  const char* name;
  const char* json;
  std::optional<Settings> expected;  // none: an error containing `error`
  const char* error = "";
};

// Shapes that both readers accept or refuse alike.
const ReadCase shared_cases[] = {
    {"empty_object", "{}", make(true, 1200, true)},
    {"delay_only", R"({"delay_ms":0})", make(true, 0, true)},
    {"unknown_key_only", R"({"theme":"dark"})", make(true, 1200, true)},
    {"unknown_nested_key", R"({"x":{"y":[1,{"z":null}]},"enabled":false})",
     make(false, 1200, true)},
    {"capital_key_is_skipped", R"({"Enabled":false})", make(true, 1200, true)},
    {"large_delay_unclamped", R"({"delay_ms":10000000})", make(true, 10000000, true)},
    {"max_u64", R"({"delay_ms":18446744073709551615})", make(true, 18446744073709551615ull, true)},
    {"full_object",
     R"({"excluded":[{"bundle_id":"a","name":"A"}],"show_overlay":false,"delay_ms":5,"enabled":false})",
     make(false, 5, false, {{"a", "A"}})},
    {"empty_array", "[]", make(true, 1200, true)},
    {"array_false", "[false]", make(false, 1200, true)},
    {"array_false_500", "[false,500]", make(false, 500, true)},
    {"array_full", R"([true,7,false,[["b","B"]]])", make(true, 7, false, {{"b", "B"}})},
    {"entry_as_pair", R"({"excluded":[["x","X"],{"bundle_id":"y","name":"Y"}]})",
     make(true, 1200, true, {{"x", "X"}, {"y", "Y"}})},
    {"entry_extra_key", R"({"excluded":[{"bundle_id":"x","name":"X","icon":[1,2]}]})",
     make(true, 1200, true, {{"x", "X"}})},
    {"empty_texts", R"({"excluded":[{"bundle_id":"","name":""}]})",
     make(true, 1200, true, {{"", ""}})},
    {"list_order_kept", R"({"excluded":[["c","C"],["a","A"],["b","B"]]})",
     make(true, 1200, true, {{"c", "C"}, {"a", "A"}, {"b", "B"}})},
    {"five_elements", "[true,1,true,[],1]", std::nullopt, "invalid length 5"},
    {"null_root", "null", std::nullopt, "invalid type: null, expected struct Settings"},
    {"string_root", R"("x")", std::nullopt, "expected struct Settings"},
    {"number_root", "3", std::nullopt, "expected struct Settings"},
    {"bool_root", "true", std::nullopt, "expected struct Settings"},
    {"enabled_null", R"({"enabled":null})", std::nullopt, "invalid type: null, expected a boolean"},
    {"enabled_string", R"({"enabled":"yes"})", std::nullopt, "invalid type: string \"yes\""},
    {"delay_negative", R"({"delay_ms":-1})", std::nullopt, "invalid value: integer `-1`"},
    {"delay_fraction", R"({"delay_ms":1.5})", std::nullopt, "invalid type: floating point `1.5`"},
    {"delay_null", R"({"delay_ms":null})", std::nullopt, "invalid type: null"},
    {"excluded_null", R"({"excluded":null})", std::nullopt, "expected a sequence"},
    {"excluded_object", R"({"excluded":{}})", std::nullopt, "expected a sequence"},
    {"entry_one_string", R"({"excluded":[["x"]]})", std::nullopt,
     "invalid length 1, expected struct ExcludedApp with 2 elements"},
    {"entry_no_string", R"({"excluded":[[]]})", std::nullopt,
     "invalid length 0, expected struct ExcludedApp with 2 elements"},
    {"entry_three_strings", R"({"excluded":[["x","y","z"]]})", std::nullopt, "invalid length 3"},
    {"entry_missing_bundle_id", R"({"excluded":[{"name":"X"}]})", std::nullopt,
     "missing field `bundle_id`"},
    {"entry_missing_both", R"({"excluded":[{}]})", std::nullopt, "missing field `bundle_id`"},
    {"entry_missing_name", R"({"excluded":[{"bundle_id":"x"}]})", std::nullopt,
     "missing field `name`"},
    {"entry_number", R"({"excluded":[5]})", std::nullopt, "expected struct ExcludedApp"},
    {"entry_name_number", R"({"excluded":[{"bundle_id":"x","name":1}]})", std::nullopt,
     "expected a string"},
    {"second_entry_bad", R"({"excluded":[["a","A"],["b"]]})", std::nullopt, "invalid length 1"},
};

// gtest finds this overload by argument-dependent lookup in this namespace, so a failing row is
// printed by its name instead of as raw bytes.
void PrintTo(const ReadCase& c, std::ostream* out) {
  *out << c.name;
}

class SharedShapes : public ::testing::TestWithParam<ReadCase> {};

TEST_P(SharedShapes, TextAndValueReadersAgree) {
  const ReadCase& c = GetParam();
  const auto from_text = settings_from_text(c.json);
  // nlohmann::json::parse throws on text it cannot parse, so every shared row must be valid JSON.
  // Syntax faults belong in the text table.
  const auto from_value = settings_from_value(nlohmann::json::parse(c.json));
  if (c.expected) {
    // The ASSERTs stop the test before value() is reached on a failed read. The streamed message
    // shows why the read failed.
    ASSERT_TRUE(from_text.ok()) << from_text.error().message;
    ASSERT_TRUE(from_value.ok()) << from_value.error().message;
    EXPECT_EQ(from_text.value(), *c.expected);
    EXPECT_EQ(from_value.value(), *c.expected);
  } else {
    ASSERT_FALSE(from_text.ok());
    ASSERT_FALSE(from_value.ok());
    // Both readers must name the same fault. For example, "delay_negative" must mention integer
    // `-1` from the text path and from the value path alike.
    EXPECT_NE(from_text.error().message.find(c.error), std::string::npos)
        << from_text.error().message;
    EXPECT_NE(from_value.error().message.find(c.error), std::string::npos)
        << from_value.error().message;
  }
}

// The generator makes names such as Readers/SharedShapes.TextAndValueReadersAgree/empty_object
// from each row's name.
INSTANTIATE_TEST_SUITE_P(Readers, SharedShapes, ::testing::ValuesIn(shared_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// text is a string_view, so rows built with the sv literal keep their embedded zero bytes and full
// length. A const char* would end at the first zero and hide the trailing bytes from the reader.
struct TextCase {
  const char* name;
  std::string_view text;
  bool ok;
  const char* error = "";
};

// What only the text reader sees: layout around the value, syntax, repeated keys, text order.
const TextCase text_cases[] = {
    {"surrounding_whitespace", " \t\r\n{}\n \t", true},
    {"trailing_newline", "{}\n", true},
    {"empty_text", "", false, "line 1 column 1"},
    {"whitespace_only", "  \n", false, "line 2"},
    {"trailing_garbage", "{} x", false, "line 1 column 4"},
    {"second_value", "{}{}", false, "line 1"},
    {"unterminated", "{\"enabled\": true", false, "line 1"},
    {"syntax_on_line_3", "{\n  \"enabled\": true,\n  oops\n}", false, "line 3"},
    {"byte_order_mark", "\xEF\xBB\xBF{}", false, "line 1 column 1"},
    // The JSON reader would stop at a zero byte and take what comes before it for the whole.
    {"nul_then_garbage", "{\"delay_ms\":300}\0garbage"sv, false, "line 1 column 17"},
    {"trailing_nul", "{\"delay_ms\":300}\n\0"sv, false, "line 2 column 1"},
    {"leading_nul", "\0{}"sv, false, "line 1 column 1"},
    {"nul_inside_a_string", "{\"excluded\":[[\"a\0b\",\"n\"]]}"sv, false, "line 1"},
    {"duplicate_enabled", R"({"enabled":true,"enabled":false})", false,
     "duplicate field `enabled`"},
    {"duplicate_bundle_id", R"({"excluded":[{"bundle_id":"a","bundle_id":"b","name":"n"}]})", false,
     "duplicate field `bundle_id`"},
    {"duplicate_unknown_key_is_fine", R"({"x":1,"x":2})", true},
    {"too_large_for_u64", R"({"delay_ms":18446744073709551616})", false,
     "invalid value: integer `18446744073709551616`"},
    {"exponent", R"({"delay_ms":1e3})", false, "invalid type: floating point `1e3`"},
    // In the text, members are checked in the order they are written.
    {"text_order_first_wrong", R"({"show_overlay":1,"enabled":"x"})", false,
     "invalid type: integer `1`, expected a boolean"},
};

// Prints a text row by its name. Some rows hold zero bytes or control characters that would print
// badly.
void PrintTo(const TextCase& c, std::ostream* out) {
  *out << c.name;
}

class TextOnly : public ::testing::TestWithParam<TextCase> {};

// When a row expects a failure and the read did fail, the message must contain the row's fragment.
// When ok disagrees, the EXPECT_EQ above already reports it and the fragment check is skipped.
TEST_P(TextOnly, Reads) {
  const TextCase& c = GetParam();
  const auto read = settings_from_text(c.text);
  // error() is called only when the read failed, so the streamed text is empty on success.
  EXPECT_EQ(read.ok(), c.ok) << (read.ok() ? "" : read.error().message);
  if (!c.ok && !read.ok()) {
    EXPECT_NE(read.error().message.find(c.error), std::string::npos) << read.error().message;
  }
}

INSTANTIATE_TEST_SUITE_P(Readers, TextOnly, ::testing::ValuesIn(text_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Each step removes the member that was just reported, so the next one in alphabetical order must
// surface. The order is delay_ms, then enabled, then excluded, and show_overlay is never reached.
TEST(ValueReader, VisitsMembersInAlphabeticalOrder) {
  // Every member is wrong; the error names the alphabetically first one.
  const auto all_wrong =
      nlohmann::json::parse(R"({"show_overlay":1,"excluded":1,"enabled":1,"delay_ms":true})");
  const auto read = settings_from_value(all_wrong);
  ASSERT_FALSE(read.ok());
  // delay_ms set to true is the first member checked, so its message wins over the three wrong
  // members written before it.
  EXPECT_NE(read.error().message.find("expected an unsigned 64-bit integer"), std::string::npos)
      << read.error().message;

  const auto without_delay =
      nlohmann::json::parse(R"({"show_overlay":1,"excluded":1,"enabled":1})");
  // With delay_ms gone, enabled:1 is next and gives the boolean error.
  EXPECT_NE(settings_from_value(without_delay).error().message.find("expected a boolean"),
            std::string::npos);
  const auto overlay_and_list = nlohmann::json::parse(R"({"show_overlay":1,"excluded":1})");
  // With enabled gone as well, excluded:1 comes before show_overlay and gives the sequence error.
  EXPECT_NE(settings_from_value(overlay_and_list).error().message.find("expected a sequence"),
            std::string::npos);
}

// An entry reads from an object with its keys in any order, or from a two-string array holding the
// bundle id and then the name. The list reader needs an array.
TEST(ValueReader, ExcludedAppShapes) {
  using nlohmann::json;
  EXPECT_EQ(excluded_app_from_value(json::parse(R"({"name":"N","bundle_id":"b"})")).value(),
            (ExcludedApp{"b", "N"}));
  EXPECT_EQ(excluded_app_from_value(json::parse(R"(["b","N"])")).value(), (ExcludedApp{"b", "N"}));
  EXPECT_EQ(excluded_app_from_value(json::parse("null")).error().message,
            "invalid type: null, expected struct ExcludedApp");
  // Both fields are wrong, yet the message names the bundle_id value 2 even though name is written
  // first.
  EXPECT_EQ(excluded_app_from_value(json::parse(R"({"name":1,"bundle_id":2})")).error().message,
            "invalid type: integer `2`, expected a string");
  // A non-array list is refused with its type and literal value, for example boolean `true`.
  EXPECT_EQ(excluded_list_from_value(json::parse("true")).error().message,
            "invalid type: boolean `true`, expected a sequence");
}

}  // namespace
}  // namespace tarrymark
