#include "shell/gtk/autostart_entry.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <glib.h>
#include <optional>
#include <pwd.h>
#include <unistd.h>

namespace tarrymark::gtk {

namespace {

namespace fs = std::filesystem;

std::string home_folder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* account = getpwuid(getuid()); account && account->pw_dir) {
    return account->pw_dir;
  }
  return "/";
}

fs::path config_home() {
  // The base directory spec ignores a relative XDG_CONFIG_HOME.
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/') {
    return config;
  }
  return fs::path(home_folder()) / ".config";
}

// The escapes of a desktop entry's string values; they are undone before Exec is split.
std::string escape_string_value(std::string_view text) {
  std::string escaped;
  for (char c : text) {
    switch (c) {
      case '\\':
        escaped += "\\\\";
        break;
      case '\n':
        escaped += "\\n";
        break;
      case '\t':
        escaped += "\\t";
        break;
      case '\r':
        escaped += "\\r";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

// A boolean key of the entry's main group, or nothing when it is absent or not a boolean.
std::optional<bool> entry_flag(GKeyFile* entry, const char* key) {
  GError* error = nullptr;
  const gboolean value = g_key_file_get_boolean(entry, "Desktop Entry", key, &error);
  if (error) {
    g_clear_error(&error);
    return std::nullopt;
  }
  return value != FALSE;
}

}  // namespace

std::string autostart_entry_path(std::string_view identifier) {
  return (config_home() / "autostart" / (std::string(identifier) + ".desktop")).string();
}

std::string quote_exec_argument(std::string_view argument) {
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    // Field codes are expanded before the line is split, inside quotes too.
    if (c == '%') quoted += '%';
    quoted += c;
  }
  return quoted + "\"";
}

std::string autostart_entry_text(const AutostartTarget& target) {
  std::string exec = quote_exec_argument(target.executable);
  for (const auto& argument : target.arguments) exec += " " + quote_exec_argument(argument);
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Version=1.0\n"
         "Name=" +
         escape_string_value(target.name) +
         "\n"
         "Exec=" +
         escape_string_value(exec) +
         "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

Result<void> enable_autostart(const AutostartTarget& target) {
  const fs::path path = autostart_entry_path(target.identifier);
  std::error_code error;
  fs::create_directories(path.parent_path(), error);
  if (error) return Error{"cannot create " + path.parent_path().string() + ": " + error.message()};
  const fs::path temporary = path.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << autostart_entry_text(target);
    if (!out.flush()) return Error{"cannot write " + temporary.string()};
  }
  fs::rename(temporary, path, error);
  if (error) {
    fs::remove(temporary, error);
    return Error{"cannot write " + path.string()};
  }
  return {};
}

Result<void> disable_autostart(std::string_view identifier) {
  std::error_code error;
  fs::remove(autostart_entry_path(identifier), error);
  if (error) return Error{"cannot remove the autostart entry: " + error.message()};
  return {};
}

bool autostart_enabled(std::string_view identifier) {
  GKeyFile* entry = g_key_file_new();
  const std::string path = autostart_entry_path(identifier);
  bool enabled = g_key_file_load_from_file(entry, path.c_str(), G_KEY_FILE_NONE, nullptr) &&
                 g_key_file_has_group(entry, "Desktop Entry");
  // Session tools switch an entry off by marking it rather than deleting it; a session skips
  // such an entry, and so does an entry it cannot read.
  if (enabled && entry_flag(entry, "Hidden") == true) enabled = false;
  if (enabled && entry_flag(entry, "X-GNOME-Autostart-enabled") == false) enabled = false;
  g_key_file_free(entry);
  return enabled;
}

Result<std::string> own_executable_path() {
  std::error_code error;
  const fs::path path = fs::read_symlink("/proc/self/exe", error);
  if (error) return Error{"cannot find the program's own path: " + error.message()};
  return path.string();
}

}  // namespace tarrymark::gtk
