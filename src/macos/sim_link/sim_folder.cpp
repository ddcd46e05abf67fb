/*
 * Resolves the shared folder from the environment on every call and checks it before use.
 * ensure_sim_folder creates it when missing and accepts it only as a directory owned by this user
 * with no group or other permission bits.
 */
#include "macos/sim_link/sim_folder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace tarrymark::sim {

namespace {

const char* non_empty_variable(const char* name) {
  const char* value = std::getenv(name);
  // An empty variable counts as unset, so the next choice applies.
  return value != nullptr && *value != '\0' ? value : nullptr;
}

}  // namespace

std::filesystem::path sim_folder() {
  if (const char* own = non_empty_variable("TARRYMARK_SIM_DIR")) return own;
  if (const char* runtime = non_empty_variable("XDG_RUNTIME_DIR")) {
    return std::filesystem::path(runtime) / "tarrymark-sim";
  }
  // Without either variable, the user id keeps users apart under the shared /tmp.
  return "/tmp/tarrymark-sim-" + std::to_string(::getuid());
}

Result<std::filesystem::path> ensure_sim_folder() {
  const auto folder = sim_folder();
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return Error{"cannot create " + folder.string() + ": " + std::strerror(errno)};
  }
  // lstat: a symbolic link planted under /tmp must not redirect the socket elsewhere.
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) {
    return Error{"cannot read " + folder.string() + ": " + std::strerror(errno)};
  }
  // For example, mode 0755 leaves 0055 after the mask and is refused, while a folder just made
  // with 0700 passes.
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid() || (info.st_mode & 0077) != 0) {
    return Error{folder.string() + " is not a private folder of this user"};
  }
  return folder;
}

std::filesystem::path event_socket_path() {
  return sim_folder() / "events.sock";
}

std::filesystem::path permission_file_path() {
  return sim_folder() / "accessibility";
}

std::filesystem::path pane_lock_path() {
  return sim_folder() / "pane.lock";
}

std::filesystem::path pane_socket_path() {
  return sim_folder() / "pane.sock";
}

}  // namespace tarrymark::sim
