#pragma once

// The connections of the simulated event system. The serving thread calls every member; the post
// sinks that a connection registers write to it from whichever thread posts, through the shared
// writer table, whose mutex guards the pid-to-socket map and every write on a socket.

#include "macos/sim_link/sim_line_reader.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tarrymark::sim {

// Connections that one process may hold at once; one more is refused at once, so that a single
// process cannot use up the descriptors that other clients and the program need.
inline constexpr std::size_t max_connections_per_process = 64;

// Descriptors that the program keeps for itself however many processes crowd the layer: its own
// files, its windows with their web views, the permission file. The running program uses up to 35
// (both windows shown and a hold running, or the file dialog open); the rest is room for what
// opens for a moment.
inline constexpr std::size_t reserved_descriptors = 96;

// Connections that the layer holds in all: the descriptor limit in force now, less the reserve.
std::size_t max_connections_total();

struct ClientWriters {
  std::mutex mutex;
  std::map<pid_t, int> by_pid;

  // A client that cannot take a whole line at once is cut off rather than waited for.
  void write_to_pid(pid_t pid, const std::string& line);
  bool write_to_fd(int fd, const std::string& line);
};

class EventClients {
 public:
  EventClients();

  // Takes the peer's process from its credentials and serves only this user's processes, up to
  // max_connections_per_process connections each and max_connections_total in all; any other
  // connection is closed at once.
  void accept(int fd);
  void serve_readable(int fd);
  std::vector<int> fds() const;
  std::size_t count() const { return clients_.size(); }

 private:
  struct Client {
    pid_t pid = 0;
    std::uint64_t accepted = 0;  // order of acceptance
    LineReader reader;
  };

  // Closes the connection. What is posted to its process goes on to the newest connection of it
  // still open; once the process has none left, the layer forgets it.
  void forget(int fd);
  std::size_t connections_of(pid_t pid) const;
  // -1 when the process has none.
  int newest_connection_of(pid_t pid) const;
  bool handle_line(int fd, const Client& client, const std::string& line);

  std::map<int, Client> clients_;
  std::uint64_t accepted_ = 0;
  std::shared_ptr<ClientWriters> writers_;
};

}  // namespace tarrymark::sim
