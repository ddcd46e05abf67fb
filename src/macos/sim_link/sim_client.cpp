/*
 * Connects to the event socket in the sim folder and exchanges wire lines over it. connect opens
 * the stream and send_line writes one whole encoded line. read_lines turns each recv into complete
 * lines through the LineReader, which keeps any partial line between calls.
 */
#include "macos/sim_link/sim_client.h"

#include "macos/sim_link/sim_folder.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

namespace tarrymark::sim {

Result<EventClient> EventClient::connect() {
  const std::string path = event_socket_path().string();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path must also hold the terminating NUL copied below, so a path exactly its size is
  // refused.
  if (path.size() >= sizeof address.sun_path) return Error{"socket path too long: " + path};
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Error{std::string("socket: ") + std::strerror(errno)};
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // errno is saved first because close may overwrite it.
    const std::string reason = std::strerror(errno);
    ::close(fd);
    return Error{"cannot connect to " + path + ": " + reason};
  }
  return EventClient(fd);
}

EventClient::EventClient(EventClient&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), reader_(std::move(other.reader_)) {}

EventClient::~EventClient() {
  if (fd_ >= 0) ::close(fd_);
}

Result<void> EventClient::send_line(const std::string& line) {
  std::size_t sent = 0;
  while (sent < line.size()) {
    // With MSG_NOSIGNAL, a peer that has gone shows up as an error here instead of a SIGPIPE. A
    // short send continues from the bytes already sent.
    const ssize_t count = ::send(fd_, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return Error{std::string("send: ") + std::strerror(errno)};
    sent += static_cast<std::size_t>(count);
  }
  return {};
}

Result<std::vector<std::string>> EventClient::read_lines() {
  char buffer[512];
  ssize_t count;
  do {
    count = ::recv(fd_, buffer, sizeof buffer, 0);
  } while (count < 0 && errno == EINTR);
  if (count == 0) return Error{"the simulated system closed the connection"};
  if (count < 0) return Error{std::string("recv: ") + std::strerror(errno)};
  // One recv may end mid-line and give an empty vector; the rest waits in reader_ for the next
  // call.
  auto lines = reader_.feed(buffer, static_cast<std::size_t>(count));
  if (!lines) return Error{"the simulated system sent an oversized line"};
  return std::move(*lines);
}

}  // namespace tarrymark::sim
