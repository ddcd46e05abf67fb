/*
 * Creates a unique temporary folder and points HOME at it for as long as a TempHome lives, then
 * puts HOME back (or unsets it) and deletes the folder. The settings path is built under that
 * folder, so code that resolves paths from HOME writes there. read_file and write_file move whole
 * files as raw bytes.
 */
#include "support/temp_home.h"

#include "config/app_identity.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tarrymark::testing {

namespace fs = std::filesystem;

TempHome::TempHome() {
  std::string pattern = (fs::temp_directory_path() / "tarrymark-home-XXXXXX").string();
  // mkdtemp rewrites the XXXXXX in place inside pattern's buffer, so pattern holds the created
  // path afterwards; on failure it throws before HOME is touched.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  // Whether HOME existed is kept so the destructor can tell restoring from unsetting.
  if (const char* home = std::getenv("HOME")) {
    had_home_ = true;
    old_home_ = home;
  }
  ::setenv("HOME", path_.c_str(), 1);
}

TempHome::~TempHome() {
  if (had_home_) {
    ::setenv("HOME", old_home_.c_str(), 1);
  } else {
    ::unsetenv("HOME");
  }
  std::error_code ignored;
  // Owner permissions are added to the root and every entry first, so a folder a test made
  // read-only does not stop remove_all; all errors are swallowed because the destructor cannot
  // throw.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  for (auto it = fs::recursive_directory_iterator(path_, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::remove_all(path_, ignored);
}

std::string TempHome::settings_path() const {
  return (fs::path(path_) / "Library/Application Support" / std::string(app_identifier) /
          "settings.json")
      .string();
}

std::string read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  // A missing or unreadable file gives an empty string rather than an error.
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const std::string& text) {
  // Parent folders are created first, so a write into a fresh home succeeds.
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
}

}  // namespace tarrymark::testing
