// How a save replaces the settings file: what it keeps of the old file, and that nothing a
// crashed save left behind piles up or stands in the way.

#include "settings/settings_file.h"
#include "support/fresh_process.h"
#include "support/temp_home.h"

#include <chrono>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tarrymark {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempHome;
using testing::write_file;

const Settings changed{false, 700, false, {{"com.example.Editor", "Editor"}}};

std::vector<std::string> folder_names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The name a save gives its temporary: the file's, the infix and 16 lowercase hex digits.
bool is_temporary_name(const std::string& name) {
  const std::string prefix = "settings.json.tmp-";
  return name.size() == prefix.size() + 16 && name.starts_with(prefix) &&
         name.find_first_not_of("0123456789abcdef", prefix.size()) == std::string::npos;
}

// Sets the entry's modification time this long before now; a link's own, not its target's.
void set_age(const std::string& path, std::chrono::seconds age) {
  const timespec then{std::time(nullptr) - static_cast<std::time_t>(age.count()), 0};
  const timespec times[2] = {then, then};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

mode_t mode_of(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

TEST(SettingsFileReplace, SavesKilledMidwayLeaveNoTemporaryBehind) {
  TempHome home;
  const std::string path = home.settings_path();
  save_settings(Settings{}, path);
  for (int round = 0; round < 100; ++round) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(ready[0]);
      for (bool told = false;; told = true) {
        save_settings(changed, path);
        if (!told) (void)!::write(ready[1], "x", 1);
      }
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
  }
  // What the killed saves left is young and could belong to a save still in progress; once it
  // is old, the next save clears it away.
  const std::string folder = fs::path(path).parent_path().string();
  for (const std::string& name : folder_names(folder)) {
    if (name == "settings.json") continue;
    EXPECT_TRUE(is_temporary_name(name)) << name;
    set_age(folder + "/" + name, std::chrono::minutes(2));
  }
  save_settings(changed, path);
  EXPECT_EQ(folder_names(folder), std::vector<std::string>{"settings.json"});
  EXPECT_EQ(load_settings(path), changed);
}

TEST(SettingsFileReplace, LeftoversOfAnEarlierProcessWithTheSameIdDoNotBlockTheSave) {
  TempHome home;
  const std::string path = home.settings_path();
  save_settings(Settings{}, path);
  // What a process with this id that crashed during its saves (before a reboot) left behind.
  for (int count = 0; count < 256; ++count) {
    write_file(path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(count), "{");
  }
  save_settings(changed, path);
  EXPECT_EQ(load_settings(path), changed);
  // Not of the name form that saves make now, so not theirs to remove.
  EXPECT_EQ(folder_names(fs::path(path).parent_path()).size(), 257u);
}

TEST(SettingsFileReplace, RemovesOnlyItsOwnAbandonedTemporaries) {
  using std::chrono::hours;
  using std::chrono::seconds;
  enum class Kind { file, link, folder };
  struct Entry {
    const char* name;
    Kind kind;
    seconds age;
    bool removed;
  };
  const Entry entries[] = {
      {"settings.json.tmp-0123456789abcdef", Kind::file, hours(1), true},
      {"settings.json.tmp-ffffffffffffffff", Kind::file, seconds(61), true},
      // Saves of this or another running copy may still own these.
      {"settings.json.tmp-00000000deadbeef", Kind::file, seconds(0), false},
      {"settings.json.tmp-1111111111111111", Kind::file, seconds(30), false},
      {"settings.json.tmp-2222222222222222", Kind::file, -hours(1), false},
      // Names that no save makes.
      {"settings.json.tmp-keepme.txt", Kind::file, hours(1), false},
      {"settings.json.tmp-0123456789ABCDEF", Kind::file, hours(1), false},
      {"settings.json.tmp-0123456789abcde", Kind::file, hours(1), false},
      {"settings.json.tmp-0123456789abcdef0", Kind::file, hours(1), false},
      {"settings.json.tmp-0123456789abcdeg", Kind::file, hours(1), false},
      {"settings.json.tmp-0123456789abcdef.txt", Kind::file, hours(1), false},
      {"settings.json.tmp-0x23456789abcdef", Kind::file, hours(1), false},
      {"settings.json.tmp-", Kind::file, hours(1), false},
      {"settings.json.tmp-4242-0", Kind::file, hours(1), false},
      {"xsettings.json.tmp-0123456789abcdef", Kind::file, hours(1), false},
      {"settings.json.TMP-0123456789abcdef", Kind::file, hours(1), false},
      // Of the form, but not a regular file: a link is not followed to its old target.
      {"settings.json.tmp-aaaaaaaaaaaaaaaa", Kind::link, hours(1), false},
      {"settings.json.tmp-bbbbbbbbbbbbbbbb", Kind::folder, hours(1), false},
  };
  TempHome home;
  const std::string path = home.settings_path();
  save_settings(Settings{}, path);
  const std::string folder = fs::path(path).parent_path().string();
  const std::string notes = folder + "/notes.txt";
  write_file(notes, "the user's own");
  set_age(notes, hours(1));
  std::vector<std::string> kept = {"notes.txt", "settings.json"};
  for (const Entry& entry : entries) {
    const std::string entry_path = folder + "/" + entry.name;
    switch (entry.kind) {
      case Kind::file:
        write_file(entry_path, "{");
        break;
      case Kind::link:
        fs::create_symlink("notes.txt", entry_path);
        break;
      case Kind::folder:
        fs::create_directory(entry_path);
        break;
    }
    set_age(entry_path, entry.age);
    if (!entry.removed) kept.push_back(entry.name);
  }
  std::sort(kept.begin(), kept.end());

  save_settings(changed, path);
  EXPECT_EQ(load_settings(path), changed);
  EXPECT_EQ(folder_names(folder), kept);
  EXPECT_EQ(read_file(notes), "the user's own");
}

TEST(SettingsFileReplace, KeepsThePermissionBitsOfTheFile) {
  for (const mode_t mode : {0600, 0640, 0664, 0400}) {
    SCOPED_TRACE(mode);
    TempHome home;
    const std::string path = home.settings_path();
    save_settings(Settings{}, path);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    const mode_t old_mask = ::umask(022);
    save_settings(changed, path);
    ::umask(old_mask);
    EXPECT_EQ(mode_of(path), mode);
    EXPECT_EQ(load_settings(path), changed);
  }
}

TEST(SettingsFileReplace, WritesThroughASymbolicLinkToItsTarget) {
  struct LinkCase {
    const char* name;
    bool relative;
    bool target_exists;
  };
  const LinkCase cases[] = {
      {"absolute link", false, true},
      {"relative link", true, true},
      {"link to a file not yet there", true, false},
  };
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome home;
    const std::string path = home.settings_path();
    const std::string target = home.path() + "/dotfiles/tarrymark.json";
    fs::create_directories(fs::path(path).parent_path());
    fs::create_directories(fs::path(target).parent_path());
    if (c.target_exists) {
      write_file(target, "{}");
      ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    }
    const std::string link_text = c.relative ? "../../../dotfiles/tarrymark.json" : target;
    fs::create_symlink(link_text, path);

    save_settings(changed, path);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(path)));
    EXPECT_EQ(fs::read_symlink(path).string(), link_text);
    EXPECT_EQ(read_file(target), settings_to_file_text(changed));
    if (c.target_exists) {
      EXPECT_EQ(mode_of(target), 0600u);
    }
    EXPECT_EQ(load_settings(path), changed);
    EXPECT_EQ(folder_names(fs::path(target).parent_path()),
              std::vector<std::string>{"tarrymark.json"});
  }
}

TEST(SettingsFileReplace, ALoopOfLinksFailsSilently) {
  TempHome home;
  const std::string path = home.settings_path();
  fs::create_directories(fs::path(path).parent_path());
  fs::create_symlink("other.json", path);
  fs::create_symlink("settings.json", fs::path(path).parent_path() / "other.json");
  save_settings(changed, path);
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(path)));
  EXPECT_EQ(load_settings(path), Settings{});
}

TEST(SettingsFileReplace, OnlyARegularFileIsRead) {
  TempHome home;
  const std::string path = home.settings_path();
  fs::create_directories(fs::path(path).parent_path());
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  EXPECT_FALSE(is_first_run(path));
  // Opening a FIFO for reading waits for a writer; the watchdog ends a child that hangs there.
  testing::in_fresh_process([&] {
    ::alarm(30);
    EXPECT_EQ(load_settings(path), Settings{});
  });
  save_settings(changed, path);
  EXPECT_TRUE(fs::is_regular_file(path));
  EXPECT_EQ(load_settings(path), changed);
}

}  // namespace
}  // namespace tarrymark
