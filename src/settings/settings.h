#pragma once

#include "common/result.h"

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace tarrymark {

struct ExcludedApp {
  std::string bundle_id;
  std::string name;

  bool operator==(const ExcludedApp&) const = default;
};

struct Settings {
  bool enabled = true;
  std::uint64_t delay_ms = 1200;
  bool show_overlay = true;
  std::vector<ExcludedApp> excluded;

  bool operator==(const Settings&) const = default;
};

std::vector<ExcludedApp> clone_excluded_list(const std::vector<ExcludedApp>& list);

// A compact JSON object under construction: members are separated by commas, nothing else.
class CompactObject {
 public:
  explicit CompactObject(std::string& out);
  // Appends `"name":`, preceded by a comma unless this is the first member.
  std::string& key(std::string_view name);
  void close();

 private:
  std::string& out_;
  bool first_ = true;
};

// Appends a JSON string with the escapes of the settings forms.
void append_json_string(std::string& out, std::string_view text);
void write_delay_ms_field(CompactObject& object, std::uint64_t delay_ms);
void excluded_list_to_json(const std::vector<ExcludedApp>& list, std::string& out);
std::string settings_to_json(const Settings& settings);
// The two-space indented form of the settings file, without a final newline.
std::string settings_to_file_text(const Settings& settings);

inline constexpr std::string_view settings_expected_text = "struct Settings";
inline constexpr std::string_view excluded_app_expected_text = "struct ExcludedApp";
inline constexpr std::string_view excluded_app_length_text = "struct ExcludedApp with 2 elements";

Result<Settings> settings_from_text(std::string_view text);
Result<Settings> settings_from_value(const nlohmann::json& value);
Result<ExcludedApp> excluded_app_from_value(const nlohmann::json& value);
Result<std::vector<ExcludedApp>> excluded_list_from_value(const nlohmann::json& value);

}  // namespace tarrymark
