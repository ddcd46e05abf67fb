/*
 * Tests the GTK shell's status-bar icon: its menu is built, replaced from either thread and
 * clicked through the application handle, and its window is found in an XEmbed tray by walking the
 * X window tree. PrivateDesktop starts a separate Xvfb server, optionally with a trayer panel, and
 * makes it GDK's default display while it lives, so a TrayLayer created in that span appears
 * there. Pixels read back from that server check that the template glyph stands out from a dark
 * panel. The last test sends standard error to a temporary file to see that a tray nobody can take
 * is reported once.
 */
#include "gtk_test_support.h"
#include "shell/context/embedded_icons.h"
#include "shell/gtk/app_builder.h"
#include "shell/gtk/tray_indicator.h"
#include "shell/gtk/tray_layer.h"
#include "shell/gtk/tray_menu_widgets.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gdk/gdkx.h>
#include <gtest/gtest.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tarrymark {
namespace {

using gtk::App;
using gtk::AppBuilder;
using testing::pump_until;

// The tests compare whole menus, so the second item's id and text show which menu is shown; in the
// widget list index 0 is the check item, index 2 the separator and index 4 the quit item.
Menu menu_of(bool checked, const char* second_id, const char* second_text) {
  return Menu{{{MenuEntryKind::check_item, "toggle", "Guard Enabled", true, checked},
               {MenuEntryKind::item, second_id, second_text, true, false},
               {MenuEntryKind::separator, "", "", true, false},
               {MenuEntryKind::item, "settings", "Settings\u2026", true, false},
               {MenuEntryKind::item, "quit", "Quit Tarrymark", true, false}}};
}

class TrayTest : public testing::GtkTest {
 protected:
  // Each test builds its own application and a tray named "tray"; the handler records every
  // reported id in events_ in the order it arrives.
  void SetUp() override {
    GtkTest::SetUp();
    auto built = AppBuilder().build(testing::test_context());
    ASSERT_TRUE(built.ok()) << built.error().message;
    app_.emplace(std::move(built).value());
    auto image = app_->handle().decode_png(tray_icon_png());
    ASSERT_TRUE(image.ok()) << image.error().message;
    TrayIconSpec spec{"tray", std::move(image).value(), true,
                      menu_of(true, "pause", "Pause for 5 Minutes"),
                      [this](const ShellHandle&, const std::string& id) { events_.push_back(id); }};
    ASSERT_TRUE(app_->handle().create_tray(std::move(spec)).ok());
  }
  void TearDown() override {
    // Runs only when SetUp got as far as building the application.
    if (app_) app_->backend().cleanup();
  }

  GtkWidget* shown_menu() { return app_->backend().tray_gtk_menu("tray"); }

