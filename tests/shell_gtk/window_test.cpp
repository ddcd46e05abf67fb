/*
 * Checks the GTK shell's two windows, "main" and "overlay", on a running X display. The tests
 * cover creation while hidden with their pages loaded, titles and window-manager properties read
 * back through Xlib, a fixed size against a tall page, an empty input shape for click-through,
 * close handling, and operations posted from another thread. Each test gets a fresh App from
 * SetUp, whose window-event hook records close requests and keeps "main" alive by cancelling its
 * close and hiding it. Most checks wait with pump_until because WebKit and the window manager
 * answer asynchronously.
 */
#include "gtk_test_support.h"
#include "shell/gtk/app_builder.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <array>
#include <cstdlib>
#include <gdk/gdkx.h>
#include <gtest/gtest.h>
#include <optional>

namespace tarrymark {
namespace {

using gtk::App;
using gtk::AppBuilder;
using testing::pump_until;
using testing::run_js;

class WindowTest : public testing::GtkTest {
 protected:
  void SetUp() override {
    GtkTest::SetUp();
    auto built = AppBuilder()
                     .on_window_event([this](const WindowRef& window, const WindowEvent& event) {
                       // Only close requests are handled; every other event kind is left alone.
                       if (event.kind() != WindowEventKind::close_requested) return;
                       closes_.push_back(window.label());
                       // Only "main" survives a close: the close is cancelled and the window
                       // hidden so it can be shown again, while "overlay" closes for real, as
                       // CloseRequestOnMainHidesItAndOverlayCloses expects.
                       if (window.label() == "main") {
                         event.prevent_close();
                         ignore_result(window.hide());
                       }
                     })
                     .build(testing::test_context());
    // A failed assertion here returns from SetUp with app_ still empty, which is why TearDown
    // checks it.
    ASSERT_TRUE(built.ok()) << built.error().message;
    // The optional lets the App be built after the base SetUp has run, and stay empty if building
    // fails.
    app_.emplace(std::move(built).value());
  }
  void TearDown() override {
    if (app_) app_->backend().cleanup();
  }

  // The backend's own GtkWindow for a label, used to read GTK and X state directly.
  GtkWindow* window(const char* label) { return app_->backend().gtk_window(label); }
  // Mapped rather than visible: tests wait on this to know that a show or hide has taken effect.
  bool mapped(const char* label) { return gtk_widget_get_mapped(GTK_WIDGET(window(label))); }

  std::optional<App> app_;
  // Labels of windows whose close was requested, in the order the hook saw them.
  std::vector<std::string> closes_;
};

TEST_F(WindowTest, BothWindowsAreCreatedHiddenAndLoadTheirPages) {
  auto& backend = app_->backend();
  // Both pages must have loaded before their URIs are compared below.
  ASSERT_TRUE(
      pump_until([&] { return backend.page_loaded("main") && backend.page_loaded("overlay"); }));
  for (const char* label : {"main", "overlay"}) {
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(window(label)))) << label;
    EXPECT_TRUE(app_->handle().window(label).has_value());
  }
  EXPECT_STREQ(webkit_web_view_get_uri(backend.web_view("main")),
               "tarrymark://localhost/index.html");
  EXPECT_STREQ(webkit_web_view_get_uri(backend.web_view("overlay")),
               "tarrymark://localhost/overlay.html");
  // Lookup is by the exact label, so a prefix of "main" finds nothing.
  EXPECT_FALSE(app_->handle().window("mai").has_value());
}

// Expected settings for one window; keep_above also means the window is expected on every desktop.
struct Attributes {
  const char* label;
  const char* title;
  int width, height;
  bool resizable, decorated, keep_above, skip_taskbar, focus_on_map;
};

