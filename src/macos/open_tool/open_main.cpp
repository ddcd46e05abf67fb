#include "macos/open_tool/accessibility_pane.h"

#include <cstdio>
#include <string_view>

// Stands in for `open` where macOS is not available: of all System Settings addresses it knows
// only the Accessibility privacy pane.
int main(int argc, char** argv) {
  constexpr std::string_view accessibility_address =
      "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility";
  if (argc != 2) {
    std::fprintf(stderr, "usage: tarrymark-open ADDRESS\n");
    return 1;
  }
  if (argv[1] != accessibility_address) {
    std::fprintf(stderr, "tarrymark-open: nothing opens %s here\n", argv[1]);
    return 1;
  }
  return tarrymark::sim::run_accessibility_pane();
}
