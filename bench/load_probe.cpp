// Preloaded into the real program by bench/program_footprint.py, which cannot otherwise see a
// hidden window's page finish loading: every web view that the program points at a page gets a
// listener, and each finished load is written to the error output as
// "load_probe: finished <uri> <us>", the moment read from CLOCK_MONOTONIC in microseconds.
// The program itself is unchanged; the probe only listens.

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dlfcn.h>
#include <webkit2/webkit2.h>

namespace {

long long monotonic_us() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  const gchar* uri = webkit_web_view_get_uri(view);
  std::fprintf(stderr, "load_probe: finished %s %lld\n", uri ? uri : "?", monotonic_us());
  std::fflush(stderr);
}

using LoadUri = void (*)(WebKitWebView*, const gchar*);

// The WebKit helper processes are not probed: they would only carry the probe's pages in their
// memory, which the measurement counts.
[[gnu::constructor]] void keep_out_of_children() {
  unsetenv("LD_PRELOAD");
}

}  // namespace

extern "C" void webkit_web_view_load_uri(WebKitWebView* view, const gchar* uri) {
  static const auto real = reinterpret_cast<LoadUri>(dlsym(RTLD_NEXT, "webkit_web_view_load_uri"));
  if (real == nullptr) {
    std::fprintf(stderr, "load_probe: webkit_web_view_load_uri not found\n");
    return;
  }
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  real(view, uri);
}
