#include "macos/sim_link/sim_folder.h"

#include "guard/wait_until.h"
#include "macos/sim_control.h"
#include "macos/sim_link/sim_permission_file.h"
#include "macos/sim_permission_follower.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tarrymark::sim {
namespace {

namespace fs = std::filesystem;

// Each test runs in a process of its own, so the variable cannot leak into another test.
class SimFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "sim-folder-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    parent_ = pattern;
    folder_ = parent_ / "sim";
    ::setenv("TARRYMARK_SIM_DIR", folder_.c_str(), 1);
  }
  void TearDown() override { fs::remove_all(parent_); }

  fs::path parent_;
  fs::path folder_;
};

TEST_F(SimFolder, PlacesTheFolderByItsOwnVariableThenTheRuntimeFolder) {
  EXPECT_EQ(sim_folder(), folder_);
  ::unsetenv("TARRYMARK_SIM_DIR");
  ::setenv("XDG_RUNTIME_DIR", parent_.c_str(), 1);
  EXPECT_EQ(sim_folder(), parent_ / "tarrymark-sim");
  ::unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(sim_folder(), fs::path("/tmp/tarrymark-sim-" + std::to_string(::getuid())));
}

TEST_F(SimFolder, CreatesAPrivateFolderAndRefusesAnOpenOne) {
  ASSERT_TRUE(ensure_sim_folder());
  struct stat info {};
  ASSERT_EQ(::stat(folder_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  ::chmod(folder_.c_str(), 0755);
  EXPECT_FALSE(ensure_sim_folder());
  fs::remove(folder_);
  fs::create_directory_symlink(parent_, folder_);
  EXPECT_FALSE(ensure_sim_folder());
}

// What the file says: true or false, or nothing when it could not be read.
std::optional<bool> stored_permission() {
  const auto stored = read_permission_file();
  if (!stored) return std::nullopt;
  return stored.value();
}

TEST_F(SimFolder, PermissionFileKeepsTheStateAndAnythingElseMeansDenied) {
  EXPECT_EQ(stored_permission(), false);
  ASSERT_TRUE(write_permission_file(true));
  EXPECT_EQ(stored_permission(), true);
  ASSERT_TRUE(write_permission_file(false));
  EXPECT_EQ(stored_permission(), false);
  std::ofstream(permission_file_path()) << "granted and more\n";
  EXPECT_EQ(stored_permission(), false);
  EXPECT_EQ(fs::status(permission_file_path()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

enum class Reading { denied, granted, unreadable, not_arranged, hung };

std::ostream& operator<<(std::ostream& out, Reading reading) {
  constexpr const char* names[] = {"denied", "granted", "unreadable", "not arranged", "hung"};
  return out << names[static_cast<int>(reading)];
}

// Reads the file in a child process after `arrange` has run there, so that the limits and the
// identity it changes stay out of the test's own process. A read that blocks counts as hung.
Reading read_in_child(const std::function<bool()>& arrange) {
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    if (!arrange()) ::_exit(static_cast<int>(Reading::not_arranged));
    const auto stored = stored_permission();
    ::_exit(static_cast<int>(!stored   ? Reading::unreadable
                             : *stored ? Reading::granted
                                       : Reading::denied));
  }
  int status = 0;
  const bool ended = testing::wait_until(
      [&] { return ::waitpid(child, &status, WNOHANG) == child; }, std::chrono::seconds(10));
  if (!ended) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    return Reading::hung;
  }
  return WIFEXITED(status) ? static_cast<Reading>(WEXITSTATUS(status)) : Reading::hung;
}

bool nothing_more() {
  return true;
}

// Room for no further descriptor, so that the next open fails with EMFILE.
bool out_of_descriptors() {
  const int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (probe < 0) return false;
  ::close(probe);
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  limit.rlim_cur = static_cast<rlim_t>(probe);
  return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

// Root reads any file whatever its mode; as another user the process meets the mode.
bool without_root() {
  return ::geteuid() != 0 || ::setuid(65534) == 0;
}

TEST_F(SimFolder, OnlyAMissingPermissionFileMeansDeniedAndOneThatCannotBeReadIsUnreadable) {
  const auto file = [] { return permission_file_path(); };
  struct Case {
    const char* name;
    std::function<void()> place;
    std::function<bool()> in_child;
    Reading expected;
  };
  const Case cases[] = {
      {"no file", [] {}, nothing_more, Reading::denied},
      {"a plain file where the folder should be",
       [&] {
         fs::remove_all(folder_);
         std::ofstream(folder_) << "granted\n";
       },
       nothing_more, Reading::denied},
      {"out of descriptors", [] { ASSERT_TRUE(write_permission_file(true)); }, out_of_descriptors,
       Reading::unreadable},
      {"no read permission",
       [&] {
         ASSERT_TRUE(write_permission_file(true));
         fs::permissions(file(), fs::perms::none);
       },
       without_root, Reading::unreadable},
      {"a folder in its place", [&] { fs::create_directories(file()); }, nothing_more,
       Reading::unreadable},
      {"a pipe in its place",
       [&] {
         ASSERT_TRUE(ensure_sim_folder());
         ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
       },
       nothing_more, Reading::unreadable},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    fs::remove_all(folder_);
    each.place();
    EXPECT_EQ(read_in_child(each.in_child), each.expected);
  }
}

TEST_F(SimFolder, FollowerAppliesTheFileAtStartAndItsLaterChanges) {
  ASSERT_TRUE(write_permission_file(true));
  ASSERT_TRUE(start_permission_follower());
  EXPECT_TRUE(accessibility_granted());
  ASSERT_TRUE(write_permission_file(false));
  EXPECT_TRUE(testing::wait_until([] { return !accessibility_granted(); }));
  ASSERT_TRUE(write_permission_file(true));
  EXPECT_TRUE(testing::wait_until([] { return accessibility_granted(); }));
}

// Counts the opens of a file or folder as they happen.
class OpenWatch {
 public:
  explicit OpenWatch(const fs::path& path)
      : fd_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)),
        watch_(::inotify_add_watch(fd_, path.c_str(), IN_OPEN)) {}
  ~OpenWatch() { ::close(fd_); }
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;

  bool watching() const { return fd_ >= 0 && watch_ >= 0; }
  // Waits until the watched path has been opened that many times since the watch began.
  bool wait_for_opens(int wanted) {
    return testing::wait_until(
        [&] {
          alignas(inotify_event) char buffer[4096];
          for (ssize_t length; (length = ::read(fd_, buffer, sizeof buffer)) > 0;) {
            for (ssize_t at = 0; at < length;) {
              const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
              if ((event->mask & IN_OPEN) != 0) ++opens_;
              at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
          }
          return opens_ >= wanted;
        },
        std::chrono::seconds(10));
  }

 private:
  int fd_;
  int watch_;
  int opens_ = 0;
};

TEST_F(SimFolder, FollowerKeepsTheStateWhileTheFileCannotBeReadAndDeniesOnceItIsGone) {
  ASSERT_TRUE(write_permission_file(true));
  ASSERT_TRUE(start_permission_follower());
  ASSERT_TRUE(accessibility_granted());

  // A folder that cannot be read as the file takes its place in one step, so that the follower
  // never sees the path empty in between.
  const fs::path unreadable = folder_ / "unreadable";
  fs::create_directory(unreadable);
  OpenWatch opens(unreadable);
  ASSERT_TRUE(opens.watching());
  ASSERT_EQ(::renameat2(AT_FDCWD, unreadable.c_str(), AT_FDCWD, permission_file_path().c_str(),
                        RENAME_EXCHANGE),
            0)
      << std::strerror(errno);
  // The second open comes after the follower has acted on the first.
  ASSERT_TRUE(opens.wait_for_opens(2));
  EXPECT_TRUE(accessibility_granted());

  fs::remove_all(permission_file_path());
  EXPECT_TRUE(testing::wait_until([] { return !accessibility_granted(); }));
}

}  // namespace
}  // namespace tarrymark::sim
