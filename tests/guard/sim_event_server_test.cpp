#include "macos/sim_event_server.h"

#include "guard/wait_until.h"
#include "macos/macos.h"
#include "macos/sim_control.h"
#include "macos/sim_event_clients.h"
#include "macos/sim_link/sim_client.h"
#include "macos/sim_link/sim_folder.h"
#include "macos/sim_link/sim_permission_file.h"
#include "macos/sim_link/sim_wire.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tarrymark::sim {
namespace {

namespace fs = std::filesystem;
using testing::wait_until;

// Swallows key code 1, passes everything else.
CGEventRef choosy_callback(CGEventTapProxy, CGEventType, CGEventRef event, void*) {
  return CGEventGetIntegerValueField(event, kCGKeyboardEventKeycode) == 1 ? nullptr : event;
}

// The next line the layer sends, or an empty text once the connection has closed or after the
// deadline.
std::string next_line(EventClient& client, std::vector<std::string>& pending) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (pending.empty() && std::chrono::steady_clock::now() < deadline) {
    pollfd watched{client.fd(), POLLIN, 0};
    if (::poll(&watched, 1, 100) <= 0) continue;
    auto lines = client.read_lines();
    if (!lines) return "";
    pending = std::move(lines).value();
  }
  if (pending.empty()) return "";
  std::string line = pending.front();
  pending.erase(pending.begin());
  return line;
}

long open_fds() {
  return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator{});
}

// A granted system with one running tap and the server in a temporary folder.
class SimEventServer : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "sim-server-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    ::setenv("TARRYMARK_SIM_DIR", folder_.c_str(), 1);
    ASSERT_TRUE(start_event_server());
    set_accessibility_granted(true);
    tap_thread_ = std::thread([] {
      CFMachPortRef tap =
          CGEventTapCreate(kCGSessionEventTap, kCGHeadInsertEventTap, kCGEventTapOptionDefault,
                           0x1C00, choosy_callback, nullptr);
      if (tap == nullptr) return;
      CFRunLoopSourceRef source = CFMachPortCreateRunLoopSource(kCFAllocatorDefault, tap, 0);
      CFRunLoopAddSource(CFRunLoopGetCurrent(), source, kCFRunLoopCommonModes);
      CFRunLoopRun();
      CFRelease(source);
      CFRelease(tap);
    });
    ASSERT_TRUE(wait_until([] { return tap_stats().running == 1; }));
  }
  void TearDown() override {
    set_accessibility_granted(false);
    tap_thread_.join();
    fs::remove_all(folder_);
  }

  static EventClient connect() {
    auto client = EventClient::connect();
    EXPECT_TRUE(client) << client.error().message;
    return std::move(client).value();
  }

  static bool closed_by_layer(EventClient& client) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd watched{client.fd(), POLLIN, 0};
      if (::poll(&watched, 1, 100) <= 0) continue;
      auto lines = client.read_lines();
      if (!lines) return true;
    }
    return false;
  }

  fs::path folder_;
  std::thread tap_thread_;
};

