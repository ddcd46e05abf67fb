/*
 * Converts between KeyboardEvent or Delivery and one-line JSON objects. Encoders build the object,
 * dump it compactly and add the newline. Decoders go through parse_object, which bounds the
 * length, parses without exceptions and demands the exact key count. Then read_fields or the
 * answer table look up each expected key, so a misnamed key fails a lookup and an extra one fails
 * the count.
 */
#include "macos/sim_link/sim_wire.h"

#include <array>
#include <limits>
#include <nlohmann/json.hpp>
#include <utility>

namespace tarrymark::sim {

namespace {

using nlohmann::json;

constexpr std::array<std::pair<CGEventType, const char*>, 3> type_names{{
    {kCGEventKeyDown, "key-down"},
    {kCGEventKeyUp, "key-up"},
    {kCGEventFlagsChanged, "flags-changed"},
}};

constexpr std::array<std::pair<Delivery, const char*>, 2> answer_names{{
    {Delivery::passed, "passed"},
    {Delivery::swallowed, "swallowed"},
}};

std::optional<CGEventType> type_from_name(const json& value) {
  if (!value.is_string()) return std::nullopt;
  for (const auto& [type, name] : type_names) {
    if (value.get_ref<const std::string&>() == name) return type;
  }
  return std::nullopt;
}

std::optional<json> parse_object(std::string_view line, std::size_t key_count) {
  // This is the same bound the line reader keeps: at most max_line_bytes - 1 bytes before the
  // newline.
  if (line.size() >= max_line_bytes) return std::nullopt;
  // With exceptions off, malformed JSON comes back as a discarded value instead of throwing.
  json value = json::parse(line, nullptr, false);
  if (value.is_discarded() || !value.is_object() || value.size() != key_count) return std::nullopt;
  return value;
}

bool is_unsigned_at_most(const json& object, const char* key, std::uint64_t limit) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_number_integer()) return false;
  // A negative integer is refused before the unsigned read. A non-negative one is compared as
  // unsigned, so a limit up to the uint64 maximum works.
  if (found->is_number_unsigned()) return found->get<std::uint64_t>() <= limit;
  return found->get<std::int64_t>() >= 0 && found->get<std::uint64_t>() <= limit;
}

// Reads the fields common to events and posted events; the caller has checked the key count.
std::optional<KeyboardEvent> read_fields(const json& object, const char* type_key) {
  const auto type = object.contains(type_key) ? type_from_name(object[type_key]) : std::nullopt;
  // The keycode limit comes from CGKeyCode, so a value that would not fit is refused rather than
  // narrowed. autorepeat must be exactly 0 or 1.
  if (!type || !is_unsigned_at_most(object, "keycode", std::numeric_limits<CGKeyCode>::max()) ||
      !is_unsigned_at_most(object, "flags", std::numeric_limits<std::uint64_t>::max()) ||
      !is_unsigned_at_most(object, "autorepeat", 1)) {
    return std::nullopt;
  }
  // target_pid and user_data keep KeyboardEvent's defaults here; decode_posted sets user_data
  // afterwards.
  KeyboardEvent event;
  event.type = *type;
  event.keycode = object["keycode"].get<CGKeyCode>();
  event.flags = object["flags"].get<std::uint64_t>();
  event.autorepeat = object["autorepeat"].get<std::int64_t>();
  return event;
}

json fields(const char* type_key, const KeyboardEvent& event) {
  json object;
  object[type_key] = event_type_name(event.type);
  object["keycode"] = event.keycode;
  object["flags"] = event.flags;
  // Any nonzero autorepeat is sent as 1, matching the 0-or-1 rule the decoders enforce.
  object["autorepeat"] = event.autorepeat != 0 ? 1 : 0;
  return object;
}

}  // namespace

const char* event_type_name(CGEventType type) {
  for (const auto& [known, name] : type_names) {
    if (known == type) return name;
  }
  // A type outside the table is named "other", which type_from_name does not accept, so such an
  // event would not decode.
  return "other";
}

std::string encode_event(const KeyboardEvent& event) {
  return fields("event", event).dump() + "\n";
}

std::optional<KeyboardEvent> decode_event(std::string_view line) {
  const auto object = parse_object(line, 4);
  if (!object) return std::nullopt;
  return read_fields(*object, "event");
}

std::string encode_answer(Delivery delivery) {
  return json{{"answer", delivery == Delivery::passed ? "passed" : "swallowed"}}.dump() + "\n";
}

std::optional<Delivery> decode_answer(std::string_view line) {
  const auto object = parse_object(line, 1);
  if (!object || !object->contains("answer") || !(*object)["answer"].is_string()) {
    return std::nullopt;
  }
  const auto& name = (*object)["answer"].get_ref<const std::string&>();
  for (const auto& [known, known_name] : answer_names) {
    if (name == known_name) return known;
  }
  return std::nullopt;
}

std::string encode_posted(const KeyboardEvent& event) {
  json object = fields("posted", event);
  object["user_data"] = event.user_data;
  return object.dump() + "\n";
}

std::optional<KeyboardEvent> decode_posted(std::string_view line) {
  // Five keys: the four shared ones plus user_data, which may be any integer, negative ones
  // included.
  const auto object = parse_object(line, 5);
  if (!object || !object->contains("user_data") || !(*object)["user_data"].is_number_integer()) {
    return std::nullopt;
  }
  auto event = read_fields(*object, "posted");
  if (event) event->user_data = (*object)["user_data"].get<std::int64_t>();
  return event;
}

}  // namespace tarrymark::sim