  std::optional<App> app_;
  std::vector<std::string> events_;
};

TEST_F(TrayTest, TrayIconIsFoundByIdAndShowsItsMenu) {
  EXPECT_TRUE(app_->handle().has_tray("tray"));
  // Tray ids are matched case-sensitively.
  EXPECT_FALSE(app_->handle().has_tray("Tray"));
  ASSERT_NE(shown_menu(), nullptr);
  EXPECT_EQ(gtk::read_gtk_menu(shown_menu()), menu_of(true, "pause", "Pause for 5 Minutes"));
  // Replacing the menu of an unknown id fails instead of creating a tray.
  EXPECT_FALSE(app_->handle().set_tray_menu("other", Menu{}).ok());
}

TEST_F(TrayTest, ReplacedMenuIsShownWhole) {
  const Menu replacement = menu_of(false, "resume", "Resume Now");
  ASSERT_TRUE(app_->handle().set_tray_menu("tray", replacement).ok());
  EXPECT_EQ(gtk::read_gtk_menu(shown_menu()), replacement);
  // Building the menu with a check item set must not count as a click. Clicks are posted to
  // the main thread in order, so one would have arrived before this marker.
  bool marker_ran = false;
  ASSERT_TRUE(app_->handle().run_on_main_thread([&] { marker_ran = true; }).ok());
  ASSERT_TRUE(pump_until([&] { return marker_ran; }));
  EXPECT_TRUE(events_.empty());
}

TEST_F(TrayTest, ReplacingFromAnotherThreadIsPosted) {
  auto handle = app_->handle();
  // The call returns on the worker thread; the shown menu changes only once the main loop runs, so
  // the test pumps until the read-back menu matches.
  std::thread([handle] {
    ignore_result(handle.set_tray_menu("tray", menu_of(false, "resume", "Resume Now")));
  }).join();
  ASSERT_TRUE(pump_until(
      [&] { return gtk::read_gtk_menu(shown_menu()) == menu_of(false, "resume", "Resume Now"); }));
}

TEST_F(TrayTest, ChoosingAnItemReportsItsIdAfterTheMenuSignal) {
  GList* items = gtk_container_get_children(GTK_CONTAINER(shown_menu()));
  // Activation delivers no id at once; both ids come later through the main loop, in click order.
  gtk_menu_item_activate(GTK_MENU_ITEM(g_list_nth_data(items, 0)));
  gtk_menu_item_activate(GTK_MENU_ITEM(g_list_nth_data(items, 4)));
  g_list_free(items);
  EXPECT_TRUE(events_.empty()) << "the handler ran inside the menu's signal";
  ASSERT_TRUE(pump_until([&] { return events_.size() == 2; }));
  EXPECT_EQ(events_, (std::vector<std::string>{"toggle", "quit"}));
}

// The first window of this class anywhere below the given one, or None.
Window descendant_of_class(Display* display, Window parent, const std::string& wanted) {
  // XQueryTree allocates the children array, freed with XFree below; when it fails, for example
  // for a window that is gone, the search gives None.
  Window root, up, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, parent, &root, &up, &children, &count)) return None;
  Window found = None;
  for (unsigned i = 0; i < count && found == None; ++i) {
    XClassHint hint{};
    if (XGetClassHint(display, children[i], &hint)) {
      // Only the instance half of WM_CLASS is compared; both returned strings are freed whether or
      // not they match.
      if (hint.res_name && wanted == hint.res_name) found = children[i];
      if (hint.res_name) XFree(hint.res_name);
      if (hint.res_class) XFree(hint.res_class);
    }
    // Depth first: a child's whole subtree is searched before the next sibling, and the loop stops
    // at the first match.
    if (found == None) found = descendant_of_class(display, children[i], wanted);
  }
  if (children) XFree(children);
  return found;
}

bool has_descendant_of_class(Display* display, Window parent, const std::string& wanted) {
  return descendant_of_class(display, parent, wanted) != None;
}

// scripts/virtual-desktop.sh says so once its tray has taken the selection.
bool virtual_desktop_tray_up() {
  // Only the exact value "up" counts; unset or any other value means no such tray is known to run.
  const char* up = std::getenv("TARRYMARK_VIRTUAL_DESKTOP_TRAY");
  return up != nullptr && std::string_view(up) == "up";
}

TEST_F(TrayTest, ShowsInAnXEmbedTrayWhenNoIndicatorHostRuns) {
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  // Whoever owns _NET_SYSTEM_TRAY_S0 is the XEmbed tray manager of screen 0.
  const Window tray =
      XGetSelectionOwner(display, XInternAtom(display, "_NET_SYSTEM_TRAY_S0", False));
  // With no owner the test is skipped, unless the environment says the virtual desktop's tray is
  // up, which makes the absence a failure.
  if (tray == None) {
    // On the project's desktop a missing tray is a start-up fault, not a desktop without one.
    if (virtual_desktop_tray_up()) {
      FAIL() << "the virtual desktop's tray is up, yet no XEmbed tray owns the selection";
    }
    GTEST_SKIP() << "no XEmbed tray on this display";
  }
  // The error trap keeps X errors from windows that vanish during the walk from ending the test;
  // such a walk just finds nothing that turn.
  EXPECT_TRUE(pump_until([&] {
    // Windows of other programs on the display may go while the tree is walked.
    gdk_x11_display_error_trap_push(gdk_display_get_default());
    const bool found =
        has_descendant_of_class(display, DefaultRootWindow(display), "com.tarrymark.app-tray");
    gdk_x11_display_error_trap_pop_ignored(gdk_display_get_default());
    return found;
  }));
}

