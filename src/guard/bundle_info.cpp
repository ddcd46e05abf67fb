#include "guard/bundle_info.h"

#include "guard/path_names.h"
#include "guard/plist_bounds.h"
#include "guard/plist_dict.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarrymark {

namespace {

// Plain system calls: this runs inside the event-tap callback, where nothing may throw, and the
// standard streams throw on some read errors (a folder named Info.plist, for one). A file larger
// than a property list may be is not read at all, nor one that grows past it while being read.
std::optional<std::string> read_info_plist(const std::string& path) {
  // Non-blocking, so that a FIFO in its place cannot hold the caller up; regular files ignore it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> bytes;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
      static_cast<std::uintmax_t>(info.st_size) <= max_plist_bytes) {
    bytes.emplace();
    char chunk[16384];
    while (true) {
      const ssize_t got = ::read(fd, chunk, sizeof chunk);
      if (got > 0 && bytes->size() + static_cast<std::size_t>(got) <= max_plist_bytes) {
        bytes->append(chunk, static_cast<std::size_t>(got));
      } else if (got == 0) {
        break;
      } else if (got > 0 || errno != EINTR) {
        bytes.reset();
        break;
      }
    }
  }
  ::close(fd);
  return bytes;
}

std::string info_plist_path(const std::string& bundle) {
  std::string path = bundle;
  if (!path.empty() && path.back() != '/') path += '/';
  return path + "Contents/Info.plist";
}

}  // namespace

std::optional<ExcludedApp> read_bundle_info(const std::string& path) {
  const auto bytes = read_info_plist(info_plist_path(path));
  if (!bytes) return std::nullopt;
  const PlistNode root = parse_plist(*bytes);
  if (!root || plist_get_node_type(root.get()) != PLIST_DICT) return std::nullopt;

  auto bundle_id = lookup_dict_string(root.get(), "CFBundleIdentifier");
  if (!bundle_id) return std::nullopt;
  auto name = lookup_dict_string(root.get(), "CFBundleDisplayName");
  if (!name) name = lookup_dict_string(root.get(), "CFBundleName");
  if (!name) {
    const auto last = last_plain_name(path);
    if (!last) return std::nullopt;
    name = lossy_utf8(file_stem(*last));
  }
  return ExcludedApp{std::move(*bundle_id), std::move(*name)};
}

}  // namespace tarrymark
