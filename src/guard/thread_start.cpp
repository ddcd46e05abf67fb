#include "guard/thread_start.h"

#include <cstdio>

namespace tarrymark {

// Reports a failed thread start on standard error; %.*s prints the view by its length.
void report_spawn_failure() {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(spawn_failure_text.size()),
               spawn_failure_text.data());
}

}  // namespace tarrymark