// A display of the test's own, with an XEmbed tray on a dark panel or no tray at all, made the
// default display while the object lives. The status-bar icon is then created there.
class PrivateDesktop {
 public:
  // Each failed step returns early and leaves display_ null, which callers check through
  // display(); the destructor then only stops the processes already started.
  explicit PrivateDesktop(bool with_tray) {
    int pipe_ends[2];
    // With -displayfd, Xvfb picks a free display number itself and writes it to the pipe's write
    // end.
    if (pipe(pipe_ends) != 0) return;
    const std::string fd = std::to_string(pipe_ends[1]);
    server_ = start({"Xvfb", "-displayfd", fd, "-screen", "0", "640x480x24", "-nolisten", "tcp"});
    // Closing this process's write end lets the read below see end of file if Xvfb dies without
    // writing.
    close(pipe_ends[1]);
    // A timeout or early end leaves the line empty, so the name is only ":" and is refused next.
    name_ = ":" + read_line(pipe_ends[0]);
    close(pipe_ends[0]);
    if (name_ == ":" || !(display_ = gdk_display_open(name_.c_str()))) return;
    if (with_tray) {
      // Pseudo-transparency over an empty root, tinted: a panel of #202020.
      tray_ = start(
          {"trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "120",
           "--height", "24", "--transparent", "true", "--alpha", "0", "--tint", "0x202020"},
          "DISPLAY=" + name_);
    }
    // The previous default is kept so the destructor can restore it before closing the private
    // display.
    previous_ = gdk_display_get_default();
    gdk_display_manager_set_default_display(gdk_display_manager_get(), display_);
  }
  ~PrivateDesktop() {
    if (display_) {
      gdk_display_manager_set_default_display(gdk_display_manager_get(), previous_);
      gdk_display_close(display_);
    }
    // The panel is stopped before its X server, and each child is reaped so none is left behind.
    for (pid_t pid : {tray_, server_}) {
      if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
      }
    }
  }

  GdkDisplay* display() const { return display_; }
  Display* xdisplay() const { return GDK_DISPLAY_XDISPLAY(display_); }
  Window root() const { return DefaultRootWindow(xdisplay()); }
  Window tray_manager() const {
    return XGetSelectionOwner(xdisplay(), XInternAtom(xdisplay(), "_NET_SYSTEM_TRAY_S0", False));
  }

 private:
  // Starts a program found on PATH with this process's environment minus any DISPLAY entry, plus
  // the given DISPLAY entry when there is one; output and error output go to /dev/null. Gives -1
  // when spawning fails.
  static pid_t start(std::vector<std::string> argv, const std::string& display = "") {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
      if (std::string_view(*entry).starts_with("DISPLAY=")) continue;
      environment.emplace_back(*entry);
    }
    if (!display.empty()) environment.push_back(display);
    std::vector<char*> args, envp;
    for (auto& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // posix_spawnp reports failure by its return value; the pid is forced to -1 so the destructor
    // skips it.
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }
  // Xvfb writes the number of the display it chose, then a newline.
  static std::string read_line(int fd) {
    std::string line;
    pollfd wait{fd, POLLIN, 0};
    char c;
    while (poll(&wait, 1, 30000) == 1 && read(fd, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }

  pid_t server_ = -1, tray_ = -1;
  std::string name_;
  GdkDisplay* display_ = nullptr;
  GdkDisplay* previous_ = nullptr;
};

using Rgb = std::array<int, 3>;

// Reads the window's whole area and unpacks each pixel as 8-bit red, green and blue at bits 16, 8
// and 0, as on the 24-bit screen the Xvfb server is started with. Gives an empty vector when the
// window or its image cannot be read.
std::vector<Rgb> window_pixels(Display* display, Window window, int& width, int& height) {
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, window, &attributes)) return {};
  width = attributes.width;
  height = attributes.height;
  XImage* image = XGetImage(display, window, 0, 0, width, height, AllPlanes, ZPixmap);
  if (!image) return {};
  std::vector<Rgb> pixels;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const unsigned long p = XGetPixel(image, x, y);
      pixels.push_back({int((p >> 16) & 255), int((p >> 8) & 255), int(p & 255)});
    }
  }
  XDestroyImage(image);
  return pixels;
}

