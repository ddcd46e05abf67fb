#include "macos/sim_event_server.h"

#include "macos/sim_control.h"
#include "macos/sim_event_clients.h"
#include "macos/sim_link/sim_folder.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tarrymark::sim {

namespace {

Error system_error(const std::string& what) {
  return Error{what + ": " + std::strerror(errno)};
}

sockaddr_un socket_address(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

bool someone_serves(const sockaddr_un& address) {
  const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return false;
  const bool served =
      ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(probe);
  return served;
}

// Removes a socket left behind by a program that ended; anything else at that path stays.
Result<void> clear_stale_socket(const std::string& path, const sockaddr_un& address) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return {};
  if (!S_ISSOCK(info.st_mode)) return Error{path + " exists and is not a socket"};
  if (someone_serves(address)) return Error{"another program already serves " + path};
  if (::unlink(path.c_str()) != 0) return system_error("cannot remove " + path);
  return {};
}

Result<int> listen_on_socket() {
  if (auto folder = ensure_sim_folder(); !folder) return folder.error();
  const std::string path = event_socket_path().string();
  if (path.size() >= sizeof(sockaddr_un{}.sun_path)) return Error{"socket path too long: " + path};
  const sockaddr_un address = socket_address(path);
  if (auto cleared = clear_stale_socket(path, address); !cleared) return cleared.error();
  // Not blocking, so that accept never waits for a connection that poll saw and that is gone.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return system_error("socket");
  // The umask closes the window between bind and chmod in which others could connect.
  const mode_t previous = ::umask(0177);
  const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::umask(previous);
  if (!bound || ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 16) != 0) {
    const Error error = system_error("cannot serve " + path);
    ::close(fd);
    return error;
  }
  return fd;
}

// Out of descriptors, a pending connection keeps the listener readable while accept fails. A
// descriptor held in reserve is let go for a moment to take that connection and close it, so that
// the client learns at once that it is not served and the backlog does not fill up behind it.
int take_reserve() {
  return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

// Takes the next pending connection with the reserve's number and closes it at once; false when
// there was no reserve or another thread took the number first.
bool refused_with_reserve(int listener, int& reserve) {
  if (reserve < 0) return false;
  ::close(reserve);
  const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd >= 0) ::close(fd);
  reserve = take_reserve();
  return fd >= 0;
}

// Without a reserve the listener rests for this long, or until a client leaves, and the others
// are served; it does not spin on a connection that it cannot take.
constexpr std::chrono::milliseconds accept_rest{250};

// After a failed accept: whether the listener should rest.
bool must_rest(int error, int listener, int& reserve) {
  if (error == EMFILE || error == ENFILE) return !refused_with_reserve(listener, reserve);
  return error == ENOBUFS || error == ENOMEM;
}

[[noreturn]] void serve(int listener, int reserve) {
  using Clock = std::chrono::steady_clock;
  EventClients clients;
  std::optional<Clock::time_point> resting_until;
  std::size_t clients_when_full = 0;
  for (;;) {
    if (resting_until && (Clock::now() >= *resting_until || clients.count() < clients_when_full)) {
      resting_until.reset();
    }
    const bool accepting = !resting_until;
    if (accepting && reserve < 0) reserve = take_reserve();
    std::vector<pollfd> watched;
    if (accepting) watched.push_back({listener, POLLIN, 0});
    for (const int fd : clients.fds()) watched.push_back({fd, POLLIN, 0});
    const int timeout = accepting ? -1 : static_cast<int>(accept_rest.count());
    if (::poll(watched.data(), watched.size(), timeout) < 0) {
      if (errno != EINTR) std::this_thread::sleep_for(accept_rest);
      continue;
    }
    std::size_t first_client = 0;
    if (accepting) {
      first_client = 1;
      if ((watched[0].revents & POLLIN) != 0) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
          clients.accept(fd);
        } else if (must_rest(errno, listener, reserve)) {
          resting_until = Clock::now() + accept_rest;
          clients_when_full = clients.count();
        }
      }
    }
    for (std::size_t i = first_client; i < watched.size(); ++i) {
      if (watched[i].revents != 0) clients.serve_readable(watched[i].fd);
    }
  }
}

}  // namespace

Result<void> start_event_server() {
  static std::once_flag once;
  static std::optional<Error> failure;
  std::call_once(once, [] {
    auto listener = listen_on_socket();
    if (!listener) {
      failure = listener.error();
      return;
    }
    try {
      std::thread(serve, listener.value(), take_reserve()).detach();
    } catch (const std::system_error& error) {
      failure = Error{std::string("cannot start the event server: ") + error.what()};
    }
  });
  if (failure) return *failure;
  return {};
}

}  // namespace tarrymark::sim
