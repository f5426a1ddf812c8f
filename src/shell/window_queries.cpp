/*
 * Looks up an operation name in a fixed table and runs the matching function, which reads GTK or
 * GDK state and answers in JSON. The WindowQuery passed along carries the widgets, the display,
 * the scale and the arguments. GTK counts in logical units while the answers are in device pixels,
 * so sizes and positions are multiplied by a scale on the way out, and a point coming in is
 * divided by it. As these are GTK calls, they belong on the UI thread.
 */
#include "shell/window_queries.h"

#include <utility>

#include "platform/environment.h"

namespace qo::shell {

namespace {

Json size_json(int width, int height) {
  return Json{{"width", width}, {"height", height}};
}
Json position_json(int x, int y) {
  return Json{{"x", x}, {"y", y}};
}

// A null monitor becomes JSON null, so callers can pass the result of a GDK lookup straight in.
// The scale is the monitor's own, not the window's: a monitor of 1920 by 1080 logical units at
// scale 2 is reported as 3840 by 2160.
Json monitor_json(GdkMonitor* monitor) {
  if (monitor == nullptr) return nullptr;
  GdkRectangle geometry;
  GdkRectangle work;
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  // The model can be null, and a JSON string cannot be built from a null pointer, hence the
  // explicit choice.
  return Json{
      {"name", model != nullptr ? Json(model) : Json(nullptr)},
      {"size", size_json(geometry.width * scale, geometry.height * scale)},
      {"position", position_json(geometry.x * scale, geometry.y * scale)},
      {"workArea",
       {{"position", position_json(work.x * scale, work.y * scale)},
        {"size", size_json(work.width * scale, work.height * scale)}}},
      {"scaleFactor", static_cast<double>(scale)},
  };
}

// One allocation holds both position and size; `size` picks which half is answered, and both are
// scaled by the window's factor.
Json view_allocation(const WindowQuery& q, bool size) {
  GtkAllocation a;
  gtk_widget_get_allocation(q.view, &a);
  return size ? size_json(a.width * q.scale, a.height * q.scale)
              : position_json(a.x * q.scale, a.y * q.scale);
}

Json frame_extents(const WindowQuery& q, bool size) {
  GdkRectangle frame{};
  // The extents include the window manager's decorations, unlike the inner size and position. The
  // rectangle starts zeroed, so without a GDK window the answer is zeros rather than leftover
  // memory.
  if (q.gdk != nullptr) gdk_window_get_frame_extents(q.gdk, &frame);
  return size ? size_json(frame.width * q.scale, frame.height * q.scale)
              : position_json(frame.x * q.scale, frame.y * q.scale);
}

// Any one of three signs is enough for "dark": the prefer-dark setting, a theme name ending in
// "-dark" such as "Adwaita-dark", or the environment variable. With none of them the answer is
// "light".
Json theme(const WindowQuery&) {
  gboolean dark = FALSE;
  gchar* name = nullptr;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark,
               "gtk-theme-name", &name, nullptr);
  // g_object_get hands over a copy of the name, so it is examined first and then freed here;
  // g_free accepts null.
  const bool dark_name = name != nullptr && g_str_has_suffix(name, "-dark");
  g_free(name);
  // GTK_THEME=<name>:dark gives the dark variant without changing either setting; the web view
  // takes it as the dark preference too, so the answer has to agree with the page.
  const auto forced = platform::host_environment()->get("GTK_THEME");
  const bool dark_variant = forced && forced->ends_with(":dark");
  return std::string(dark || dark_name || dark_variant ? "dark" : "light");
}

// An empty array, not null, is the answer when the display has no monitors.
Json all_monitors(const WindowQuery& q) {
  Json all = Json::array();
  for (int i = 0; i < gdk_display_get_n_monitors(q.display); ++i) {
    all.push_back(monitor_json(gdk_display_get_monitor(q.display, i)));
  }
  return all;
}

// The bridge has read the point: two numbers within the range of the window's coordinates.
Json monitor_from_point(const WindowQuery& q) {
  const double x = q.args.at("x").get<double>();
  const double y = q.args.at("y").get<double>();
  // The point arrives in device pixels and GDK wants logical units. The fraction is dropped first
  // and the division is a whole-number one: at scale 2, x = 3841.7 becomes 3841 and then 1920.
  return monitor_json(gdk_display_get_monitor_at_point(q.display, static_cast<int>(x) / q.scale,
                                                       static_cast<int>(y) / q.scale));
}

Json cursor_position(const WindowQuery& q) {
  int x = 0, y = 0;
  GdkSeat* seat = gdk_display_get_default_seat(q.display);
  // Without a seat or a pointer device x and y keep their zeros, so the answer is the origin
  // rather than an error.
  if (GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr) {
    gdk_device_get_position(pointer, nullptr, &x, &y);
  }
  return position_json(x * q.scale, y * q.scale);
}

// The new state is only requested here; the window manager applies it later, so a query for the
// maximised state made straight afterwards may still see the old one. The JSON null means there is
// no value to give.
Json toggle_maximize(const WindowQuery& q) {
  if (gtk_window_is_maximized(q.window)) {
    gtk_window_unmaximize(q.window);
  } else {
    gtk_window_maximize(q.window);
  }
  return nullptr;
}

using Query = Json (*)(const WindowQuery&);

// The window's read-only queries and the maximise toggle, by operation name.
constexpr std::pair<std::string_view, Query> kWindowQueries[] = {
    {"plugin:webview|list",
     [](const WindowQuery& q) -> Json {
       // The web view and its window share one label, so the same text fills both fields.
       return Json::array({Json{{"label", q.label}, {"windowLabel", q.label}}});
     }},
    {"plugin:webview|position", [](const WindowQuery& q) { return view_allocation(q, false); }},
    {"plugin:webview|size", [](const WindowQuery& q) { return view_allocation(q, true); }},
    {"plugin:window|list", [](const WindowQuery& q) { return Json::array({q.label}); }},
    {"plugin:window|label", [](const WindowQuery& q) { return Json(q.label); }},
    {"plugin:window|title",
     [](const WindowQuery& q) { return Json(std::string(gtk_window_get_title(q.window))); }},
    {"plugin:window|scale_factor",
     [](const WindowQuery& q) { return Json(static_cast<double>(q.scale)); }},
    {"plugin:window|inner_size",
     [](const WindowQuery& q) {
       // The widget's allocation is in logical units as well: 800 by 600 at scale 2 is answered as
       // 1600 by 1200.
       return size_json(gtk_widget_get_allocated_width(q.widget) * q.scale,
                        gtk_widget_get_allocated_height(q.widget) * q.scale);
     }},
    {"plugin:window|inner_position",
     [](const WindowQuery& q) {
       int x = 0, y = 0;
       // This is the origin of the GDK window itself, on the screen, while the outer position
       // starts at the frame around it. Zeros are answered when there is no GDK window.
       if (q.gdk != nullptr) gdk_window_get_origin(q.gdk, &x, &y);
       return position_json(x * q.scale, y * q.scale);
     }},
    {"plugin:window|outer_size", [](const WindowQuery& q) { return frame_extents(q, true); }},
    {"plugin:window|outer_position", [](const WindowQuery& q) { return frame_extents(q, false); }},
    {"plugin:window|is_fullscreen",
     [](const WindowQuery& q) { return Json(q.has(GDK_WINDOW_STATE_FULLSCREEN)); }},
    {"plugin:window|is_minimized",
     [](const WindowQuery& q) { return Json(q.has(GDK_WINDOW_STATE_ICONIFIED)); }},
    {"plugin:window|is_maximized",
     [](const WindowQuery& q) { return q.bool_of(gtk_window_is_maximized(q.window)); }},
    {"plugin:window|is_focused",
     [](const WindowQuery& q) { return q.bool_of(gtk_window_is_active(q.window)); }},
    {"plugin:window|is_decorated",
     [](const WindowQuery& q) { return q.bool_of(gtk_window_get_decorated(q.window)); }},
    {"plugin:window|is_resizable",
     [](const WindowQuery& q) { return q.bool_of(gtk_window_get_resizable(q.window)); }},
    {"plugin:window|is_maximizable",
     [](const WindowQuery& q) { return q.bool_of(gtk_window_get_resizable(q.window)); }},
    {"plugin:window|is_minimizable", [](const WindowQuery&) { return Json(true); }},
    {"plugin:window|is_closable",
     [](const WindowQuery& q) { return q.bool_of(gtk_window_get_deletable(q.window)); }},
    {"plugin:window|is_visible",
     [](const WindowQuery& q) { return q.bool_of(gtk_widget_get_visible(q.widget)); }},
    {"plugin:window|is_enabled",
     [](const WindowQuery& q) { return q.bool_of(gtk_widget_get_sensitive(q.widget)); }},
    {"plugin:window|is_always_on_top",
     [](const WindowQuery& q) { return Json(q.has(GDK_WINDOW_STATE_ABOVE)); }},
    {"plugin:window|is_on_all_workspaces",
     [](const WindowQuery& q) { return Json(q.has(GDK_WINDOW_STATE_STICKY)); }},
    {"plugin:window|theme", theme},
    {"plugin:window|current_monitor",
     [](const WindowQuery& q) {
       // The monitor is found through the GDK window, so without one the answer is JSON null.
       return q.gdk != nullptr ? monitor_json(gdk_display_get_monitor_at_window(q.display, q.gdk))
                               : Json(nullptr);
     }},
    {"plugin:window|primary_monitor",
     [](const WindowQuery& q) { return monitor_json(gdk_display_get_primary_monitor(q.display)); }},
    {"plugin:window|available_monitors", all_monitors},
    {"plugin:window|monitor_from_point", monitor_from_point},
    {"plugin:window|cursor_position", cursor_position},
    {"plugin:window|toggle_maximize", toggle_maximize},
};

}  // namespace

// An empty optional means that the name is not in the table, which the caller must keep apart from
// a JSON null: that is a real answer, given for instance by the maximise toggle or for an unknown
// monitor. Names are compared whole and with case.
std::optional<Json> answer_window_query(std::string_view name, const WindowQuery& query) {
  for (const auto& [query_name, answer] : kWindowQueries) {
    if (query_name == name) return answer(query);
  }
  return std::nullopt;
}

}  // namespace qo::shell
