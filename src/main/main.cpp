#include "macos/platform_start.h"
#include "main/app_main.h"
#include "shell/gtk/process_environment.h"

#include <cstdio>

int main() {
  // Before the program starts a thread of its own: the platform services' threads read the
  // environment, and setting it while another thread reads it is undefined.
  tarrymark::gtk::prepare_process_environment();
  if (auto started = tarrymark::start_platform_services(); !started) {
    std::fprintf(stderr, "%s\n", started.error().message.c_str());
    return 1;
  }
  tarrymark::app_main();
}
