#include "settings/settings_file.h"

#include "config/app_identity.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tarrymark {

namespace fs = std::filesystem;

Result<std::string> home_folder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
    return std::string(home);
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  while (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
    buffer.resize(buffer.size() * 2);
  }
  if (found == nullptr || found->pw_dir == nullptr || *found->pw_dir == '\0') {
    return Error{"could not find the home folder: HOME is not set and the account has none"};
  }
  return std::string(found->pw_dir);
}

Result<std::string> app_support_folder() {
  auto home = home_folder();
  if (!home) return home.error();
  return (fs::path(home.value()) / "Library/Application Support" / std::string(app_identifier))
      .string();
}

Result<std::string> settings_file_path() {
  auto folder = app_support_folder();
  if (!folder) return folder.error();
  return (fs::path(folder.value()) / "settings.json").string();
}

bool is_first_run(const std::string& settings_path) {
  struct stat info {};
  return ::stat(settings_path.c_str(), &info) != 0;
}

namespace {

std::optional<std::string> read_whole_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[8192];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {  // a folder gives EISDIR here
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

bool write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

Settings load_settings(const std::string& settings_path) {
  const auto text = read_whole_file(settings_path);
  if (!text) return Settings{};
  auto settings = settings_from_text(*text);
  return settings ? std::move(settings).value() : Settings{};
}

void save_settings(const Settings& settings, const std::string& settings_path) {
  const fs::path path(settings_path);
  std::error_code ignored;
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), ignored);

  const std::string text = settings_to_file_text(settings);

  // Write a sibling and rename it over the file, so that a crash or a full disk never leaves a
  // truncated file behind (which the next start would silently turn into the defaults).
  static std::atomic<unsigned> counter{0};
  const std::string temp = settings_path + ".tmp-" + std::to_string(::getpid()) + "-" +
                           std::to_string(counter.fetch_add(1));
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return;
  const bool written = write_all(fd, text) && ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  if (!written || !closed || ::rename(temp.c_str(), settings_path.c_str()) != 0) {
    ::unlink(temp.c_str());
  }
}

}  // namespace tarrymark