TEST_F(SimEventServer, SocketIsPrivateToTheUser) {
  struct stat info {};
  ASSERT_EQ(::lstat(event_socket_path().c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(SimEventServer, DeliversThroughTheTapsToThePeersOwnProcess) {
  EventClient client = connect();
  std::vector<std::string> pending;
  ASSERT_TRUE(client.send_line(encode_event({kCGEventKeyDown, 2, kCGEventFlagMaskCommand, 0})));
  ASSERT_TRUE(client.send_line(encode_event({kCGEventKeyDown, 1, 0, 1})));
  EXPECT_EQ(decode_answer(next_line(client, pending)), Delivery::passed);
  EXPECT_EQ(decode_answer(next_line(client, pending)), Delivery::swallowed);

  const auto delivered = delivered_events(::getpid());
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0],
            (KeyboardEvent{kCGEventKeyDown, 2, kCGEventFlagMaskCommand, 0, ::getpid(), 0}));
}

TEST_F(SimEventServer, PostedEventsReachTheProcessConnection) {
  EventClient client = connect();
  // The sink exists once the layer has accepted; an answered event shows that it has.
  std::vector<std::string> pending;
  ASSERT_TRUE(client.send_line(encode_event({kCGEventKeyUp, 3, 0, 0})));
  ASSERT_EQ(decode_answer(next_line(client, pending)), Delivery::passed);

  CGEventRef event = CGEventCreateKeyboardEvent(nullptr, 12, true);
  CGEventSetFlags(event, kCGEventFlagMaskCommand);
  CGEventSetIntegerValueField(event, kCGEventSourceUserData, 77);
  CGEventPostToPid(::getpid(), event);
  CFRelease(event);
  const auto posted = decode_posted(next_line(client, pending));
  ASSERT_TRUE(posted);
  EXPECT_EQ(posted->keycode, 12);
  EXPECT_EQ(posted->flags, kCGEventFlagMaskCommand);
  EXPECT_EQ(posted->user_data, 77);
}

TEST_F(SimEventServer, BadClientIsCutOffAndOthersAreStillServed) {
  const std::string oversized(max_line_bytes + 10, 'x');
  const std::string cases[] = {
      "{\"event\":\"key-down\",\"keycode\":2,\"flags\":0,\"autorepeat\":0,\"target_pid\":1}\n",
      "garbage\n",
      oversized,
  };
  EventClient good = connect();
  std::vector<std::string> pending;
  for (const auto& line : cases) {
    EventClient bad = connect();
    ASSERT_TRUE(bad.send_line(line));
    EXPECT_TRUE(closed_by_layer(bad)) << line;
    ASSERT_TRUE(good.send_line(encode_event({kCGEventKeyDown, 2, 0, 0})));
    EXPECT_EQ(decode_answer(next_line(good, pending)), Delivery::passed) << line;
  }
  EXPECT_EQ(delivered_events(1).size(), 0u);
}

TEST_F(SimEventServer, ClientThatLeavesIsForgotten) {
  const auto before = open_fds();
  {
    EventClient gone = connect();
    std::vector<std::string> pending;
    ASSERT_TRUE(gone.send_line(encode_event({kCGEventKeyUp, 3, 0, 0})));
    ASSERT_EQ(decode_answer(next_line(gone, pending)), Delivery::passed);
  }
  // The layer closes its end once it sees the connection gone.
  EXPECT_TRUE(wait_until([&] { return open_fds() == before; }));
  CGEventRef probe = CGEventCreateKeyboardEvent(nullptr, 4, true);
  CGEventPostToPid(::getpid(), probe);
  CFRelease(probe);
  EXPECT_EQ(posted_events(::getpid()).size(), 1u);
}

// The lowest descriptor number that is free now.
int lowest_free_fd() {
  const int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ::close(probe);
  return probe;
}

double process_cpu_seconds() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

TEST_F(SimEventServer, AtTheDescriptorLimitRefusesANewClientAtOnceAndServesTheOthers) {
  EventClient connected = connect();
  std::vector<std::string> connected_pending;
  ASSERT_TRUE(connected.send_line(encode_event({kCGEventKeyDown, 2, 0, 0})));
  ASSERT_EQ(decode_answer(next_line(connected, connected_pending)), Delivery::passed);

  // Room for exactly one more descriptor: the next client's own socket, and none for the
  // layer to accept it with.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(lowest_free_fd() + 1);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  const double cpu_before = process_cpu_seconds();
  auto waiting = EventClient::connect();
  const bool connected_under_limit = waiting.ok();
  // Told at once, rather than left in the backlog until a descriptor comes free.
  const bool refused = connected_under_limit && closed_by_layer(waiting.value());

  // A second at the limit: the others are served, and the layer does not spin.
  const auto window_end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (std::chrono::steady_clock::now() < window_end) {
    ASSERT_TRUE(connected.send_line(encode_event({kCGEventKeyDown, 2, 0, 0})));
    ASSERT_EQ(decode_answer(next_line(connected, connected_pending)), Delivery::passed);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const double cpu_used = process_cpu_seconds() - cpu_before;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  ASSERT_TRUE(connected_under_limit) << waiting.error().message;
  EXPECT_TRUE(refused);
  EXPECT_LT(cpu_used, 0.3);

  // With descriptors to spare again, a new client is served.
  EventClient later = connect();
  std::vector<std::string> later_pending;
  ASSERT_TRUE(later.send_line(encode_event({kCGEventKeyUp, 3, 0, 0})));
  EXPECT_EQ(decode_answer(next_line(later, later_pending)), Delivery::passed);
}

// A process of its own, connected to the layer until told to leave, with one connection or as
// many as asked for. It counts the connections that the layer served.
class ConnectedChild {
 public:
  explicit ConnectedChild(int connections = 1) : connections_(connections) {
    int ready[2], leave[2];
    if (::pipe(ready) != 0 || ::pipe(leave) != 0) return;
    std::fflush(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(leave[1]);
      // Only its own pipe ends: a copy of another child's would keep that one from leaving.
      const auto low = static_cast<unsigned>(std::min(ready[1], leave[0]));
      const auto high = static_cast<unsigned>(std::max(ready[1], leave[0]));
      ::close_range(3, low - 1, 0);
      ::close_range(low + 1, high - 1, 0);
      ::close_range(high + 1, ~0U, 0);
      // The parent may have lowered its descriptor limit; the child's own need not be.
      rlimit limit{};
      if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        (void)::setrlimit(RLIMIT_NOFILE, &limit);
      }
      std::deque<EventClient> held;
      int served = 0;
      for (int i = 0; i < connections; ++i) {
        auto client = EventClient::connect();
        if (!client) continue;
        std::vector<std::string> pending;
        if (client.value().send_line(encode_event({kCGEventKeyUp, 3, 0, 0})) &&
            decode_answer(next_line(client.value(), pending)) == Delivery::passed) {
          ++served;
        }
        held.push_back(std::move(client).value());
      }
      (void)!::write(ready[1], &served, sizeof served);
      char byte = 0;
      (void)!::read(leave[0], &byte, 1);
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(leave[0]);
    if (pid_ <= 0 || ::read(ready[0], &served_, sizeof served_) != sizeof served_) served_ = -1;
    ::close(ready[0]);
    leave_ = leave[1];
  }
  ~ConnectedChild() { leave(); }
  ConnectedChild(const ConnectedChild&) = delete;
  ConnectedChild& operator=(const ConnectedChild&) = delete;

  pid_t pid() const { return pid_; }
  bool served() const { return served_ == connections_; }
  // How many of its connections the layer answered; -1 when the child could not tell.
  int served_connections() const { return served_; }
  // Ends the process and reaps it: its id then names no process.
  void leave() {
    if (leave_ < 0) return;
    ::close(leave_);
    leave_ = -1;
    int status = 0;
    (void)::waitpid(pid_, &status, 0);
  }

 private:
  int connections_ = 1;
  pid_t pid_ = -1;
  int leave_ = -1;
  int served_ = 0;
};

void post_to(pid_t pid) {
  CGEventRef event = CGEventCreateKeyboardEvent(nullptr, 12, true);
  CGEventPostToPid(pid, event);
  CFRelease(event);
}

TEST_F(SimEventServer, AProcessThatIsGoneIsForgotten) {
  ConnectedChild child;
  ASSERT_TRUE(child.served());
  EXPECT_EQ(delivered_events(child.pid()).size(), 1u);
  post_to(child.pid());
  EXPECT_EQ(posted_events(child.pid()).size(), 1u);

  child.leave();
  EXPECT_TRUE(wait_until(
      [&] { return delivered_events(child.pid()).empty() && posted_events(child.pid()).empty(); }));

  // What is posted to it afterwards is forgotten the next time any connection ends.
  post_to(child.pid());
  ASSERT_EQ(posted_events(child.pid()).size(), 1u);
  {
    EventClient passing = connect();
    std::vector<std::string> pending;
    ASSERT_TRUE(passing.send_line(encode_event({kCGEventKeyUp, 3, 0, 0})));
    ASSERT_EQ(decode_answer(next_line(passing, pending)), Delivery::passed);
  }
  EXPECT_TRUE(wait_until([&] { return posted_events(child.pid()).empty(); }));
}

// True once the layer has answered an event on that connection.
bool served(EventClient& client) {
  std::vector<std::string> pending;
  return client.send_line(encode_event({kCGEventKeyUp, 3, 0, 0})) &&
         decode_answer(next_line(client, pending)) == Delivery::passed;
}

TEST_F(SimEventServer, OneConnectionPastAProcesssCapIsRefusedWhileOtherProcessesAreServed) {
  std::deque<EventClient> held;
  for (std::size_t i = 0; i < max_connections_per_process; ++i) held.push_back(connect());
  // The layer takes connections in the order they came, so the last one answered shows that all
  // of them are in.
  ASSERT_TRUE(served(held.back()));

  EventClient refused = connect();
  EXPECT_TRUE(closed_by_layer(refused));
  ConnectedChild other;
  EXPECT_TRUE(other.served());
  EXPECT_TRUE(served(held.front()));
  // Posted events still go to the process's last accepted connection.
  post_to(::getpid());
  std::vector<std::string> pending;
  EXPECT_TRUE(decode_posted(next_line(held.back(), pending)));

  // A connection that ends makes room for another; the layer has closed its end when the
  // descriptor count is back. The child goes first: the layer has closed the child's connection
  // once it has forgotten the child.
  other.leave();
  ASSERT_TRUE(wait_until([&] { return delivered_events(other.pid()).empty(); }));
  const auto before_leaving = open_fds();
  held.pop_front();
  ASSERT_TRUE(wait_until([&] { return open_fds() == before_leaving - 2; }));
  EventClient again = connect();
  EXPECT_TRUE(served(again));
}

// A limit lowered for the length of a test.
class LoweredDescriptorLimit {
 public:
  explicit LoweredDescriptorLimit(rlim_t soft) {
    ok_ = ::getrlimit(RLIMIT_NOFILE, &saved_) == 0;
    rlimit lowered = saved_;
    lowered.rlim_cur = soft;
    ok_ = ok_ && ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
  }
  ~LoweredDescriptorLimit() {
    if (ok_) (void)::setrlimit(RLIMIT_NOFILE, &saved_);
  }
  LoweredDescriptorLimit(const LoweredDescriptorLimit&) = delete;
  LoweredDescriptorLimit& operator=(const LoweredDescriptorLimit&) = delete;
  bool ok() const { return ok_; }

 private:
  rlimit saved_{};
  bool ok_ = false;
};

TEST_F(SimEventServer, ProcessesThatCrowdTheLayerTogetherLeaveTheProgramItsReserve) {
  const auto own_fds = open_fds();
  // The test's own descriptors stand for the program's, which the reserve is for.
  ASSERT_LT(own_fds, static_cast<long>(reserved_descriptors));
  constexpr int room = 40;
  LoweredDescriptorLimit limit(reserved_descriptors + room);
  ASSERT_TRUE(limit.ok());
  ASSERT_EQ(max_connections_total(), static_cast<std::size_t>(room));

  // Each process below its own cap, five of them far above what the layer holds in all.
  std::deque<ConnectedChild> crowd;
  int served_in_all = 0;
  for (int i = 0; i < 5; ++i) {
    crowd.emplace_back(60);
    ASSERT_GE(crowd.back().served_connections(), 0);
    served_in_all += crowd.back().served_connections();
  }
  EXPECT_EQ(served_in_all, room);
  // Besides the connections, the pipe to each child.
  EXPECT_LE(open_fds(), own_fds + room + static_cast<long>(crowd.size()));
  const auto permission = read_permission_file();
  EXPECT_TRUE(permission) << permission.error().message;
  // One more learns at once that it is not served.
  auto refused = EventClient::connect();
  ASSERT_TRUE(refused) << refused.error().message;
  EXPECT_TRUE(closed_by_layer(refused.value()));

  // Once a process has left, the next one is served again.
  const pid_t first = crowd.front().pid();
  crowd.front().leave();
  ASSERT_TRUE(wait_until([&] { return delivered_events(first).empty(); }));
  ConnectedChild later;
  EXPECT_TRUE(later.served());
}

// At the cap the layer takes the tool's connection and closes it at once.
TEST_F(SimEventServer, ToolRefusedByTheLayerSaysSo) {
  LoweredDescriptorLimit limit(reserved_descriptors);
  ASSERT_TRUE(limit.ok());
  ASSERT_EQ(max_connections_total(), 0u);
  FILE* tool = ::popen("'" SIM_TOOL_PATH "' hold 12 command 100 2>&1", "r");
  ASSERT_NE(tool, nullptr);
  std::string output;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, tool) != nullptr) output += buffer;
  const int status = ::pclose(tool);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_NE(output.find("the simulated system refused or closed the connection"), std::string::npos)
      << output;
}

