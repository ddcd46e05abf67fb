/*
 * Turns the JSON arguments of the dialog commands into FileDialogOptions and MessageOptions. On
 * failure it returns an Error whose text names the offending key. It also answers the two
 * questions the open dialog asks about bundle extensions. Absent and null keys keep the defaults
 * throughout, while a present key of the wrong type is an error.
 */
#include "shell/gtk/dialog_options.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <string_view>

namespace tarrymark::gtk {

namespace {

using nlohmann::json;

// Three outcomes: an empty optional for an absent or null key, the string itself, or an error
// naming the key in backticks. For example, {"title": 3} gives "`title` must be a string".
Result<std::optional<std::string>> optional_text(const json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return std::optional<std::string>{};
  if (!found->is_string()) return Error{std::string("`") + key + "` must be a string"};
  return std::optional<std::string>(found->get<std::string>());
}

Result<bool> optional_flag(const json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return false;
  if (!found->is_boolean()) return Error{std::string("`") + key + "` must be a boolean"};
  return found->get<bool>();
}

Result<std::vector<FileFilter>> read_filters(const json& object) {
  std::vector<FileFilter> filters;
  const auto found = object.find("filters");
  if (found == object.end() || found->is_null()) return filters;
  if (!found->is_array()) return Error{"`filters` must be an array"};
  for (const auto& entry : *found) {
    // find is valid only on objects, so for other entries both iterators fall back to end(), which
    // the next check rejects.
    const auto name = entry.is_object() ? entry.find("name") : entry.end();
    const auto extensions = entry.is_object() ? entry.find("extensions") : entry.end();
    if (!entry.is_object() || name == entry.end() || !name->is_string() ||
        extensions == entry.end() || !extensions->is_array()) {
      return Error{"each filter needs a `name` and a list of `extensions`"};
    }
    FileFilter filter{name->get<std::string>(), {}};
    for (const auto& extension : *extensions) {
      if (!extension.is_string()) return Error{"filter extensions must be strings"};
      filter.extensions.push_back(extension.get<std::string>());
    }
    filters.push_back(std::move(filter));
  }
  return filters;
}

}  // namespace

Result<FileDialogOptions> read_file_dialog_options(const json& value) {
  FileDialogOptions options;
  if (value.is_null()) return options;
  if (!value.is_object()) return Error{"the options must be an object"};
  auto title = optional_text(value, "title");
  auto default_path = optional_text(value, "defaultPath");
  auto filters = read_filters(value);
  auto directory = optional_flag(value, "directory");
  auto multiple = optional_flag(value, "multiple");
  // All five fields are read before any is checked, and the first failure in this fixed order is
  // returned: title, defaultPath, filters, directory, multiple.
  for (const Error* error :
       {title ? nullptr : &title.error(), default_path ? nullptr : &default_path.error(),
        filters ? nullptr : &filters.error(), directory ? nullptr : &directory.error(),
        multiple ? nullptr : &multiple.error()}) {
    if (error) return *error;
  }
  options.title = title.value();
  options.default_path = default_path.value();
  options.filters = std::move(filters).value();
  options.directory = directory.value();
  options.multiple = multiple.value();
  return options;
}

Result<MessageOptions> read_message_options(const json& args) {
  if (!args.is_object()) return Error{"the arguments must be an object"};
  const auto message = args.find("message");
  if (message == args.end() || !message->is_string()) return Error{"`message` must be a string"};
  MessageOptions options;
  options.message = message->get<std::string>();
  auto title = optional_text(args, "title");
  if (!title) return title.error();
  options.title = title.value();
  auto kind = optional_text(args, "kind");
  if (!kind) return kind.error();
  // An absent or null kind stays info, "info" is accepted as is, and any other string is an error.
  if (kind.value() == "warning")
    options.kind = MessageKind::warning;
  else if (kind.value() == "error")
    options.kind = MessageKind::error;
  else if (kind.value() && kind.value() != "info")
    return Error{"`kind` must be info, warning or error"};
  // Unlike kind, buttons never fails: a missing, non-string or unrecognised value keeps the single
  // ok button.
  if (const auto buttons = args.find("buttons"); buttons != args.end() && buttons->is_string()) {
    const auto text = buttons->get<std::string>();
    if (text == "OkCancel")
      options.buttons = MessageButtons::ok_cancel;
    else if (text == "YesNo")
      options.buttons = MessageButtons::yes_no;
  }
  return options;
}

// True only when at least one extension exists and every extension of every filter is app, bundle
// or framework. For example, [{app}] gives true, [{app, txt}] gives false, and no filters or only
// empty extension lists give false.
bool picks_bundle_folders(const FileDialogOptions& options) {
  static constexpr std::array<std::string_view, 3> bundle_extensions = {"app", "bundle",
                                                                        "framework"};
  bool any = false;
  for (const auto& filter : options.filters) {
    for (const auto& extension : filter.extensions) {
      if (std::find(bundle_extensions.begin(), bundle_extensions.end(), extension) ==
          bundle_extensions.end()) {
        return false;
      }
      any = true;
    }
  }
  return any;
}

bool is_wanted_bundle(const std::string& path, const FileDialogOptions& options) {
  const std::string name = std::filesystem::path(path).filename().string();
  std::error_code error;
  // A plain file named like a bundle is refused, as is a path that cannot be examined.
  if (!std::filesystem::is_directory(path, error)) return false;
  for (const auto& filter : options.filters) {
    for (const auto& extension : filter.extensions) {
      const std::string suffix = "." + extension;
      // The name must be longer than the suffix, so a folder named just ".app" does not match; the
      // comparison is case-sensitive.
      if (name.size() > suffix.size() && name.ends_with(suffix)) return true;
    }
  }
  return false;
}

}  // namespace tarrymark::gtk