// Reads the window's _NET_WM_STATE atom list, up to 64 items, and says whether the named state is
// in it; a missing property leaves data null and gives false.
bool has_net_wm_state(GtkWindow* window, const char* state) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  Display* display = GDK_WINDOW_XDISPLAY(gdk);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  XGetWindowProperty(display, GDK_WINDOW_XID(gdk), XInternAtom(display, "_NET_WM_STATE", False), 0,
                     64, False, XA_ATOM, &type, &format, &count, &after, &data);
  const Atom wanted = XInternAtom(display, state, False);
  bool found = false;
  for (unsigned long i = 0; data && i < count; ++i) {
    // Format-32 items arrive as Atom-sized values, so the buffer is read as an Atom array.
    found = found || reinterpret_cast<Atom*>(data)[i] == wanted;
  }
  if (data) XFree(data);
  return found;
}

// On every desktop: the desktop number 0xFFFFFFFF, which window managers keep, unlike the
// sticky state that some of them drop from the state list.
bool on_all_desktops(GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  Display* display = GDK_WINDOW_XDISPLAY(gdk);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  // Asks for a single CARDINAL item, the window's desktop number.
  XGetWindowProperty(display, GDK_WINDOW_XID(gdk), XInternAtom(display, "_NET_WM_DESKTOP", False),
                     0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data);
  // Xlib hands 32-bit items over in longs, sign-extended.
  const bool all = data && count == 1 &&
                   static_cast<std::uint32_t>(reinterpret_cast<long*>(data)[0]) == 0xFFFFFFFFu;
  if (data) XFree(data);
  return all;
}

