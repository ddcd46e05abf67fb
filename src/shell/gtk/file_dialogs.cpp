/*
 * Shows the open, save and message dialogs for page commands and answers each through its
 * Responder once the user responds. Each dialog carries a heap PendingDialog or PendingBundle as
 * its response-signal data, and the handler resolves the responder before freeing that data and
 * the dialog. An open dialog whose filters name only bundle extensions uses a plain chooser that
 * checks the chosen folder and stays open on a wrong one. The other file dialogs use the native
 * chooser. Cancelling answers null for file dialogs and false for message dialogs.
 */
#include "shell/gtk/file_dialogs.h"

#include "macos/system_paths.h"

#include <filesystem>
#include <nlohmann/json.hpp>

namespace tarrymark::gtk {

namespace {

struct PendingDialog {
  Responder responder;
  // Decides whether the answer is a list of paths or a single path or null.
  bool multiple = false;
};

void add_filters(GtkFileChooser* chooser, const FileDialogOptions& options) {
  for (const auto& filter : options.filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const auto& extension : filter.extensions) {
      // Each extension becomes a glob; png gives *.png.
      gtk_file_filter_add_pattern(gtk_filter, ("*." + extension).c_str());
    }
    gtk_file_chooser_add_filter(chooser, gtk_filter);
  }
}

void start_in(GtkFileChooser* chooser, const FileDialogOptions& options, bool saving) {
  if (!options.default_path) return;
  namespace fs = std::filesystem;
  // The pages name the places of the system they were written for, such as "/Applications".
  const fs::path path = system_path(*options.default_path);
  std::error_code error;
  // An existing folder opens the chooser there. When saving, any other path supplies the starting
  // folder (if that folder exists) and the proposed file name. When opening, an existing file is
  // preselected and anything else is ignored.
  if (fs::is_directory(path, error)) {
    gtk_file_chooser_set_current_folder(chooser, path.c_str());
  } else if (saving) {
    if (fs::is_directory(path.parent_path(), error)) {
      gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
    }
    gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
  } else if (fs::exists(path, error)) {
    gtk_file_chooser_set_filename(chooser, path.c_str());
  }
}

nlohmann::json chosen_paths(GtkFileChooser* chooser, bool multiple) {
  if (!multiple) {
    gchar* file = gtk_file_chooser_get_filename(chooser);
    // No chosen file gives JSON null rather than an empty string.
    if (!file) return nullptr;
    nlohmann::json path = file;
    g_free(file);
    return path;
  }
  nlohmann::json paths = nlohmann::json::array();
  GSList* files = gtk_file_chooser_get_filenames(chooser);
  for (GSList* file = files; file; file = file->next) {
    paths.push_back(static_cast<const char*>(file->data));
  }
  // The list owns both its nodes and the strings, so both are freed.
  g_slist_free_full(files, g_free);
  return paths;
}

void on_file_response(GtkNativeDialog* dialog, int response, gpointer data) {
  auto* pending = static_cast<PendingDialog*>(data);
  // Any response other than accept, including closing the dialog, answers null.
  const nlohmann::json answer = response == GTK_RESPONSE_ACCEPT
                                    ? chosen_paths(GTK_FILE_CHOOSER(dialog), pending->multiple)
                                    : nlohmann::json(nullptr);
  pending->responder.resolve_json(
      answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  delete pending;
  // Drops the reference returned by gtk_file_chooser_native_new, only after the answer is sent.
  g_object_unref(dialog);
}

void run_file_dialog(GtkWindow* parent, const FileDialogOptions& options, Responder responder,
                     GtkFileChooserAction action, const char* default_title) {
  const std::string title = options.title.value_or(default_title);
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      title.c_str(), parent && gtk_widget_get_visible(GTK_WIDGET(parent)) ? parent : nullptr,
      action, nullptr, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  // A save dialog picks one path, so multiple is forced off and the answer is a single path or
  // null.
  const bool multiple = options.multiple && action != GTK_FILE_CHOOSER_ACTION_SAVE;
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  }
  add_filters(chooser, options);
  start_in(chooser, options, action == GTK_FILE_CHOOSER_ACTION_SAVE);
  g_signal_connect(dialog, "response", G_CALLBACK(on_file_response),
                   (new PendingDialog{std::move(responder), multiple}));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

struct PendingBundle {
  Responder responder;
  FileDialogOptions options;
};

// Says in the chooser itself why the folder cannot be the answer; the chooser stays open.
void explain_refusal(GtkDialog* chooser, const FileDialogOptions& options) {
  std::string wanted;
  for (const auto& filter : options.filters) {
    for (const auto& extension : filter.extensions) {
      // Joins every extension into one phrase; app and framework give ".app or .framework".
      wanted += (wanted.empty() ? "." : " or .") + extension;
    }
  }
  GtkWidget* message = gtk_message_dialog_new(
      GTK_WINDOW(chooser),
      static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "That folder is not an application.");
  gtk_message_dialog_format_secondary_text(
      GTK_MESSAGE_DIALOG(message), "Choose a folder whose name ends in %s.", wanted.c_str());
  // The message closes itself on any response, and being modal it keeps the chooser unusable while
  // it shows.
  g_signal_connect(message, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(message);
}

void on_bundle_response(GtkDialog* dialog, int response, gpointer data) {
  auto* pending = static_cast<PendingBundle*>(data);
  nlohmann::json answer = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    answer = chosen_paths(GTK_FILE_CHOOSER(dialog), false);
    // An accept with no path gives null, which is refused like a folder of the wrong kind.
    if (!answer.is_string() || !is_wanted_bundle(answer.get<std::string>(), pending->options)) {
      // Returns without resolving or freeing, so pending and the chooser stay alive for the next
      // response.
      return explain_refusal(dialog, pending->options);
    }
  }
  pending->responder.resolve_json(
      answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  delete pending;
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// A bundle is a folder here. Every folder can be entered, since a filter on the bundle's
// extension would grey out every other folder, and Open answers the selected folder, or the
// one shown when none is selected; it is taken only when it is a bundle of the kind asked for.
void run_bundle_dialog(GtkWindow* parent, const FileDialogOptions& options, Responder responder) {
  const std::string title = options.title.value_or("Open");
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      title.c_str(), parent && gtk_widget_get_visible(GTK_WIDGET(parent)) ? parent : nullptr,
      GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancel", GTK_RESPONSE_CANCEL, "_Open",
      GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  start_in(GTK_FILE_CHOOSER(dialog), options, false);
  g_signal_connect(dialog, "response", G_CALLBACK(on_bundle_response),
                   (new PendingBundle{std::move(responder), options}));
  gtk_widget_show(dialog);
}

void on_message_response(GtkDialog* dialog, int response, gpointer data) {
  auto* pending = static_cast<PendingDialog*>(data);
  // OK and Yes count as acceptance; Cancel, No and closing the dialog answer false.
  const bool accepted = response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES;
  pending->responder.resolve_json(accepted ? "true" : "false");
  delete pending;
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

}  // namespace

void run_open_dialog(GtkWindow* parent, const FileDialogOptions& options, Responder responder) {
  // A directory request always uses the plain folder chooser, even when its filters name only
  // bundles.
  if (!options.directory && picks_bundle_folders(options)) {
    return run_bundle_dialog(parent, options, std::move(responder));
  }
  run_file_dialog(
      parent, options, std::move(responder),
      options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
      "Open");
}

void run_save_dialog(GtkWindow* parent, const FileDialogOptions& options, Responder responder) {
  run_file_dialog(parent, options, std::move(responder), GTK_FILE_CHOOSER_ACTION_SAVE, "Save");
}

void run_message_dialog(GtkWindow* parent, const MessageOptions& options, Responder responder) {
  // error and warning map to their GTK types; every other kind shows as info.
  const GtkMessageType type = options.kind == MessageKind::error     ? GTK_MESSAGE_ERROR
                              : options.kind == MessageKind::warning ? GTK_MESSAGE_WARNING
                                                                     : GTK_MESSAGE_INFO;
  const GtkButtonsType buttons = options.buttons == MessageButtons::ok_cancel
                                     ? GTK_BUTTONS_OK_CANCEL
                                 : options.buttons == MessageButtons::yes_no ? GTK_BUTTONS_YES_NO
                                                                             : GTK_BUTTONS_OK;
  GtkWindow* visible_parent =
      parent && gtk_widget_get_visible(GTK_WIDGET(parent)) ? parent : nullptr;
  // The message goes in as an argument of "%s", never as the format itself.
  GtkWidget* dialog = gtk_message_dialog_new(visible_parent, GTK_DIALOG_DESTROY_WITH_PARENT, type,
                                             buttons, "%s", options.message.c_str());
  if (options.title) gtk_window_set_title(GTK_WINDOW(dialog), options.title->c_str());
  g_signal_connect(dialog, "response", G_CALLBACK(on_message_response),
                   (new PendingDialog{std::move(responder), false}));
  gtk_widget_show(dialog);
}

}  // namespace tarrymark::gtk
