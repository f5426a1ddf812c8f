/*
 * Passes the text to GTK with its explicit byte length, and answers an error when there is no
 * clipboard.
 */
#include "shell/clipboard.h"

#include <gtk/gtk.h>

namespace qo::shell {

Result<void> copy_to_clipboard(const std::string& text) {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  if (clipboard == nullptr) return AppError::other("no clipboard");
  gtk_clipboard_set_text(clipboard, text.c_str(), static_cast<gint>(text.size()));
  return {};
}

}  // namespace qo::shell
