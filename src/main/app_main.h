#pragma once

namespace tarrymark {

// Builds the application on the desktop shell and runs its event loop; never returns.
[[noreturn]] void app_main();

}  // namespace tarrymark
