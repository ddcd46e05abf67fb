/*
 * Serves one connection per socket for each client process on the simulated event system. Each
 * line from a client becomes a keyboard event delivered for that client's process, and the
 * connection gets the result as an answer line. Events posted to a process go out through a post
 * sink over the shared ClientWriters table. That table maps each process to its newest open
 * connection and serialises writes, so that sinks on other threads never write to a closed
 * descriptor.
 */
#include "macos/sim_event_clients.h"

#include "macos/sim_control.h"
#include "macos/sim_link/sim_wire.h"
#include "macos/sim_window_server.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tarrymark::sim {

namespace {

// Non-blocking, and MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE; a partial
// send also counts as a failure.
bool send_whole(int fd, const std::string& line) {
  const ssize_t sent = ::send(fd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  return sent == static_cast<ssize_t>(line.size());
}

}  // namespace

// With a soft limit of 1024, 928 connections are allowed; if getrlimit fails the total is 0 and
// every connection is refused.
std::size_t max_connections_total() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
  return limit.rlim_cur > reserved_descriptors ? limit.rlim_cur - reserved_descriptors : 0;
}

void ClientWriters::write_to_pid(pid_t pid, const std::string& line) {
  std::lock_guard lock(mutex);
  const auto found = by_pid.find(pid);
  if (found == by_pid.end()) return;
  // The serving thread sees the shutdown as the end of the connection and forgets it.
  if (!send_whole(found->second, line)) ::shutdown(found->second, SHUT_RDWR);
}

bool ClientWriters::write_to_fd(int fd, const std::string& line) {
  std::lock_guard lock(mutex);
  return send_whole(fd, line);
}

EventClients::EventClients() : writers_(std::make_shared<ClientWriters>()) {}

void EventClients::accept(int fd) {
  ucred peer{};
  socklen_t length = sizeof peer;
  // Credentials come from the kernel, so the pid is the peer's real process and not one the client
  // claims.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || length != sizeof peer ||
      peer.uid != ::getuid() || peer.pid <= 0 || clients_.size() >= max_connections_total() ||
      connections_of(peer.pid) >= max_connections_per_process) {
    ::close(fd);
    return;
  }
  Client& client = clients_[fd];
  client.pid = peer.pid;
  client.accepted = ++accepted_;
  {
    std::lock_guard lock(writers_->mutex);
    // The newest connection takes over posts for its process; older ones stay open and only answer
    // their own lines.
    writers_->by_pid[peer.pid] = fd;
  }
  const pid_t pid = peer.pid;
  // The sink keeps its own reference to the writer table, so it stays usable from any posting
  // thread.
  set_post_sink(pid, [writers = writers_, pid](const KeyboardEvent& event) {
    writers->write_to_pid(pid, encode_posted(event));
  });
}

std::size_t EventClients::connections_of(pid_t pid) const {
  return static_cast<std::size_t>(
      std::count_if(clients_.begin(), clients_.end(),
                    [pid](const auto& entry) { return entry.second.pid == pid; }));
}

int EventClients::newest_connection_of(pid_t pid) const {
  int newest = -1;
  // Acceptance numbers start at 1, so 0 means none found; the newest by order of acceptance wins,
  // not the highest descriptor.
  std::uint64_t newest_accepted = 0;
  for (const auto& [fd, client] : clients_) {
    if (client.pid == pid && client.accepted > newest_accepted) {
      newest = fd;
      newest_accepted = client.accepted;
    }
  }
  return newest;
}

std::vector<int> EventClients::fds() const {
  std::vector<int> fds;
  for (const auto& [fd, client] : clients_) fds.push_back(fd);
  return fds;
}

void EventClients::serve_readable(int fd) {
  const auto found = clients_.find(fd);
  if (found == clients_.end()) return;
  // Reads at most 512 bytes per call; the rest stays queued and makes poll report the socket
  // again.
  char buffer[512];
  const ssize_t count = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
  if (count < 0 && (errno == EINTR || errno == EAGAIN)) return;
  // A count of 0 means the peer closed the connection.
  if (count <= 0) return forget(fd);
  const auto lines = found->second.reader.feed(buffer, static_cast<std::size_t>(count));
  if (!lines) return forget(fd);
  for (const auto& line : *lines) {
    // The first line that fails drops the connection, and any lines after it are discarded.
    if (!handle_line(fd, found->second, line)) return forget(fd);
  }
}

bool EventClients::handle_line(int fd, const Client& client, const std::string& line) {
  auto event = decode_event(line);
  if (!event) return false;
  // The target is always the sending connection's own process, whatever the decoded line named.
  event->target_pid = client.pid;
  // A failed answer write ends the connection.
  return writers_->write_to_fd(fd, encode_answer(deliver_keyboard_event(*event)));
}

void EventClients::forget(int fd) {
  // The pid is read before erasing, which would destroy the Client entry.
  const pid_t pid = clients_.at(fd).pid;
  clients_.erase(fd);
  const int successor = newest_connection_of(pid);
  {
    std::lock_guard lock(writers_->mutex);
    if (successor >= 0) {
      writers_->by_pid[pid] = successor;
    } else {
      writers_->by_pid.erase(pid);
    }
    // Closed under the lock: a sink must not write to a number the system hands out again.
    ::close(fd);
  }
  // Runs outside the writers' lock, only once the process has no connection left.
  if (successor < 0) detail::forget_process(pid);
}

}  // namespace tarrymark::sim
