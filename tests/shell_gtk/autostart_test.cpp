/*
 * Checks the desktop autostart entry: the path it is written to, the exact text that enabling
 * writes, and that any program path survives as one Exec argument. It also checks how existing
 * entries read when desktop session settings have marked them off. The fixture removes
 * XDG_CONFIG_HOME before each test so the default location under the temporary home is used. It
 * puts back a value that was set before the test.
 */
#include "shell/gtk/autostart_entry.h"
#include "support/temp_home.h"

#include <cstdlib>
#include <filesystem>
#include <glib.h>
#include <gtest/gtest.h>

namespace tarrymark {
namespace {

using gtk::AutostartTarget;

// The Exec line split the way a desktop reads it: string escapes undone by the key file, "%%"
// turned back into "%", then the quoting rules.
std::vector<std::string> exec_arguments(const std::string& entry_path) {
  // The entry must load as a key file. If the Exec key is missing, the line is empty and no
  // arguments come back.
  GKeyFile* file = g_key_file_new();
  EXPECT_TRUE(g_key_file_load_from_file(file, entry_path.c_str(), G_KEY_FILE_NONE, nullptr));
  gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
  g_key_file_free(file);
  std::string line = exec ? exec : "";
  g_free(exec);
  std::string expanded;
  for (std::size_t i = 0; i < line.size(); ++i) {
    // Only a doubled percent collapses, so "100%%" becomes "100%" and a lone % is kept.
    if (line[i] == '%' && i + 1 < line.size() && line[i + 1] == '%') ++i;
    expanded += line[i];
  }
  gint argc = 0;
  gchar** argv = nullptr;
  std::vector<std::string> arguments;
  // If the line cannot be split, the vector stays empty and the caller's comparison fails.
  if (g_shell_parse_argv(expanded.c_str(), &argc, &argv, nullptr)) {
    arguments.assign(argv, argv + argc);
    g_strfreev(argv);
  }
  return arguments;
}

class AutostartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The old value is saved before it is removed. old_config_ stays empty when the variable was
    // not set.
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) old_config_ = old;
    unsetenv("XDG_CONFIG_HOME");
  }
  void TearDown() override {
    if (old_config_) setenv("XDG_CONFIG_HOME", old_config_->c_str(), 1);
  }

  // The expected paths put .config under home_.path(), so TempHome acts as the home directory
  // during each test.
  testing::TempHome home_;
  std::optional<std::string> old_config_;
};

TEST_F(AutostartTest, EnableWritesTheEntryAndDisableRemovesIt) {
  const std::string path = home_.path() + "/.config/autostart/com.tarrymark.app.desktop";
  // The entry path is the autostart folder plus the id with .desktop appended.
  EXPECT_EQ(gtk::autostart_entry_path("com.tarrymark.app"), path);
  EXPECT_FALSE(gtk::autostart_enabled("com.tarrymark.app"));
  ASSERT_TRUE(
      gtk::enable_autostart({"com.tarrymark.app", "Tarrymark", "/opt/tarrymark/bin/tarrymark", {}})
          .ok());
  EXPECT_TRUE(gtk::autostart_enabled("com.tarrymark.app"));
  // Exec holds the program path in double quotes. Enabling writes the enabled flag as true.
  EXPECT_EQ(testing::read_file(path),
            "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Tarrymark\n"
            "Exec=\"/opt/tarrymark/bin/tarrymark\"\nTerminal=false\n"
            "X-GNOME-Autostart-enabled=true\n");
  ASSERT_TRUE(gtk::disable_autostart("com.tarrymark.app").ok());
  EXPECT_FALSE(gtk::autostart_enabled("com.tarrymark.app"));
  EXPECT_FALSE(std::filesystem::exists(path));
  // Disabling an entry that is already absent still succeeds.
  EXPECT_TRUE(gtk::disable_autostart("com.tarrymark.app").ok()) << "already off is no failure";
}

