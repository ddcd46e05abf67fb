// Waits for a top-level window with an exact title to be mapped and prints the moment, read from
// CLOCK_MONOTONIC, in microseconds: "mapped <us>". Prints "watching" once it listens, so that a
// driver can start the program after it. Part of bench/program_footprint.py.
//   map_watch TITLE

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>

namespace {

long long monotonic_us() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// The window's title as GTK sets it: _NET_WM_NAME in UTF-8, else WM_NAME.
std::optional<std::string> title_of(Display* display, Window window) {
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  for (const auto& [property, type] :
       {std::pair{XInternAtom(display, "_NET_WM_NAME", False), utf8},
        std::pair{static_cast<Atom>(XA_WM_NAME), static_cast<Atom>(AnyPropertyType)}}) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, 1024, False, type, &actual, &format,
                           &count, &after, &data) == Success &&
        data != nullptr) {
      std::string title(reinterpret_cast<char*>(data), count);
      XFree(data);
      if (actual != None) return title;
    }
  }
  return std::nullopt;
}

// A window that goes away between two requests makes Xlib report an error; it is skipped.
int ignore_error(Display*, XErrorEvent*) {
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: map_watch TITLE\n");
    return 2;
  }
  const std::string wanted = argv[1];
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "map_watch: cannot open the display\n");
    return 1;
  }
  XSetErrorHandler(ignore_error);
  const Window root = DefaultRootWindow(display);
  // New top-level windows are announced on the root; their own maps on themselves, which is
  // where they still arrive after the window manager has reparented them into a frame.
  XSelectInput(display, root, SubstructureNotifyMask);
  XSync(display, False);
  std::printf("watching\n");
  std::fflush(stdout);

  while (true) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == CreateNotify && event.xcreatewindow.parent == root &&
        !event.xcreatewindow.override_redirect) {
      const Window window = event.xcreatewindow.window;
      XSelectInput(display, window, StructureNotifyMask);
      // It may have been mapped before the selection took effect.
      XWindowAttributes attributes{};
      if (XGetWindowAttributes(display, window, &attributes) &&
          attributes.map_state != IsUnmapped && title_of(display, window) == wanted) {
        std::printf("mapped %lld\n", monotonic_us());
        return 0;
      }
    } else if (event.type == MapNotify && event.xmap.event == event.xmap.window &&
               title_of(display, event.xmap.window) == wanted) {
      std::printf("mapped %lld\n", monotonic_us());
      return 0;
    }
  }
}
