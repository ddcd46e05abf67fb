#pragma once

// The process environment that the shell needs before GTK and WebKit start. Main thread only,
// first thing in main, before the program starts a thread of its own: setting a variable while
// another thread reads the environment is undefined.

namespace tarrymark::gtk {

// Sets each variable the shell relies on, unless the user has set it already.
void prepare_process_environment();

}  // namespace tarrymark::gtk
