/*
 * Stores the simulated permission as a file that readers open without following links and check is
 * regular. Writers replace it whole: the text goes to a per-process temporary beside it, which is
 * then renamed over the target.
 */
#include "macos/sim_link/sim_permission_file.h"

#include "macos/sim_link/sim_folder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace tarrymark::sim {

namespace {

constexpr const char* granted_text = "granted\n";
constexpr const char* denied_text = "denied\n";

Result<void> failure(const std::string& what) {
  return Error{what + ": " + std::strerror(errno)};
}

Error cannot_read(const std::string& path, int error) {
  return Error{"cannot read " + path + ": " + std::strerror(error)};
}

}  // namespace

Result<bool> read_permission_file() {
  const std::string path = permission_file_path().string();
  // Not blocking: a pipe put in the file's place must not hold the reader up.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    // Nothing at the path, or no folder there that could hold the file: no grant is kept.
    if (errno == ENOENT || errno == ENOTDIR) return false;
    return cannot_read(path, errno);
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return Error{"cannot read " + path + ": not a regular file"};
  }
  char buffer[16] = {};
  // A single read of at most 15 bytes. Only the exact text "granted\n" gives true; "granted"
  // without its newline, or anything after it, gives false.
  const ssize_t length = ::read(fd, buffer, sizeof buffer - 1);
  const int read_error = errno;
  ::close(fd);
  if (length < 0) return cannot_read(path, read_error);
  return std::string(buffer, static_cast<std::size_t>(length)) == granted_text;
}

Result<void> write_permission_file(bool granted) {
  const auto folder = ensure_sim_folder();
  if (!folder) return folder.error();
  const std::string target = permission_file_path().string();
  // The process id in the name keeps two writers from sharing one temporary, and O_TRUNC empties
  // one left by an earlier run with the same id.
  const std::string temporary = target + ".tmp" + std::to_string(::getpid());
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return failure("cannot write " + temporary);
  const std::string text = granted ? granted_text : denied_text;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  if (::close(fd) != 0 || !written) {
    ::unlink(temporary.c_str());
    return failure("cannot write " + temporary);
  }
  // The temporary sits in the target's folder, so rename swaps the file in one step.
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return failure("cannot replace " + target);
  }
  return {};
}

}  // namespace tarrymark::sim