// Saves the pixels for a look at a failure, as a binary PPM in the tests' artifacts folder;
// gives the file's path.
std::string save_ppm(const std::vector<Rgb>& pixels, int width, int height,
                     const std::string& name) {
  // TARRYMARK_TEST_ARTIFACTS comes from the build; the "-last" name means each failing run
  // overwrites the picture of the same case.
  const auto folder = std::filesystem::path(TARRYMARK_TEST_ARTIFACTS) / "shell_gtk";
  std::filesystem::create_directories(folder);
  const auto path = (folder / (name + "-last.ppm")).string();
  std::ofstream out(path, std::ios::binary);
  // P6 header: magic, width and height, a maximum value of 255, then three bytes per pixel, row by
  // row.
  out << "P6\n" << width << " " << height << "\n255\n";
  for (const auto& pixel : pixels) {
    for (int channel : pixel) out.put(static_cast<char>(channel));
  }
  return path;
}

// Relative luminance with Rec. 709 weights on the channel values as stored, scaled to 0..1:
// #202020 gives about 0.125, #eeeeee about 0.93.
double luminance(const Rgb& c) {
  return (0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2]) / 255.0;
}

// The largest difference over the three channels; #eeeeee against #202020 gives 238 − 32 = 206.
int distance(const Rgb& a, const Rgb& b) {
  return std::max({std::abs(a[0] - b[0]), std::abs(a[1] - b[1]), std::abs(a[2] - b[2])});
}

// The panel tests need no menu handler; if the PNG does not decode, an empty image is passed on
// and the tray's create call is what the test checks.
TrayIconSpec template_icon(const ShellHandle& app) {
  auto image = app.decode_png(tray_icon_png());
  return TrayIconSpec{"tray", image.ok() ? std::move(image).value() : RgbaImage{}, true,
                      menu_of(true, "pause", "Pause for 5 Minutes"), nullptr};
}

class TrayPanelTest : public testing::GtkTest {
 protected:
  void SetUp() override {
    GtkTest::SetUp();
    auto built = AppBuilder().build(testing::test_context());
    ASSERT_TRUE(built.ok()) << built.error().message;
    app_.emplace(std::move(built).value());
  }
  std::optional<App> app_;
};

