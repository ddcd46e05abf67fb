#include "settings/settings_file.h"

#include "config/app_identity.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <pwd.h>
#include <random>
#include <string_view>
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

// Temporaries are named after the file they replace with this between name and suffix.
constexpr std::string_view temporary_infix = ".tmp-";
// The suffix is a random 64-bit number in hexadecimal.
constexpr std::size_t suffix_digits = 16;
// Far longer than any save takes, so that a temporary older than this was abandoned.
constexpr std::chrono::seconds abandoned_after = std::chrono::minutes(1);
// More links than this in a row is taken for a loop, as the system does.
constexpr int max_link_hops = 40;

// Only a regular file is read: a FIFO in its place would hold the start up in open(), and the
// non-blocking open lets it be recognised instead.
std::optional<std::string> read_whole_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  std::string text;
  char buffer[8192];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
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

// The file that a save replaces: the path itself, or what its chain of symbolic links names,
// so that a link the user made stays a link. Nothing for a loop of links.
std::optional<fs::path> replaced_file(const fs::path& path) {
  fs::path current = path;
  for (int hop = 0; hop <= max_link_hops; ++hop) {
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(current, error))) return current;
    const fs::path next = fs::read_symlink(current, error);
    if (error) return std::nullopt;
    current = next.is_absolute() ? next : current.parent_path() / next;
  }
  return std::nullopt;
}

// What a save names its temporary after the infix: 16 lowercase hexadecimal digits.
bool is_temporary_suffix(std::string_view suffix) {
  return suffix.size() == suffix_digits && std::all_of(suffix.begin(), suffix.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// A temporary this old belongs to no save in progress, whichever copy of the program made it.
bool is_abandoned(const struct stat& info) {
  return S_ISREG(info.st_mode) && std::time(nullptr) - info.st_mtime >= abandoned_after.count();
}

// Temporaries of saves that a crash or a kill interrupted; one per save would pile up for ever.
// Only names of the save's own form are touched: anything else beside the file is the user's.
void remove_leftover_temporaries(const fs::path& file) {
  const std::string prefix = file.filename().string() + std::string(temporary_infix);
  const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
  std::error_code error;
  for (auto it = fs::directory_iterator(folder, error); !error && it != fs::directory_iterator();
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(prefix) ||
        !is_temporary_suffix(std::string_view(name).substr(prefix.size()))) {
      continue;
    }
    // lstat: a link of that name is not a temporary, and its target is none of our business.
    struct stat info {};
    if (::lstat(it->path().c_str(), &info) == 0 && is_abandoned(info)) {
      (void)::unlink(it->path().c_str());
    }
  }
}

std::string random_suffix() {
  std::uint64_t bits = 0;
  try {
    std::random_device device;
    bits = (std::uint64_t{device()} << 32) ^ device();
  } catch (const std::exception&) {
    // No entropy source: the clock still differs between attempts.
    bits = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  }
  char text[suffix_digits + 1];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(bits));
  return text;
}

struct Temporary {
  int fd = -1;
  std::string path;
};

// A new file beside the replaced one, under a name no other save uses.
std::optional<Temporary> create_temporary(const fs::path& file) {
  constexpr int attempts = 8;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    std::string path = file.string() + std::string(temporary_infix) + random_suffix();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0) return Temporary{fd, std::move(path)};
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

// The user's choice of who may read the settings survives the replacement.
void keep_permission_bits(const fs::path& file, int fd) {
  struct stat info {};
  if (::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
    (void)::fchmod(fd, info.st_mode & 07777);
  }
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

  const auto file = replaced_file(path);
  if (!file) return;
  const std::string text = settings_to_file_text(settings);

  // Write a sibling and rename it over the file, so that a crash or a full disk never leaves a
  // truncated file behind (which the next start would silently turn into the defaults).
  remove_leftover_temporaries(*file);
  const auto temporary = create_temporary(*file);
  if (!temporary) return;
  keep_permission_bits(*file, temporary->fd);
  const bool written = write_all(temporary->fd, text) && ::fsync(temporary->fd) == 0;
  const bool closed = ::close(temporary->fd) == 0;
  if (!written || !closed || ::rename(temporary->path.c_str(), file->c_str()) != 0) {
    ::unlink(temporary->path.c_str());
  }
}

}  // namespace tarrymark
