/*
 * Puts up GTK's save chooser or a one-button message box and returns at once; the answer comes
 * later, through the dialog's "response" signal on the main loop. Both functions move `done` to
 * the heap, because a captureless signal handler can reach it only through the raw data pointer.
 * The handler takes that pointer back into a unique_ptr, lets go of the dialog, and calls `done`
 * last.
 */
#include "shell/native_dialogs.h"

#include <filesystem>
#include <memory>

namespace qo::shell {

void show_save_dialog(GtkWindow* parent, const SaveDialogOptions& options,
                      std::function<void(std::optional<std::string>)> done) {
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(options.title ? options.title->c_str() : nullptr, parent,
                                  GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  // With "/home/a/report.pdf" the chooser opens in /home/a and suggests "report.pdf". If that
  // folder does not exist, or the path is a bare "report.pdf", only the name is suggested.
  if (options.defaultPath && !options.defaultPath->empty()) {
    const std::filesystem::path path(*options.defaultPath);
    if (path.has_parent_path() && std::filesystem::is_directory(path.parent_path())) {
      gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
    }
    gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
  }
  for (const DialogFilter& f : options.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const std::string& extension : f.extensions) {
      // Extensions come without their dot: "pdf" becomes the pattern "*.pdf".
      gtk_file_filter_add_pattern(filter, ("*." + extension).c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
  auto* callback = new std::function<void(std::optional<std::string>)>(std::move(done));
  g_signal_connect(dialog, "response",
                   G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
                     std::unique_ptr<std::function<void(std::optional<std::string>)>> cb(
                         static_cast<std::function<void(std::optional<std::string>)>*>(data));
                     std::optional<std::string> chosen;
                     // Cancelling or closing leaves `chosen` empty, and so does a choice that has
                     // no local file name, for which GTK returns null.
                     if (response == GTK_RESPONSE_ACCEPT) {
                       if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))) {
                         chosen = name;
                         g_free(name);
                       }
                     }
                     // Drops the reference held since the chooser was created; it had to last
                     // until the file name was read.
                     g_object_unref(d);
                     (*cb)(std::move(chosen));
                   }),
                   callback);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void show_message_dialog(GtkWindow* parent, const std::string& default_title,
                         const MessageDialogOptions& options, std::function<void()> done) {
  // Any kind other than "error" or "warning" is shown as information.
  const GtkMessageType type = options.kind == "error"     ? GTK_MESSAGE_ERROR
                              : options.kind == "warning" ? GTK_MESSAGE_WARNING
                                                          : GTK_MESSAGE_INFO;
  // The message goes in as an argument to "%s", so a percent sign in it is printed rather than
  // read as a format.
  GtkWidget* dialog = gtk_message_dialog_new(
      parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
      GTK_BUTTONS_NONE, "%s", options.message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog),
                       options.title ? options.title->c_str() : default_title.c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), options.ok_label ? options.ok_label->c_str() : "_OK",
                        GTK_RESPONSE_OK);
  auto* callback = new std::function<void()>(std::move(done));
  g_signal_connect(
      dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint, gpointer data) {
        // The response code is ignored: pressing the button and closing the dialog both count as
        // done.
        std::unique_ptr<std::function<void()>> cb(static_cast<std::function<void()>*>(data));
        gtk_widget_destroy(GTK_WIDGET(d));
        (*cb)();
      }),
      callback);
  gtk_widget_show(dialog);
}

}  // namespace qo::shell
