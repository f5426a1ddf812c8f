#include "shell/grant.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace qo::shell {
namespace {

constexpr std::string_view kMainWindow = "main";

// The granted operations by plugin: application 8, clipboard 1, dialog 2, event 4, image 5, log 1,
// menu 22, opener 2, path 8, resources 1, tray 12, web view 4, window 28 (27 queries and the
// maximise toggle). Everything else is refused: the open-file dialog, opening a path, reading or
// clearing the clipboard, and every operation that changes a window, a web view or the
// application.
constexpr auto kGranted = std::to_array<std::string_view>({
    // application: read-only facts and the listener registration
    "plugin:app|name",
    "plugin:app|version",
    "plugin:app|shell_version",
    "plugin:app|identifier",
    "plugin:app|bundle_type",
    "plugin:app|supports_multiple_windows",
    "plugin:app|register_listener",
    "plugin:app|remove_listener",
    // clipboard
    "plugin:clipboard-manager|write_text",
    // dialog
    "plugin:dialog|message",
    "plugin:dialog|save",
    // event
    "plugin:event|listen",
    "plugin:event|unlisten",
    "plugin:event|emit",
    "plugin:event|emit_to",
    // image
    "plugin:image|new",
    "plugin:image|from_bytes",
    "plugin:image|from_path",
    "plugin:image|rgba",
    "plugin:image|size",
    // log
    "plugin:log|log",
    // menu
    "plugin:menu|new",
    "plugin:menu|append",
    "plugin:menu|prepend",
    "plugin:menu|insert",
    "plugin:menu|remove",
    "plugin:menu|remove_at",
    "plugin:menu|items",
    "plugin:menu|get",
    "plugin:menu|popup",
    "plugin:menu|create_default",
    "plugin:menu|set_as_app_menu",
    "plugin:menu|set_as_window_menu",
    "plugin:menu|set_as_help_menu",
    "plugin:menu|set_as_windows_menu",
    "plugin:menu|text",
    "plugin:menu|set_text",
    "plugin:menu|is_enabled",
    "plugin:menu|set_enabled",
    "plugin:menu|set_accelerator",
    "plugin:menu|is_checked",
    "plugin:menu|set_checked",
    "plugin:menu|set_icon",
    // opener
    "plugin:opener|open_url",
    "plugin:opener|reveal_item_in_dir",
    // path
    "plugin:path|basename",
    "plugin:path|dirname",
    "plugin:path|extname",
    "plugin:path|is_absolute",
    "plugin:path|join",
    "plugin:path|normalize",
    "plugin:path|resolve",
    "plugin:path|resolve_directory",
    // resources
    "plugin:resources|close",
    // tray
    "plugin:tray|new",
    "plugin:tray|get_by_id",
    "plugin:tray|remove_by_id",
    "plugin:tray|set_icon",
    "plugin:tray|set_menu",
    "plugin:tray|set_tooltip",
    "plugin:tray|set_title",
    "plugin:tray|set_visible",
    "plugin:tray|set_temp_dir_path",
    "plugin:tray|set_icon_as_template",
    "plugin:tray|set_show_menu_on_left_click",
    "plugin:tray|set_icon_with_as_template",
    // web view: queries and the developer-tools toggle
    "plugin:webview|list",
    "plugin:webview|position",
    "plugin:webview|size",
    "plugin:webview|toggle_devtools",
    // window: 27 queries and the maximise toggle
    "plugin:window|list",
    "plugin:window|label",
    "plugin:window|title",
    "plugin:window|scale_factor",
    "plugin:window|inner_position",
    "plugin:window|outer_position",
    "plugin:window|inner_size",
    "plugin:window|outer_size",
    "plugin:window|is_fullscreen",
    "plugin:window|is_minimized",
    "plugin:window|is_maximized",
    "plugin:window|is_focused",
    "plugin:window|is_decorated",
    "plugin:window|is_resizable",
    "plugin:window|is_maximizable",
    "plugin:window|is_minimizable",
    "plugin:window|is_closable",
    "plugin:window|is_visible",
    "plugin:window|is_enabled",
    "plugin:window|is_always_on_top",
    "plugin:window|is_on_all_workspaces",
    "plugin:window|theme",
    "plugin:window|current_monitor",
    "plugin:window|primary_monitor",
    "plugin:window|monitor_from_point",
    "plugin:window|available_monitors",
    "plugin:window|cursor_position",
    "plugin:window|toggle_maximize",
});

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

const Grant& Grant::app() {
  static const Grant grant;
  return grant;
}

Route Grant::route(std::string_view name, const Sender& sender) const {
  const bool granted_page = sender.local && sender.window_label == kMainWindow;
  if (!starts_with(name, "plugin:")) {
    // The program's own commands need no grant, but only the local page may send them.
    return sender.local ? Route::Dispatch : Route::Refuse;
  }
  if (!granted_page) return Route::Refuse;
  return std::find(kGranted.begin(), kGranted.end(), name) != kGranted.end() ? Route::Operate
                                                                             : Route::Refuse;
}

bool Grant::opener_allows(std::string_view url) const {
  return starts_with(url, "mailto:") || starts_with(url, "tel:") || starts_with(url, "http://") ||
         starts_with(url, "https://");
}

std::span<const std::string_view> Grant::operations() const {
  return kGranted;
}

std::string not_allowed_text(std::string_view name) {
  return fmt::format("Command {} not allowed by ACL", name);
}
std::string url_not_allowed_text(std::string_view url) {
  return fmt::format("Not allowed to open url {}", url);
}

}  // namespace qo::shell
