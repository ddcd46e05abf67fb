/*
 * Tests where the settings file lives, how it loads and how a save writes it. The path follows
 * HOME, and an empty HOME falls back to the account's own folder. A table of file contents runs
 * through one parameterized test that checks is_first_run, load_settings and that loading leaves
 * the bytes untouched: any unreadable or mistyped content gives Settings{}, and only a missing
 * file counts as a first run. The save tests check created folders, whole replacement with no
 * temporary left, the mode taken from the umask, and that a failed save keeps what was there.
 */
#include "settings/settings_file.h"

#include "support/temp_home.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarrymark {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using testing::read_file;
using testing::TempHome;
using testing::write_file;

// With HOME pointing into the temporary home, the path is that folder plus "/Library/Application
// Support/com.tarrymark.app/settings.json".
TEST(SettingsPath, FollowsHome) {
  TempHome home;
  const auto path = settings_file_path();
  ASSERT_TRUE(path.ok());
  EXPECT_EQ(path.value(),
            home.path() + "/Library/Application Support/com.tarrymark.app/settings.json");
}

// With HOME set to the empty string, home_folder still yields a non-empty folder, not the
// temporary one.
TEST(SettingsPath, EmptyHomeFallsBackToTheAccount) {
  TempHome home;
  ::setenv("HOME", "", 1);
  const auto folder = home_folder();
  ASSERT_TRUE(folder.ok()) << folder.error().message;
  EXPECT_FALSE(folder.value().empty());
  EXPECT_NE(folder.value(), home.path());
}

// A case without content writes no file; only that case expects first_run.
struct LoadCase {
  const char* name;
  std::optional<std::string> content;  // none: no file
  Settings expected;
  bool first_run;
};

// Members left out keep their defaults: "delay_only" gives enabled true, delay 50 and the third
// field true, and the whitespace case shows the default delay 1200. The "s" literal keeps the NUL
// byte in the file's content.
const LoadCase load_cases[] = {
    {"missing_file", std::nullopt, Settings{}, true},
    {"empty_file", "", Settings{}, false},
    {"null", "null", Settings{}, false},
    {"delay_only", R"({"delay_ms": 50})", Settings{true, 50, true, {}}, false},
    {"one_wrong_member_drops_everything",
     R"({"enabled": "no", "excluded": [{"bundle_id": "a", "name": "A"}]})", Settings{}, false},
    {"surrounded_by_whitespace", "  \n{\"enabled\": false}\n\n", Settings{false, 1200, true, {}},
     false},
    {"trailing_garbage", "{\"enabled\": false} x", Settings{}, false},
    {"zero_byte_then_garbage", "{\"delay_ms\": 300}\0garbage"s, Settings{}, false},
    {"indented_form",
     "{\n  \"excluded\": [\n    {\n      \"bundle_id\": \"b\",\n      \"name\": \"B\"\n    }\n  "
     "]\n}",
     Settings{true, 1200, true, {{"b", "B"}}}, false},
};

// Lets googletest name a failing case by its name rather than print its bytes.
void PrintTo(const LoadCase& c, std::ostream* out) {
  *out << c.name;
}

class Load : public ::testing::TestWithParam<LoadCase> {};

TEST_P(Load, GivesRecordAndFirstRun) {
  TempHome home;
  const LoadCase& c = GetParam();
  if (c.content) write_file(home.settings_path(), *c.content);
  EXPECT_EQ(is_first_run(home.settings_path()), c.first_run);
  EXPECT_EQ(load_settings(home.settings_path()), c.expected);
  // Loading never writes the file back.
  if (c.content) {
    EXPECT_EQ(read_file(home.settings_path()), *c.content);
  }
}

// Each case's name becomes its test name, so names must be unique and usable as identifiers.
INSTANTIATE_TEST_SUITE_P(SettingsFile, Load, ::testing::ValuesIn(load_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsFile, AFolderInPlaceOfTheFileGivesDefaults) {
  TempHome home;
  fs::create_directories(home.settings_path());
  EXPECT_FALSE(is_first_run(home.settings_path()));
  EXPECT_EQ(load_settings(home.settings_path()), Settings{});
}

TEST(SettingsFile, SaveCreatesMissingFoldersAndWritesTheFileForm) {
  TempHome home;
  const Settings settings{false, 800, true, {{"com.example.Editor", "Editor"}}};
  save_settings(settings, home.settings_path());
  EXPECT_EQ(read_file(home.settings_path()), settings_to_file_text(settings));
  EXPECT_EQ(load_settings(home.settings_path()), settings);
  EXPECT_FALSE(is_first_run(home.settings_path()));
}

// The old file, 4098 bytes, is longer than the new text, so a leftover tail would show; afterwards
// the folder holds one entry.
TEST(SettingsFile, SaveReplacesTheWholeFileAndLeavesNoTemporary) {
  TempHome home;
  write_file(home.settings_path(), std::string(4096, ' ') + "{}");
  save_settings(Settings{}, home.settings_path());
  EXPECT_EQ(read_file(home.settings_path()), settings_to_file_text(Settings{}));
  const auto folder = fs::path(home.settings_path()).parent_path();
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

// Under umask 027 the new file's permission bits are expected to be 0640.
TEST(SettingsFile, ModeFollowsTheUmask) {
  TempHome home;
  const mode_t old = ::umask(027);
  save_settings(Settings{}, home.settings_path());
  ::umask(old);
  struct stat info {};
  ASSERT_EQ(::stat(home.settings_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST(SettingsFile, ReadOnlyFolderFailsSilentlyAndKeepsTheOldFile) {
  // Root writes into read-only folders, so the check would not hold there.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  TempHome home;
  const Settings old{false, 900, true, {}};
  save_settings(old, home.settings_path());
  const auto folder = fs::path(home.settings_path()).parent_path();
  // Owner read and execute only: nothing can be created in the folder, and the old file must still
  // load.
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  save_settings(Settings{}, home.settings_path());
  EXPECT_EQ(load_settings(home.settings_path()), old);
}

TEST(SettingsFile, UnwritableParentFailsSilently) {
  // Works as root too: the parent "folder" is a regular file, so nothing can be created there.
  TempHome home;
  const std::string blocker = home.path() + "/blocker";
  write_file(blocker, "not a folder");
  save_settings(Settings{}, blocker + "/settings.json");
  EXPECT_EQ(read_file(blocker), "not a folder");
}

// The target path is itself a folder; afterwards the home holds only that folder, with the
// temporary removed.
TEST(SettingsFile, FailedReplacementLeavesTargetAndNoTemporary) {
  TempHome home;
  // A non-empty folder cannot be replaced by a file: the rename fails after the write.
  const std::string target = home.path() + "/target";
  fs::create_directories(target + "/occupied");
  save_settings(Settings{}, target);
  EXPECT_TRUE(fs::is_directory(target + "/occupied"));
  EXPECT_EQ(std::distance(fs::directory_iterator(home.path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace tarrymark
