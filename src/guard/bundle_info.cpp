#include "guard/bundle_info.h"

#include "guard/path_names.h"
#include "guard/plist_bounds.h"
#include "guard/plist_dict.h"

#include <algorithm>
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
    // One byte beyond the size, so that the usual file takes a single read: once its size has
    // come, a read that leaves room is the end. A full buffer means the file grew meanwhile.
    const auto size = static_cast<std::size_t>(info.st_size);
    bytes.emplace(size + 1, '\0');
    std::size_t have = 0;
    while (true) {
      const ssize_t got = ::read(fd, bytes->data() + have, bytes->size() - have);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        bytes.reset();
        break;
      }
      if (got == 0) break;
      have += static_cast<std::size_t>(got);
      if (have < bytes->size()) {
        if (have >= size) break;
        continue;
      }
      if (have > max_plist_bytes) {
        bytes.reset();
        break;
      }
      bytes->resize(std::min(bytes->size() * 2, max_plist_bytes + 1));
    }
    if (bytes) bytes->resize(have);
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
