#include "macos/sim_event_server.h"

#include "guard/wait_until.h"
#include "macos/macos.h"
#include "macos/sim_control.h"
#include "macos/sim_link/sim_client.h"
#include "macos/sim_link/sim_folder.h"
#include "macos/sim_link/sim_wire.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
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

  // The next line the layer sends, or an empty text once the connection has closed or after the
  // deadline.
  static std::string next_line(EventClient& client, std::vector<std::string>& pending) {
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
  const auto open_fds = [] {
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator{});
  };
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
