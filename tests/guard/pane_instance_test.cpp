#include "macos/open_tool/pane_instance.h"

#include "macos/sim_link/sim_folder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace tarrymark::sim {
namespace {

namespace fs = std::filesystem;

// A simulated system of its own in a temporary folder. flock locks belong to each open file, so
// claims made within one process contend as claims of two processes would.
class PaneInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "sim-pane-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    ::setenv("TARRYMARK_SIM_DIR", folder_.c_str(), 1);
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path folder_;
};

TEST_F(PaneInstanceTest, ALaterRequestReachesTheOpenPane) {
  auto first = claim_pane();
  ASSERT_TRUE(first) << first.error().message;
  ASSERT_TRUE(first.value().has_value());
  PaneInstance pane = *first.value();
  EXPECT_FALSE(take_pane_request(pane));

  auto second = claim_pane();
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_FALSE(second.value().has_value());
  EXPECT_TRUE(take_pane_request(pane));
  EXPECT_FALSE(take_pane_request(pane));

  // Once the pane has closed, the next request opens one again.
  release_pane(pane);
  EXPECT_FALSE(fs::exists(pane_socket_path()));
  auto third = claim_pane();
  ASSERT_TRUE(third) << third.error().message;
  ASSERT_TRUE(third.value().has_value());
  release_pane(*third.value());
}

TEST_F(PaneInstanceTest, ASocketLeftByAPaneThatDiedIsReplaced) {
  std::ofstream(pane_socket_path()) << "left behind";
  auto claimed = claim_pane();
  ASSERT_TRUE(claimed) << claimed.error().message;
  ASSERT_TRUE(claimed.value().has_value());
  PaneInstance pane = *claimed.value();
  auto later = claim_pane();
  ASSERT_TRUE(later) << later.error().message;
  EXPECT_FALSE(later.value().has_value());
  EXPECT_TRUE(take_pane_request(pane));
  release_pane(pane);
}

}  // namespace
}  // namespace tarrymark::sim
