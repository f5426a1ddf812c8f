#pragma once

// The page's read-only queries of the window and its web view, and the maximise toggle.

#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <string_view>

#include "shell/bridge.h"

namespace qo::shell {

// What a query of the window reads: the window, its web view and the display, in the window's
// scale; `args` are the page's arguments.
struct WindowQuery {
  GtkWidget* widget;
  GtkWindow* window;
  GdkWindow* gdk;  // null before the window is realised
  GtkWidget* view;
  GdkDisplay* display;
  int scale;
  GdkWindowState state;
  const std::string& label;
  const Json& args;

  bool has(GdkWindowState flag) const { return (state & flag) != 0; }
  Json bool_of(gboolean value) const { return static_cast<bool>(value); }
};

// The answer to the query of that operation name ("plugin:window|title", ...), sizes and positions
// in physical pixels; nothing when this shell has no counterpart.
std::optional<Json> answer_window_query(std::string_view name, const WindowQuery& query);

}  // namespace qo::shell
