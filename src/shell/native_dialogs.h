#pragma once

// The desktop's dialogs the page asks for, modal over the window.

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>

#include "shell/bridge.h"

namespace qo::shell {

// The save dialog, asking before it overwrites; `done` gets the chosen path, or nothing when the
// user cancels.
void show_save_dialog(GtkWindow* parent, const SaveDialogOptions& options,
                      std::function<void(std::optional<std::string>)> done);

// A message with one button; titled `default_title` unless the options name a title.
void show_message_dialog(GtkWindow* parent, const std::string& default_title,
                         const MessageDialogOptions& options, std::function<void()> done);

}  // namespace qo::shell
