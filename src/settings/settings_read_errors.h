/*
 * Builds the error texts of the settings reader: the found_ helpers describe the value met, and
 * the invalid_, missing_ and duplicate_ helpers join it with the phrase for what was expected. For
 * example, invalid_type(found_string("x"), a_boolean) gives: invalid type: string "x", expected a
 * boolean.
 */
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarrymark::read_errors {

// The phrases of what a member must be, beside the record phrases in settings.h.
inline constexpr std::string_view a_boolean = "a boolean";
inline constexpr std::string_view an_unsigned = "an unsigned 64-bit integer";
inline constexpr std::string_view a_string = "a string";
inline constexpr std::string_view a_sequence = "a sequence";

inline std::string found_string(std::string_view text) {
  return "string \"" + std::string(text) + "\"";
}
inline std::string found_integer(std::string_view digits) {
  return "integer `" + std::string(digits) + "`";
}
inline std::string found_float(std::string_view text) {
  return "floating point `" + std::string(text) + "`";
}
inline std::string found_boolean(bool value) {
  return value ? "boolean `true`" : "boolean `false`";
}

inline std::string invalid_type(std::string_view found, std::string_view expected) {
  return "invalid type: " + std::string(found) + ", expected " + std::string(expected);
}
inline std::string invalid_value(std::string_view found, std::string_view expected) {
  return "invalid value: " + std::string(found) + ", expected " + std::string(expected);
}
// The reader passes the element count reached; a fifth element in the settings array gives
// "invalid length 5, expected struct Settings with at most 4 elements".
inline std::string invalid_length(std::size_t length, std::string_view expected) {
  return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}
inline std::string missing_field(std::string_view key) {
  return "missing field `" + std::string(key) + "`";
}
inline std::string duplicate_field(std::string_view key) {
  return "duplicate field `" + std::string(key) + "`";
}

// Four: the positional form holds enabled, delay_ms, show_overlay and excluded, in that order.
inline constexpr std::string_view settings_length_text = "struct Settings with at most 4 elements";

}  // namespace tarrymark::read_errors
