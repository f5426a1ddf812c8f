#include "shell/main_window.h"

#include <libsoup/soup.h>

#include <atomic>
#include <boost/url/parse.hpp>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/json_record.h"
#include "core/logging.h"
#include "platform/environment.h"
#include "shell/page_server.h"

namespace qo::shell {
namespace {

constexpr const char* kInvokeHandler = "qoInvoke";
constexpr const char* kReadyHandler = "qoReady";
// The name a WebDriver session must ask for as its browserName.
constexpr const char* kAutomationName = "quorvalent-onboarding";

std::thread::id g_ui_thread;

std::string app_prefix() {
  return std::string(kAppOrigin) + "/";
}

bool is_app_address(std::string_view uri) {
  return uri.substr(0, app_prefix().size()) == app_prefix() || uri == kAppOrigin;
}

// Hands one answer back to the page: the envelope {ok, value} or {ok: false, error}, so that the
// page's script can reject with the JSON value itself.
void send_reply(JSCContext* context, WebKitScriptMessageReply* reply, const InvokeReply& answer) {
  Json envelope = Json::object();
  envelope["ok"] = answer.ok;
  envelope[answer.ok ? "value" : "error"] = answer.value;
  const std::string text = envelope.dump(-1, ' ', false, Json::error_handler_t::replace);
  JSCValue* value = jsc_value_new_from_json(context, text.c_str());
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
}

Json size_json(int width, int height) {
  return Json{{"width", width}, {"height", height}};
}
Json position_json(int x, int y) {
  return Json{{"x", x}, {"y", y}};
}

Json monitor_json(GdkMonitor* monitor) {
  if (monitor == nullptr) return nullptr;
  GdkRectangle geometry;
  GdkRectangle work;
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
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

Json view_allocation(const WindowQuery& q, bool size) {
  GtkAllocation a;
  gtk_widget_get_allocation(q.view, &a);
  return size ? size_json(a.width * q.scale, a.height * q.scale)
              : position_json(a.x * q.scale, a.y * q.scale);
}

Json frame_extents(const WindowQuery& q, bool size) {
  GdkRectangle frame{};
  if (q.gdk != nullptr) gdk_window_get_frame_extents(q.gdk, &frame);
  return size ? size_json(frame.width * q.scale, frame.height * q.scale)
              : position_json(frame.x * q.scale, frame.y * q.scale);
}

Json theme(const WindowQuery&) {
  gboolean dark = FALSE;
  gchar* name = nullptr;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark,
               "gtk-theme-name", &name, nullptr);
  const bool dark_name = name != nullptr && g_str_has_suffix(name, "-dark");
  g_free(name);
  // GTK_THEME=<name>:dark gives the dark variant without changing either setting; the web view
  // takes it as the dark preference too, so the answer has to agree with the page.
  const auto forced = platform::host_environment()->get("GTK_THEME");
  const bool dark_variant = forced && forced->ends_with(":dark");
  return std::string(dark || dark_name || dark_variant ? "dark" : "light");
}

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
  return monitor_json(gdk_display_get_monitor_at_point(q.display, static_cast<int>(x) / q.scale,
                                                       static_cast<int>(y) / q.scale));
}

Json cursor_position(const WindowQuery& q) {
  int x = 0, y = 0;
  GdkSeat* seat = gdk_display_get_default_seat(q.display);
  if (GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr) {
    gdk_device_get_position(pointer, nullptr, &x, &y);
  }
  return position_json(x * q.scale, y * q.scale);
}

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
       return size_json(gtk_widget_get_allocated_width(q.widget) * q.scale,
                        gtk_widget_get_allocated_height(q.widget) * q.scale);
     }},
    {"plugin:window|inner_position",
     [](const WindowQuery& q) {
       int x = 0, y = 0;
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

bool on_ui_thread() {
  return std::this_thread::get_id() == g_ui_thread;
}

void post_to_ui(std::function<void()> work) {
  auto* heap = new std::function<void()>(std::move(work));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

MainWindow::MainWindow(const AppContext& context, const ShellFolders& folders, EventSink& events,
                       std::shared_ptr<platform::Opener> opener, Automation automation)
    : context_(context),
      events_(events),
      opener_(std::move(opener)),
      bridge_(context.grant, events, *this) {
  g_ui_thread = std::this_thread::get_id();

  // Persistent website data, so the page's local storage survives a restart.
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", folders.website_data.c_str(), "base-cache-directory",
      folders.website_cache.c_str(), nullptr);
  web_context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  // One page from the program itself, never navigated away from: the browser's memory and page
  // caches would only hold copies of what the page server answers at once.
  webkit_web_context_set_cache_model(web_context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  // The page server answers the page's own origin from the stored files only.
  const std::string scheme(kAppScheme);
  webkit_web_context_register_uri_scheme(web_context_, scheme.c_str(), &on_scheme_request, this,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

  if (automation == Automation::On) {
    webkit_web_context_set_automation_allowed(web_context_, TRUE);
    g_signal_connect(web_context_, "automation-started", G_CALLBACK(&on_automation_started), this);
  }

  // The bridge: the shell's script at document start in the page's own origin, and the two
  // message handlers it talks to.
  content_ = webkit_user_content_manager_new();
  const std::string allowed = app_prefix() + "*";
  const char* allow_list[] = {allowed.c_str(), nullptr};
  const std::string source(context_.page.page().shell_script);
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(content_, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, kInvokeHandler,
                                                                         nullptr);
  webkit_user_content_manager_register_script_message_handler(content_, kReadyHandler);
  g_signal_connect(content_, "script-message-with-reply-received::qoInvoke", G_CALLBACK(&on_invoke),
                   this);
  g_signal_connect(content_, "script-message-received::qoReady", G_CALLBACK(&on_ready), this);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  // The page is a form of a few cards: drawn without the GPU it looks the same, and the web
  // process keeps no composited layers and no GL context (tens of MiB).
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  view_ = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager", content_,
      "settings", settings, "is-controlled-by-automation", automation == Automation::On, nullptr));
  g_object_unref(settings);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&on_decide_policy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(&on_load_changed), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(&on_load_failed), this);
  g_signal_connect(view_, "close", G_CALLBACK(&on_view_close), this);

  const WindowSettings& ws = context_.window;
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), ws.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), ws.width, ws.height);
  GdkGeometry hints{};
  hints.min_width = ws.min_width;
  hints.min_height = ws.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(GTK_WINDOW(window_), ws.centred ? GTK_WIN_POS_CENTER : GTK_WIN_POS_NONE);
  gtk_window_set_resizable(GTK_WINDOW(window_), ws.resizable);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  // The view lives as long as the window; keep our own reference until we are destroyed.
  g_object_ref(view_);
  // The one window: once it is gone, the program ends.
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     static_cast<MainWindow*>(self)->window_ = nullptr;
                     if (gtk_main_level() > 0) gtk_main_quit();
                   }),
                   this);
}