TEST_F(AutostartTest, AnAbsoluteConfigHomeIsUsedAndARelativeOneIgnored) {
  setenv("XDG_CONFIG_HOME", (home_.path() + "/cfg").c_str(), 1);
  // An absolute XDG_CONFIG_HOME replaces home/.config as the base.
  EXPECT_EQ(gtk::autostart_entry_path("x"), home_.path() + "/cfg/autostart/x.desktop");
  setenv("XDG_CONFIG_HOME", "relative/cfg", 1);
  // A relative value falls back to home/.config.
  EXPECT_EQ(gtk::autostart_entry_path("x"), home_.path() + "/.config/autostart/x.desktop");
}

TEST_F(AutostartTest, ProgramPathStaysOneArgumentWhateverItHolds) {
  const std::string path = gtk::autostart_entry_path("com.tarrymark.app");
  // Each path holds characters that Exec quoting, %-codes or the key file would otherwise change:
  // spaces, quotes, $ and backticks, a backslash, %f and %u, shell operators and a newline. Each
  // iteration rewrites the same entry.
  for (const std::string executable :
       {"/opt/my apps/tarry mark", "/opt/it's \"quoted\"/tm", "/opt/$HOME/`id`/tm",
        "/opt/back\\slash/tm", "/opt/100%/%f %u/tm", "/opt/semi;colon&amp|pipe/tm",
        "/opt/new\nline/tm"}) {
    ASSERT_TRUE(gtk::enable_autostart({"com.tarrymark.app", "Tarrymark", executable, {}}).ok());
    EXPECT_EQ(exec_arguments(path), std::vector<std::string>{executable}) << executable;
  }
}

// An entry that a desktop's session settings switched off stays in place, marked.
TEST_F(AutostartTest, MarkedEntryReadsAsOffAndEnablingMakesItPlainAgain) {
  // An entry reads as off when its own group has Hidden=true or X-GNOME-Autostart-enabled=false,
  // whatever the other flag says. A file without a Desktop Entry group, or one that cannot be
  // parsed, also reads as off.
  const std::string path = gtk::autostart_entry_path("com.tarrymark.app");
  const std::string head = "[Desktop Entry]\nType=Application\nName=Tarrymark\nExec=/bin/tm\n";
  const struct {
    std::string text;
    bool enabled;
  } cases[] = {
      {head, true},
      {head + "X-GNOME-Autostart-enabled=true\n", true},
      {head + "Hidden=false\n", true},
      {head + "Hidden=true\n", false},
      {head + "X-GNOME-Autostart-enabled=false\n", false},
      {head + "Hidden=true\nX-GNOME-Autostart-enabled=true\n", false},
      {head + "X-GNOME-Autostart-enabled=false\nHidden=false\n", false},
      // The flags count only in the entry's own group.
      {head + "[Desktop Action off]\nHidden=true\n", true},
      {"[Other Group]\nName=Tarrymark\n", false},
      {"not a desktop entry\n", false},
  };
  for (const auto& c : cases) {
    // The directories are created on each pass so write_file has somewhere to put the file.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    testing::write_file(path, c.text);
    EXPECT_EQ(gtk::autostart_enabled("com.tarrymark.app"), c.enabled) << c.text;
  }

  testing::write_file(path, head + "Hidden=true\nX-GNOME-Autostart-enabled=false\n");
  // Enabling a marked entry rewrites it. Hidden disappears and the enabled flag becomes true.
  ASSERT_TRUE(gtk::enable_autostart({"com.tarrymark.app", "Tarrymark", "/bin/tm", {}}).ok());
  EXPECT_TRUE(gtk::autostart_enabled("com.tarrymark.app"));
  const std::string text = testing::read_file(path);
  EXPECT_EQ(text.find("Hidden"), std::string::npos) << text;
  EXPECT_NE(text.find("X-GNOME-Autostart-enabled=true\n"), std::string::npos) << text;
}

TEST(AutostartPath, OwnExecutableIsAbsolute) {
  // The test binary's own path must be absolute and must point at an existing file.
  auto path = gtk::own_executable_path();
  ASSERT_TRUE(path.ok()) << path.error().message;
  EXPECT_TRUE(std::filesystem::path(path.value()).is_absolute());
  EXPECT_TRUE(std::filesystem::exists(path.value()));
}

}  // namespace
}  // namespace tarrymark
