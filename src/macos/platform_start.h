#pragma once

// Services of the system that the program's entry starts before anything else. On macOS there
// are none; the simulated layer serves its event socket and follows its permission file.

#include "common/result.h"

namespace tarrymark {

Result<void> start_platform_services();

}  // namespace tarrymark