MainWindow::~MainWindow() {
  if (window_ != nullptr) gtk_widget_destroy(window_);
  g_object_unref(view_);
  g_object_unref(content_);
  g_object_unref(web_context_);
}

void MainWindow::set_command_handler(std::shared_ptr<CommandHandler> handler) {
  bridge_.set_command_handler(std::move(handler));
}

void MainWindow::load_start_page() {
  const std::string start = app_prefix() + context_.window.start_page;
  webkit_web_view_load_uri(view_, start.c_str());
}

void MainWindow::show() {
  set_icon();
  gtk_widget_show_all(window_);
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

void MainWindow::run_script(const std::string& script) {
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

void MainWindow::set_icon() {
  std::span<const unsigned char> png = context_.window_icon_png;
  if (png.empty()) return;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (loader == nullptr) return;
  if (gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader)) {
      gtk_window_set_icon(GTK_WINDOW(window_), icon);
    }
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
}

bool MainWindow::page_is_local() const {
  const char* uri = webkit_web_view_get_uri(view_);
  return uri != nullptr && is_app_address(uri);
}

void MainWindow::on_scheme_request(WebKitURISchemeRequest* request, gpointer self_ptr) {
  auto* self = static_cast<MainWindow*>(self_ptr);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  auto parsed = boost::urls::parse_uri(uri != nullptr ? uri : "");
  if (!parsed || parsed->encoded_host() != "localhost") {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "unknown address");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  std::string path(parsed->encoded_path());
  if (parsed->has_query()) path += "?" + std::string(parsed->encoded_query());

  PageResponse response = serve_page(self->context_.page, self->context_.policy, kAppOrigin, path);
  auto* body = new std::string(std::move(response.body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* answer =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response.status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers) {
    if (name == "Content-Type") {
      webkit_uri_scheme_response_set_content_type(answer, value.c_str());
    }
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(answer, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, answer);
  g_object_unref(answer);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

gboolean MainWindow::on_invoke(WebKitUserContentManager*, JSCValue* message,
                               WebKitScriptMessageReply* reply, gpointer self_ptr) {
  auto* self = static_cast<MainWindow*>(self_ptr);
  JSCContext* context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)));
  webkit_script_message_reply_ref(reply);
  // Called from any thread; answers on the UI thread. Only the first answer counts: the reply and
  // the context are released with it.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  auto answer = [context, reply, answered](InvokeReply result) {
    if (answered->exchange(true)) return;
    auto deliver = [context, reply, result = std::move(result)] {
      send_reply(context, reply, result);
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    };
    if (on_ui_thread()) {
      deliver();
    } else {
      post_to_ui(std::move(deliver));
    }
  };

  // Nothing one message brings about may end the program: whatever is thrown here is answered.
  try {
    char* text = jsc_value_to_json(message, 0);
    // The program's own reader: linear in the message's size, however many members it holds.
    auto parsed = qo::json::parse(text != nullptr ? text : "");
    g_free(text);
    Json request = parsed.ok() ? std::move(*parsed) : Json();
    const auto cmd = request.is_object() ? request.find("cmd") : request.end();
    if (cmd == request.end() || !cmd->is_string()) {
      answer({false, Json("invalid shell message")});
      return TRUE;
    }
    const std::string name = cmd->get<std::string>();
    const auto args = request.find("args");
    const Sender sender{self->page_is_local(), self->context_.window.label};
    self->bridge_.handle(name, args != request.end() ? *args : Json::object(), sender, answer);
  } catch (const std::exception& e) {
    answer({false, Json(std::string("invalid shell message: ") + e.what())});
  } catch (...) {
    answer({false, Json("invalid shell message")});
  }
  return TRUE;
}

