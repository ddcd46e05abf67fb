#pragma once

#include "shell/command_call.h"
#include "shell/gtk/dialog_options.h"

#include <gtk/gtk.h>

namespace tarrymark::gtk {

// The dialog facility over GTK's native dialogs. Each call returns at once; the responder gets
// the answer on the main thread when the user closes the dialog.

// A path as a JSON string (a list of them with `multiple`), or null when cancelled.
void run_open_dialog(GtkWindow* parent, const FileDialogOptions& options, Responder responder);
// A path as a JSON string, or null when cancelled.
void run_save_dialog(GtkWindow* parent, const FileDialogOptions& options, Responder responder);
// true for OK or Yes, false otherwise.
void run_message_dialog(GtkWindow* parent, const MessageOptions& options, Responder responder);

}  // namespace tarrymark::gtk