// The window functions the window manager is told about (the Motif hints), or -1.
long wm_functions(GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  Display* display = GDK_WINDOW_XDISPLAY(gdk);
  const Atom hints = XInternAtom(display, "_MOTIF_WM_HINTS", False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  // The Motif hints are five longs: flags, functions, decorations, input mode and status, so
  // functions is at index 1.
  XGetWindowProperty(display, GDK_WINDOW_XID(gdk), hints, 0, 5, False, hints, &type, &format,
                     &count, &after, &data);
  // A missing property, or one shorter than two items, gives -1, which never equals an expected
  // function mask.
  const long functions = data && count >= 2 ? reinterpret_cast<long*>(data)[1] : -1;
  if (data) XFree(data);
  return functions;
}

TEST_F(WindowTest, WindowsHaveTheirDefinedAttributesOnScreen) {
  // Neither window is resizable; the overlay is undecorated, kept above, off the taskbar, and does
  // not take focus when mapped.
  for (const auto& expected :
       {Attributes{"main", "Tarrymark", 440, 640, false, true, false, false, true},
        Attributes{"overlay", "", 300, 130, false, false, true, true, false}}) {
    GtkWindow* w = window(expected.label);
    EXPECT_STREQ(gtk_window_get_title(w), expected.title);
    EXPECT_EQ(gtk_window_get_resizable(w), expected.resizable);
    EXPECT_EQ(gtk_window_get_decorated(w), expected.decorated);
    EXPECT_EQ(gtk_window_get_skip_taskbar_hint(w), expected.skip_taskbar);
    EXPECT_EQ(gtk_window_get_focus_on_map(w), expected.focus_on_map);
    // Both windows accept focus, even the overlay that does not take it on map.
    EXPECT_TRUE(gtk_window_get_accept_focus(w));

    // The window is shown through the app handle and must be mapped before its X properties can be
    // read.
    ASSERT_TRUE(app_->handle().window(expected.label)->show().ok());
    ASSERT_TRUE(pump_until([&] { return mapped(expected.label); }));
    // The window manager answers the hints asynchronously. The window functions: move,
    // minimise and close; neither resize (2) nor maximise (16).
    constexpr long functions = 4 | 8 | 32;
    // 4 | 8 | 32 is 44, and both windows expect exactly that. The wait passes only once every
    // check holds together.
    EXPECT_TRUE(pump_until([&] {
      int width = 0, height = 0;
      gtk_window_get_size(w, &width, &height);
      return width == expected.width && height == expected.height &&
             has_net_wm_state(w, "_NET_WM_STATE_ABOVE") == expected.keep_above &&
             on_all_desktops(w) == expected.keep_above &&
             has_net_wm_state(w, "_NET_WM_STATE_SKIP_TASKBAR") == expected.skip_taskbar &&
             wm_functions(w) == functions;
    })) << expected.label;
    // What the wait saw last, when it did not see everything.
    int width = 0, height = 0;
    gtk_window_get_size(w, &width, &height);
    EXPECT_EQ(width, expected.width) << expected.label;
    EXPECT_EQ(height, expected.height) << expected.label;
    EXPECT_EQ(has_net_wm_state(w, "_NET_WM_STATE_ABOVE"), expected.keep_above) << expected.label;
    EXPECT_EQ(on_all_desktops(w), expected.keep_above) << expected.label;
    EXPECT_EQ(has_net_wm_state(w, "_NET_WM_STATE_SKIP_TASKBAR"), expected.skip_taskbar)
        << expected.label;
    EXPECT_EQ(wm_functions(w), functions) << expected.label;
    // Hides the window again so that the next one is checked with it off screen.
    ASSERT_TRUE(app_->handle().window(expected.label)->hide().ok());
    EXPECT_TRUE(pump_until([&] { return !mapped(expected.label); }));
  }
}

// The size hints that the window manager reads: min and max width and height.
std::array<long, 4> size_hints(GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  XSizeHints hints{};
  long supplied = 0;
  // XGetWMNormalHints returns zero when the window has no normal hints; the all -1 result then
  // never equals a real size.
  if (!XGetWMNormalHints(GDK_WINDOW_XDISPLAY(gdk), GDK_WINDOW_XID(gdk), &hints, &supplied)) {
    return {-1, -1, -1, -1};
  }
  // For a fixed-size window, min and max both equal the size, e.g. 440, 640, 440, 640.
  return {hints.min_width, hints.min_height, hints.max_width, hints.max_height};
}

// A page taller than the window, laid out while the window is hidden, must not stretch it.
TEST_F(WindowTest, TallPageKeepsTheFixedSizeAtEveryShow) {
  auto& backend = app_->backend();
  ASSERT_TRUE(pump_until([&] { return backend.page_loaded("main"); }));
  WebKitWebView* view = backend.web_view("main");
  ASSERT_TRUE(testing::wait_for_probe(view));
  // Reading the height lays the page out at once, even in a hidden view that is not drawn.
  auto height =
      run_js(view, "document.body.style.height = '3000px'; return document.body.offsetHeight;");
  ASSERT_TRUE(height.ok()) << height.error().message;
  // The body must measure exactly 3000, so that the view's natural height below can be compared
  // against it.
  ASSERT_EQ(height.value(), 3000);
  // The view then reports the page's height as its natural height.
  ASSERT_TRUE(pump_until([&] {
    int minimum = 0, natural = 0;
    gtk_widget_get_preferred_height(GTK_WIDGET(view), &minimum, &natural);
    // A natural height of at least 3000 shows the view is asking for far more than the window's
    // 640.
    return natural >= 3000;
  }));
  GtkWindow* w = window("main");
  // Two rounds: the size must hold on the first show and again on a show that follows a hide.
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(app_->handle().window("main")->show().ok());
    ASSERT_TRUE(pump_until([&] { return mapped("main"); }));
    // Minimum and maximum both 440x640, so the window manager cannot let the window grow.
    const std::array<long, 4> fixed{440, 640, 440, 640};
    int width = 0, height = 0;
    GtkAllocation allocation{};
    // The view's allocation is checked too, so the page is clipped to the window instead of the
    // window stretching to fit the page.
    EXPECT_TRUE(pump_until([&] {
      gtk_window_get_size(w, &width, &height);
      gtk_widget_get_allocation(GTK_WIDGET(view), &allocation);
      return width == 440 && height == 640 && size_hints(w) == fixed && allocation.width == 440 &&
             allocation.height == 640;
    })) << "round "
        << round << ": window " << width << "x" << height << ", view " << allocation.width << "x"
        << allocation.height;
    EXPECT_EQ(size_hints(w), fixed) << "round " << round;
    ASSERT_TRUE(app_->handle().window("main")->hide().ok());
    ASSERT_TRUE(pump_until([&] { return !mapped("main"); }));
  }
}