void MainWindow::on_ready(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer self_ptr) {
  auto* self = static_cast<MainWindow*>(self_ptr);
  if (self->page_is_local()) self->events_.page_ready();
}

gboolean MainWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, gpointer self_ptr) {
  auto* self = static_cast<MainWindow*>(self_ptr);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);  // the program has one window
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string uri = raw != nullptr ? raw : "";
  if (is_app_address(uri) || uri == "about:blank") {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // The window shows only the program's own page; web, mail and phone addresses go to the
  // system's handler, anything else (files, other schemes) is dropped.
  webkit_policy_decision_ignore(decision);
  if (self->context_.grant.opener_allows(uri)) {
    self->open_url(uri, [uri](Status opened) {
      if (!opened) {
        qo::log::get(qo::log::kApp)->warn("could not open {}: {}", uri, opened.error().message());
      }
    });
  } else {
    qo::log::get(qo::log::kApp)->warn("refused navigation to {}", uri);
  }
  return TRUE;
}

void MainWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self_ptr) {
  // The current document is being replaced: hold events until the next one is ready.
  if (event == WEBKIT_LOAD_STARTED) static_cast<MainWindow*>(self_ptr)->events_.page_leaving();
}

gboolean MainWindow::on_load_failed(WebKitWebView*, WebKitLoadEvent event, gchar* uri, GError*,
                                    gpointer self_ptr) {
  auto* self = static_cast<MainWindow*>(self_ptr);
  // A load that failed before it replaced the document leaves the old document in place.
  if (event == WEBKIT_LOAD_STARTED && self->page_is_local()) self->events_.page_resumed();
  qo::log::get(qo::log::kApp)->warn("page load failed: {}", uri != nullptr ? uri : "");
  return FALSE;
}

void MainWindow::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                       gpointer self_ptr) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, kAutomationName);
  webkit_application_info_set_version(info, 0, 1, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(&on_automation_create_view), self_ptr);
}

