#pragma once

#include "common/result.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace tarrymark::gtk {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot
};

// The options of "dialog.open" and "dialog.save"; absent keys keep these values.
struct FileDialogOptions {
  std::optional<std::string> title;
  std::optional<std::string> default_path;
  std::vector<FileFilter> filters;
  bool directory = false;
  bool multiple = false;
};

enum class MessageKind { info, warning, error };
enum class MessageButtons { ok, ok_cancel, yes_no };

struct MessageOptions {
  std::string message;
  std::optional<std::string> title;
  MessageKind kind = MessageKind::info;
  MessageButtons buttons = MessageButtons::ok;
};

Result<FileDialogOptions> read_file_dialog_options(const nlohmann::json& value);
Result<MessageOptions> read_message_options(const nlohmann::json& args);

// Extensions of bundles, which are folders on disk: a filter made only of them picks folders.
bool picks_bundle_folders(const FileDialogOptions& options);

// Whether a chosen path is one of the bundles the filters ask for: a folder whose name ends in
// one of their extensions.
bool is_wanted_bundle(const std::string& path, const FileDialogOptions& options);

}  // namespace tarrymark::gtk
