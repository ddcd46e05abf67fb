// Reading a Settings from an already parsed JSON value (a command argument). Object members are
// visited in the value's own order, which for nlohmann::json is the alphabetical order of keys.

#include "settings/settings.h"
#include "settings/settings_read_errors.h"

#include <nlohmann/json.hpp>

namespace tarrymark {

namespace {

using nlohmann::json;
namespace re = read_errors;

std::string describe(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return re::found_boolean(value.get<bool>());
    case json::value_t::number_unsigned:
      return re::found_integer(std::to_string(value.get<std::uint64_t>()));
    case json::value_t::number_integer:
      return re::found_integer(std::to_string(value.get<std::int64_t>()));
    case json::value_t::number_float:
      return re::found_float(value.dump());
    case json::value_t::string:
      return re::found_string(value.get_ref<const std::string&>());
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    default:
      return "binary data";
  }
}

Result<bool> read_bool(const json& value) {
  if (!value.is_boolean()) return Error{re::invalid_type(describe(value), re::a_boolean)};
  return value.get<bool>();
}

Result<std::uint64_t> read_u64(const json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) return Error{re::invalid_value(describe(value), re::an_unsigned)};
  return Error{re::invalid_type(describe(value), re::an_unsigned)};
}

Result<std::string> read_string(const json& value) {
  if (!value.is_string()) return Error{re::invalid_type(describe(value), re::a_string)};
  return value.get<std::string>();
}

// Assigns a read member to its field, or passes the reader's error on.
template <class T, class Field>
bool take(Result<T> read, Field& field, std::optional<Error>& error) {
  if (!read) {
    error = read.error();
    return false;
  }
  field = std::move(read).value();
  return true;
}

}  // namespace

Result<ExcludedApp> excluded_app_from_value(const json& value) {
  std::optional<Error> error;
  if (value.is_object()) {
    std::optional<std::string> bundle_id, name;
    for (const auto& [key, member] : value.items()) {
      if (key == "bundle_id") {
        if (!take(read_string(member), bundle_id, error)) return *error;
      } else if (key == "name") {
        if (!take(read_string(member), name, error)) return *error;
      }
    }
    if (!bundle_id) return Error{re::missing_field("bundle_id")};
    if (!name) return Error{re::missing_field("name")};
    return ExcludedApp{std::move(*bundle_id), std::move(*name)};
  }
  if (value.is_array()) {
    if (value.size() != 2) return Error{re::invalid_length(value.size(), excluded_app_length_text)};
    ExcludedApp app;
    if (!take(read_string(value[0]), app.bundle_id, error)) return *error;
    if (!take(read_string(value[1]), app.name, error)) return *error;
    return app;
  }
  return Error{re::invalid_type(describe(value), excluded_app_expected_text)};
}

Result<std::vector<ExcludedApp>> excluded_list_from_value(const json& value) {
  if (!value.is_array()) return Error{re::invalid_type(describe(value), re::a_sequence)};
  std::vector<ExcludedApp> list;
  list.reserve(value.size());
  for (const json& element : value) {
    auto app = excluded_app_from_value(element);
    if (!app) return app.error();
    list.push_back(std::move(app).value());
  }
  return list;
}

Result<Settings> settings_from_value(const json& value) {
  Settings settings;
  std::optional<Error> error;
  if (value.is_object()) {
    for (const auto& [key, member] : value.items()) {
      bool ok = true;
      if (key == "enabled") {
        ok = take(read_bool(member), settings.enabled, error);
      } else if (key == "delay_ms") {
        ok = take(read_u64(member), settings.delay_ms, error);
      } else if (key == "show_overlay") {
        ok = take(read_bool(member), settings.show_overlay, error);
      } else if (key == "excluded") {
        ok = take(excluded_list_from_value(member), settings.excluded, error);
      }
      if (!ok) return *error;
    }
    return settings;
  }
  if (value.is_array()) {
    if (value.size() > 4) return Error{re::invalid_length(value.size(), re::settings_length_text)};
    const std::size_t n = value.size();
    if (n > 0 && !take(read_bool(value[0]), settings.enabled, error)) return *error;
    if (n > 1 && !take(read_u64(value[1]), settings.delay_ms, error)) return *error;
    if (n > 2 && !take(read_bool(value[2]), settings.show_overlay, error)) return *error;
    if (n > 3 && !take(excluded_list_from_value(value[3]), settings.excluded, error)) return *error;
    return settings;
  }
  return Error{re::invalid_type(describe(value), settings_expected_text)};
}

}  // namespace tarrymark