WebKitWebView* MainWindow::on_automation_create_view(WebKitAutomationSession*, gpointer self_ptr) {
  return static_cast<MainWindow*>(self_ptr)->view_;
}

void MainWindow::on_view_close(WebKitWebView*, gpointer self_ptr) {
  auto* self = static_cast<MainWindow*>(self_ptr);
  if (self->window_ != nullptr) gtk_widget_destroy(self->window_);
}

Result<void> MainWindow::write_clipboard_text(const std::string& text) {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  if (clipboard == nullptr) return AppError::other("no clipboard");
  gtk_clipboard_set_text(clipboard, text.c_str(), static_cast<gint>(text.size()));
  return {};
}

void MainWindow::answer_save_dialogs_from(std::filesystem::path file) {
  save_dialog_answers_ = std::move(file);
}

namespace {

// The scripted answer of a save dialog: the file's first line, or a cancel when there is none.
std::optional<std::string> scripted_save_answer(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  if (line.ends_with('\r')) line.pop_back();
  if (line.empty()) return std::nullopt;
  return line;
}

}  // namespace

void MainWindow::save_dialog(const SaveDialogOptions& options,
                             std::function<void(std::optional<std::string>)> done) {
  if (save_dialog_answers_) {
    qo::log::get(qo::log::kApp)
        ->info("save dialog answered from {}", save_dialog_answers_->string());
    // Answered from the event loop, as a dialog would be.
    post_to_ui([done = std::move(done), answer = scripted_save_answer(*save_dialog_answers_)] {
      done(answer);
    });
    return;
  }
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      options.title ? options.title->c_str() : nullptr, GTK_WINDOW(window_),
      GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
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
                     if (response == GTK_RESPONSE_ACCEPT) {
                       if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))) {
                         chosen = name;
                         g_free(name);
                       }
                     }
                     g_object_unref(d);
                     (*cb)(std::move(chosen));
                   }),
                   callback);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void MainWindow::message_dialog(const MessageDialogOptions& options, std::function<void()> done) {
  const GtkMessageType type = options.kind == "error"     ? GTK_MESSAGE_ERROR
                              : options.kind == "warning" ? GTK_MESSAGE_WARNING
                                                          : GTK_MESSAGE_INFO;
  GtkWidget* dialog = gtk_message_dialog_new(
      GTK_WINDOW(window_),
      static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
      GTK_BUTTONS_NONE, "%s", options.message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog),
                       options.title ? options.title->c_str() : context_.window.title.c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), options.ok_label ? options.ok_label->c_str() : "_OK",
                        GTK_RESPONSE_OK);
  auto* callback = new std::function<void()>(std::move(done));
  g_signal_connect(
      dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint, gpointer data) {
        std::unique_ptr<std::function<void()>> cb(static_cast<std::function<void()>*>(data));
        gtk_widget_destroy(GTK_WIDGET(d));
        (*cb)();
      }),
      callback);
  gtk_widget_show(dialog);
}

void MainWindow::open_url(const std::string& url, std::function<void(Status)> done) {
  // The desktop's handler may take a few seconds to give its verdict: wait for it off the UI
  // thread.
  std::thread([opener = opener_, url, done = std::move(done)] {
    done(opener->open(url));
  }).detach();
}

std::optional<Json> MainWindow::window_operation(std::string_view name, const Json& args) {
  if (window_ == nullptr) return std::nullopt;
  GdkWindow* gdk = gtk_widget_get_window(window_);
  const WindowQuery query{
      .widget = window_,
      .window = GTK_WINDOW(window_),
      .gdk = gdk,
      .view = GTK_WIDGET(view_),
      .display = gtk_widget_get_display(window_),
      .scale = gtk_widget_get_scale_factor(window_),
      .state = gdk != nullptr ? gdk_window_get_state(gdk) : GdkWindowState{},
      .label = context_.window.label,
      .args = args,
  };
  for (const auto& [query_name, answer] : kWindowQueries) {
    if (query_name == name) return answer(query);
  }
  return std::nullopt;  // among them the developer tools, which are off in this program
}

}  // namespace qo::shell
