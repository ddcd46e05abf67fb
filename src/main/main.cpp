#include "macos/platform_start.h"
#include "main/app_main.h"

#include <cstdio>

int main() {
  if (auto started = tarrymark::start_platform_services(); !started) {
    std::fprintf(stderr, "%s\n", started.error().message.c_str());
    return 1;
  }
  tarrymark::app_main();
}