// A template glyph on a dark panel: in the colour the tray publishes, else in the theme's.
TEST_F(TrayPanelTest, TemplateGlyphContrastsWithADarkPanel) {
  const struct {
    const char* what;
    std::optional<Rgb> published;
    bool dark_theme;
  } cases[] = {
      {"the tray publishes a light foreground", Rgb{0xee, 0xee, 0xee}, false},
      {"the tray publishes nothing, the theme is dark", std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PrivateDesktop desktop(true);
    ASSERT_NE(desktop.display(), nullptr) << "no private display";
    ASSERT_TRUE(pump_until([&] { return desktop.tray_manager() != None; })) << "no tray";
    if (c.published) {
      std::array<long, 12> colours{};
      // _NET_SYSTEM_TRAY_COLORS holds 12 CARDINALs, four RGB triples (foreground, error, warning,
      // success) with 16-bit channels; × 257 turns 0xee into 0xeeee, and all four triples get the
      // same colour. Xlib takes 32-bit property data as an array of long.
      for (int i = 0; i < 12; ++i) colours[i] = (*c.published)[i % 3] * 257;
      XChangeProperty(desktop.xdisplay(), desktop.tray_manager(),
                      XInternAtom(desktop.xdisplay(), "_NET_SYSTEM_TRAY_COLORS", False),
                      XA_CARDINAL, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(colours.data()), 12);
      // The property must be on the server before the tray layer is created and reads it.
      XSync(desktop.xdisplay(), False);
    }
    if (c.dark_theme) {
      // The second case sets the dark-theme preference on the private display's own settings, so
      // the glyph colour has to come from the theme.
      g_object_set(gtk_settings_get_for_screen(gdk_display_get_default_screen(desktop.display())),
                   "gtk-application-prefer-dark-theme", TRUE, nullptr);
    }
    {
      // Scoped so the tray layer is gone before the PrivateDesktop restores the default display
      // and closes its own.
      gtk::TrayLayer tray("com.tarrymark.app", "Tarrymark", [](MenuEventHandler, std::string) {});
      ASSERT_TRUE(tray.create(template_icon(app_->handle())).ok());
      Window icon = None;
      Rgb panel{}, glyph{};
      int glyph_pixels = 0, width = 0, height = 0;
      std::vector<Rgb> pixels;
      // The icon is embedded, then drawn, maybe more than once as the tray's colours arrive:
      // wait until the whole expected picture is there.
      const bool drawn = pump_until([&] {
        gdk_x11_display_error_trap_push(desktop.display());
        icon = descendant_of_class(desktop.xdisplay(), desktop.root(), "com.tarrymark.app-tray");
        const Window panel_window =
            descendant_of_class(desktop.xdisplay(), desktop.root(), "panel");
        int panel_width = 0, panel_height = 0;
        pixels = icon ? window_pixels(desktop.xdisplay(), icon, width, height) : std::vector<Rgb>{};
        const auto panel_pixels = panel_window ? window_pixels(desktop.xdisplay(), panel_window,
                                                               panel_width, panel_height)
                                               : std::vector<Rgb>{};
        gdk_x11_display_error_trap_pop_ignored(desktop.display());
        if (pixels.empty() || panel_pixels.empty()) return false;
        // The panel colour is the panel window's first pixel; the glyph is the icon pixel farthest
        // from it, and pixels more than 64 away count toward the glyph's size.
        panel = panel_pixels.front();
        glyph = panel;
        glyph_pixels = 0;
        for (const auto& pixel : pixels) {
          if (distance(pixel, panel) > 64) ++glyph_pixels;
          if (distance(pixel, panel) > distance(glyph, panel)) glyph = pixel;
        }
        // For example a panel of #202020 (≈0.125) under a glyph of #eeeeee (≈0.93) passes: the
        // difference is about 0.81, and the glyph is 0 away from the published colour.
        return glyph_pixels >= 20 && luminance(panel) < 0.2 &&
               luminance(glyph) - luminance(panel) > 0.5 &&
               (!c.published || distance(glyph, *c.published) <= 24);
      });
      // On timeout the last captured pixels are saved and the same conditions are checked again
      // one by one, so the failure names the one that did not hold.
      if (!drawn) {
        ADD_FAILURE() << "the icon never showed the expected glyph; the last look, saved as "
                      << save_ppm(pixels, width, height, "tray-glyph-" + std::to_string(&c - cases))
                      << ", is checked below";
      }
      EXPECT_GE(glyph_pixels, 20) << "the glyph does not stand out";
      EXPECT_LT(luminance(panel), 0.2) << "the panel is not dark";
      EXPECT_GT(luminance(glyph) - luminance(panel), 0.5)
          << "glyph " << glyph[0] << "," << glyph[1] << "," << glyph[2];
      if (c.published) {
        EXPECT_LE(distance(glyph, *c.published), 24);
      }
    }
  }
}

// Nothing on the desktop takes the icon: the program says so once, on the error output.
TEST_F(TrayPanelTest, NoTrayAndNoIndicatorHostIsReportedOnce) {
  PrivateDesktop desktop(false);
  ASSERT_NE(desktop.display(), nullptr) << "no private display";
  char path[] = "/tmp/tarrymark-stderr-XXXXXX";
  // mkstemp creates and opens the file and fills in the template in place, so the array must be
  // writable.
  const int file = mkstemp(path);
  ASSERT_GE(file, 0);
  // Flushing before the switch keeps earlier buffered error output out of the capture; the flush
  // after the tray is gone makes the captured text complete.
  std::fflush(stderr);
  const int saved = dup(2);
  // From here on anything written to descriptor 2, by this process or libraries in it, lands in
  // the file; the saved copy restores it later.
  dup2(file, 2);
  // Reads the whole file again on each call, so each wait turn sees what has been written so far.
  auto written = [&] {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };
  const std::string warning = gtk::unreachable_tray_text("Tarrymark") + "\n";
  bool reported = false;
  {
    gtk::TrayLayer tray("com.tarrymark.app", "Tarrymark", [](MenuEventHandler, std::string) {});
    ASSERT_TRUE(tray.create(template_icon(app_->handle())).ok());
    // The tray exists only while waiting; it is destroyed before the count below, so a second
    // report while the tray lives would also be caught.
    reported = pump_until([&] { return written().find(warning) != std::string::npos; });
  }
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  close(file);
  const std::string text = written();
  unlink(path);
  ASSERT_TRUE(reported) << "error output:\n" << text;
  // The first and last occurrence coincide only when the warning appears exactly once.
  EXPECT_EQ(text.find(warning), text.rfind(warning)) << "reported more than once:\n" << text;
  // Pins part of the wording, so an empty warning text could not pass by matching a bare newline.
  EXPECT_NE(warning.find("cannot be reached"), std::string::npos);
}

}  // namespace
}  // namespace tarrymark