TEST_F(WindowTest, ClickThroughEmptiesTheInputShape) {
  auto overlay = *app_->handle().window("overlay");
  // Click-through is switched on before the window is shown, so it must already apply when the
  // window maps.
  ASSERT_TRUE(overlay.set_ignore_mouse_events(true).ok());
  ASSERT_TRUE(overlay.show().ok());
  ASSERT_TRUE(pump_until([&] { return mapped("overlay"); }));
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window("overlay")));
  int count = -1;
  EXPECT_TRUE(pump_until([&] {
    int ordering = 0;
    XRectangle* rects = XShapeGetRectangles(GDK_WINDOW_XDISPLAY(gdk), GDK_WINDOW_XID(gdk),
                                            ShapeInput, &count, &ordering);
    if (rects) XFree(rects);
    // Zero input rectangles means no point of the window takes pointer input; count keeps the last
    // value for the failure message.
    return count == 0;
  })) << count
      << " rectangles take input";
}

TEST_F(WindowTest, CloseRequestOnMainHidesItAndOverlayCloses) {
  auto main_window = *app_->handle().window("main");
  ASSERT_TRUE(main_window.show().ok());
  ASSERT_TRUE(pump_until([&] { return mapped("main"); }));
  // This sends the same delete request a window manager's close button would, which reaches the
  // window-event hook.
  gtk_window_close(window("main"));
  ASSERT_TRUE(pump_until([&] { return !closes_.empty(); }));
  EXPECT_TRUE(pump_until([&] { return !mapped("main"); }));
  // The cancelled close leaves "main" hidden but still known to the handle.
  EXPECT_TRUE(app_->handle().window("main").has_value());

  // Only a window on screen can be asked to close.
  ASSERT_TRUE(app_->handle().window("overlay")->show().ok());
  ASSERT_TRUE(pump_until([&] { return mapped("overlay"); }));
  gtk_window_close(window("overlay"));
  // Nothing cancels the overlay's close, so it is destroyed and its lookup comes back empty.
  EXPECT_TRUE(pump_until([&] { return !app_->handle().window("overlay").has_value(); }));
  EXPECT_EQ(closes_, (std::vector<std::string>{"main", "overlay"}));
  // Once closed, the overlay can no longer be shown through the backend.
  EXPECT_FALSE(app_->backend().show_window("overlay").ok());
}

TEST_F(WindowTest, OperationsFromAnotherThreadArePostedToTheMainThread) {
  auto handle = app_->handle();
  std::vector<int> order;
  // The thread is joined before any events are pumped, so none of its calls can have reached the
  // main loop yet.
  std::thread([&] {
    ASSERT_TRUE(handle.window("overlay")->center().ok());
    ASSERT_TRUE(handle.window("overlay")->show().ok());
    for (int i = 0; i < 5; ++i) {
      ASSERT_TRUE(handle.run_on_main_thread([&order, i] { order.push_back(i); }).ok());
    }
  }).join();
  // Still unmapped after the join: the show was posted, not run on the calling thread.
  EXPECT_FALSE(mapped("overlay")) << "ran on the calling thread";
  ASSERT_TRUE(pump_until([&] { return order.size() == 5 && mapped("overlay"); }));
  // Posted work runs in the order it was posted.
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  GdkRectangle area;
  gdk_monitor_get_workarea(gdk_display_get_primary_monitor(gdk_display_get_default()), &area);
  // The window manager places the window a moment after it is mapped.
  int x = 0, y = 0, width = 0, height = 0;
  EXPECT_TRUE(pump_until([&] {
    gtk_window_get_position(window("overlay"), &x, &y);
    gtk_window_get_size(window("overlay"), &width, &height);
    // Centred within 2 pixels of the primary monitor's work area. On a 1920x1080 area at 0,0, a
    // 300x130 window sits near 810,475.
    return std::abs(x + width / 2 - (area.x + area.width / 2)) <= 2 &&
           std::abs(y + height / 2 - (area.y + area.height / 2)) <= 2;
  })) << "at "
      << x << "," << y << ", " << width << "x" << height;
}

}  // namespace
}  // namespace tarrymark
