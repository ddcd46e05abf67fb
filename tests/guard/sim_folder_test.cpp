#include "macos/sim_link/sim_folder.h"

#include "guard/wait_until.h"
#include "macos/sim_control.h"
#include "macos/sim_link/sim_permission_file.h"
#include "macos/sim_permission_follower.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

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

TEST_F(SimFolder, PermissionFileKeepsTheStateAndAnythingElseMeansDenied) {
  EXPECT_FALSE(read_permission_file());
  ASSERT_TRUE(write_permission_file(true));
  EXPECT_TRUE(read_permission_file());
  ASSERT_TRUE(write_permission_file(false));
  EXPECT_FALSE(read_permission_file());
  std::ofstream(permission_file_path()) << "granted and more\n";
  EXPECT_FALSE(read_permission_file());
  EXPECT_EQ(fs::status(permission_file_path()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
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

}  // namespace
}  // namespace tarrymark::sim
