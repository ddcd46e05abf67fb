/*
 * Succeeds at once, because the system frameworks need nothing started.
 */
#include "macos/platform_start.h"

namespace tarrymark {

Result<void> start_platform_services() {
  return {};
}

}  // namespace tarrymark
