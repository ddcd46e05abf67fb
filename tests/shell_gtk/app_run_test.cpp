/*
 * Runs the GTK application builder and the loop it produces. At build time it must refuse a
 * facility registered twice and a plugin naming no known facility. The setup hook must run once,
 * on the thread that calls run, after both windows exist. An exit asked from another thread must
 * end run with its code. A setup error must end run with code 1 and a message on stderr.
 * spawn_detached must pass its argument without a shell.
 */
#include "gtk_test_support.h"
#include "shell/gtk/app_builder.h"
#include "support/temp_home.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

namespace tarrymark {
namespace {

using gtk::AppBuilder;

TEST(AppBuilderTest, RefusesAFacilityTwiceOrOneItDoesNotHave) {
  auto twice = AppBuilder()
                   .facility(gtk::dialog_facility())
                   .facility(gtk::dialog_facility())
                   .build(testing::test_context());
  ASSERT_FALSE(twice.ok());
  // The duplicate is named in the error message rather than silently replacing the first
  // registration.
  EXPECT_EQ(twice.error().message, "the facility dialog is registered twice");
  auto unknown = AppBuilder().plugin({"clipboard", {}}).build(testing::test_context());
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().message, "the shell has no facility clipboard");
}

class AppRunTest : public testing::GtkTest {};

TEST_F(AppRunTest, SetupRunsOnceOnTheMainThreadAndExitEndsTheLoopWithItsCode) {
  int setups = 0;
  std::thread::id setup_thread;
  bool windows_existed = false;
  auto built = AppBuilder()
                   .setup([&](ShellHandle& app) -> Result<void> {
                     ++setups;
                     setup_thread = std::this_thread::get_id();
                     // The window checks run inside setup, so both windows must exist before the
                     // hook is called.
                     windows_existed = app.window("main") && app.window("overlay");
                     // Asked from another thread, as the status-bar menu's quit may be.
                     std::thread([app] { app.exit(7); }).detach();
                     return {};
                   })
                   .build(testing::test_context());
  ASSERT_TRUE(built.ok()) << built.error().message;
  auto app = std::move(built).value();
  EXPECT_EQ(app.run(), 7);
  EXPECT_EQ(setups, 1);
  // run was called on this test thread, so setup must have run on it too.
  EXPECT_EQ(setup_thread, std::this_thread::get_id());
  EXPECT_TRUE(windows_existed);
  // Clean-up destroyed the windows; work posted after the loop is refused.
  EXPECT_FALSE(app.handle().window("main").has_value());
  EXPECT_FALSE(app.handle().run_on_main_thread([] {}).ok());
}

TEST_F(AppRunTest, SetupErrorIsReportedAndEndsWithFailure) {
  auto built = AppBuilder()
                   .setup([](ShellHandle&) -> Result<void> { return Error{"no settings folder"}; })
                   .build(testing::test_context());
  ASSERT_TRUE(built.ok()) << built.error().message;
  auto app = std::move(built).value();
  ::testing::internal::CaptureStderr();
  const int code = app.run();
  const std::string output = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 1);
  EXPECT_NE(output.find("no settings folder"), std::string::npos) << output;
}

TEST_F(AppRunTest, StartsAProgramFromThePathWithOneArgument) {
  auto built = AppBuilder().build(testing::test_context());
  ASSERT_TRUE(built.ok()) << built.error().message;
  auto app = std::move(built).value();
  testing::TempHome home;
  // Were the argument handed to a shell, it would make two files or run a second command.
  const std::string path = home.path() + "/one file; touch second $(touch second)";
  ASSERT_TRUE(app.handle().spawn_detached("touch", path).ok());
  // The child runs detached, so the test polls until the file appears. second must exist neither
  // in the working directory nor in the temporary home.
  EXPECT_TRUE(testing::pump_until([&] { return std::filesystem::exists(path); }));
  EXPECT_FALSE(std::filesystem::exists("second"));
  EXPECT_FALSE(std::filesystem::exists(home.path() + "/second"));
  const auto missing = app.handle().spawn_detached("no-such-program-anywhere", "x");
  ASSERT_FALSE(missing.ok());
  // When the program cannot be started, the error names it.
  EXPECT_NE(missing.error().message.find("no-such-program-anywhere"), std::string::npos);
  // cleanup runs explicitly because this test never enters run.
  app.backend().cleanup();
}

}  // namespace
}  // namespace tarrymark