struct TwoConnectionCase {
  int opened;
  std::vector<int> closed;  // in this order
  int receiver;
};

TEST_F(SimEventServer, PostedEventsGoToTheNewestConnectionOfTheProcessStillOpen) {
  const TwoConnectionCase cases[] = {
      {2, {1}, 0},
      {2, {0}, 1},
      {3, {2, 1}, 0},
      {3, {1}, 2},
  };
  for (const auto& [opened, closed, receiver] : cases) {
    SCOPED_TRACE(::testing::Message() << opened << " opened, " << closed.size() << " closed, "
                                      << receiver << " receives");
    std::vector<std::optional<EventClient>> connections;
    for (int i = 0; i < opened; ++i) {
      connections.emplace_back(connect());
      ASSERT_TRUE(served(*connections.back()));
    }
    const auto before = open_fds();
    for (const int index : closed) connections[index].reset();
    // Both ends are closed once the layer has seen the ends.
    const auto closed_count = static_cast<long>(closed.size());
    ASSERT_TRUE(wait_until([&] { return open_fds() == before - 2 * closed_count; }));
    EXPECT_FALSE(delivered_events(::getpid()).empty()) << "the process was forgotten";

    post_to(::getpid());
    std::vector<std::string> pending;
    EXPECT_TRUE(decode_posted(next_line(*connections[receiver], pending)));

    connections.clear();
    EXPECT_TRUE(wait_until([] { return delivered_events(::getpid()).empty(); }));
  }
}

TEST(SimEventServerStart, RefusesASocketThatAnotherProgramServes) {
  std::string pattern = (fs::temp_directory_path() / "sim-server-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  ::setenv("TARRYMARK_SIM_DIR", pattern.c_str(), 1);
  const std::string path = event_socket_path().string();
  const int other = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(::bind(other, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(other, 1), 0);

  const auto started = start_event_server();
  ASSERT_FALSE(started);
  EXPECT_NE(started.error().message.find("another program"), std::string::npos);
  EXPECT_TRUE(fs::is_socket(path));
  ::close(other);
  fs::remove_all(pattern);
}

}  // namespace
}  // namespace tarrymark::sim
