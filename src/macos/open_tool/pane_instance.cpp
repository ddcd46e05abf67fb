#include "macos/open_tool/pane_instance.h"

#include "macos/sim_link/sim_folder.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace tarrymark::sim {

namespace {

// Long enough for a pane that has just taken the lock to start listening, or for one that is
// closing to let go of it.
constexpr auto claim_deadline = std::chrono::seconds(5);
constexpr auto retry_interval = std::chrono::milliseconds(20);

Error system_error(const std::string& what) {
  return Error{what + ": " + std::strerror(errno)};
}

// True when the running pane took the request.
bool ask_running_pane(const sockaddr_un& address) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool taken =
      ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return taken;
}

// Only the lock's holder touches the socket, so a file left at its path is a former holder's.
Result<int> listen_for_requests(const std::string& path, const sockaddr_un& address) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return system_error("cannot remove " + path);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return system_error("socket");
  // The umask closes the window between bind and listen in which others could connect.
  const mode_t previous = ::umask(0177);
  const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::umask(previous);
  if (!bound || ::listen(fd, 8) != 0) {
    const Error error = system_error("cannot serve " + path);
    ::close(fd);
    return error;
  }
  return fd;
}

}  // namespace

Result<std::optional<PaneInstance>> claim_pane() {
  if (auto folder = ensure_sim_folder(); !folder) return folder.error();
  const std::string path = pane_socket_path().string();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return Error{"socket path too long: " + path};
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

  const auto deadline = std::chrono::steady_clock::now() + claim_deadline;
  for (;;) {
    const std::string lock_path = pane_lock_path().string();
    const int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock_fd < 0) return system_error("cannot open " + lock_path);
    if (::flock(lock_fd, LOCK_EX | LOCK_NB) == 0) {
      auto listener = listen_for_requests(path, address);
      if (!listener) {
        ::close(lock_fd);
        return listener.error();
      }
      return std::optional<PaneInstance>(PaneInstance{lock_fd, listener.value()});
    }
    const int lock_error = errno;
    ::close(lock_fd);
    if (lock_error != EWOULDBLOCK) {
      errno = lock_error;
      return system_error("cannot lock " + lock_path);
    }
    if (ask_running_pane(address)) return std::optional<PaneInstance>();
    if (std::chrono::steady_clock::now() >= deadline) {
      return Error{"the Accessibility pane that is open does not answer on " + path};
    }
    std::this_thread::sleep_for(retry_interval);
  }
}

bool take_pane_request(const PaneInstance& instance) {
  const int fd = ::accept4(instance.listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

void release_pane(PaneInstance& instance) {
  (void)::unlink(pane_socket_path().c_str());
  ::close(instance.listen_fd);
  ::close(instance.lock_fd);
  instance = PaneInstance{};
}

}  // namespace tarrymark::sim
