#include "shell/main_window.h"

#include <atomic>
#include <memory>
#include <thread>

#include "core/logging.h"
#include "platform/files.h"
#include "shell/clipboard.h"
#include "shell/editing_keys.h"
#include "shell/native_dialogs.h"
#include "shell/scheme_handler.h"
#include "shell/scripted_save_dialog.h"
#include "shell/window_queries.h"

namespace qo::shell {
namespace {

constexpr const char* kInvokeHandler = "qoInvoke";
constexpr const char* kReadyHandler = "qoReady";
constexpr const char* kEditingHandler = "qoEditing";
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
  make_web_context(folders, automation);
  make_content_manager();
  make_view(automation);
  make_window();
}

void MainWindow::make_web_context(const ShellFolders& folders, Automation automation) {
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
}

void MainWindow::make_content_manager() {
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
  webkit_user_content_manager_register_script_message_handler(content_, kEditingHandler);
  g_signal_connect(content_, "script-message-with-reply-received::qoInvoke", G_CALLBACK(&on_invoke),
                   this);
  g_signal_connect(content_, "script-message-received::qoReady", G_CALLBACK(&on_ready), this);
  g_signal_connect(content_, "script-message-received::qoEditing", G_CALLBACK(&on_editing), this);
}

void MainWindow::make_view(Automation automation) {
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
  // Before the view hands the key to the page.
  g_signal_connect(view_, "key-press-event", G_CALLBACK(&on_key_press), this);
}

void MainWindow::make_window() {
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

void MainWindow::close() {
  if (window_ != nullptr) gtk_widget_destroy(window_);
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

void MainWindow::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
  answer_scheme_request(request, static_cast<MainWindow*>(self)->context_);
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
    // The page's script sends the message as JSON text, written within the bridge's bounds. Any
    // other value is refused as it is: turning it into text here could hold the window for long.
    if (!jsc_value_is_string(message)) {
      answer({false, Json("invalid shell message")});
      return TRUE;
    }
    const std::unique_ptr<char, decltype(&g_free)> text(jsc_value_to_string(message), &g_free);
    const Sender sender{self->page_is_local(), self->context_.window.label};
    self->bridge_.handle_message(text != nullptr ? text.get() : "", sender, answer);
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

void MainWindow::on_editing(WebKitUserContentManager*, WebKitJavascriptResult* message,
                            gpointer self_ptr) {
  auto* self = static_cast<MainWindow*>(self_ptr);
  if (!self->page_is_local()) return;
  self->editing_ = jsc_value_to_boolean(webkit_javascript_result_get_js_value(message)) != FALSE;
}

gboolean MainWindow::on_key_press(GtkWidget*, GdkEventKey* event, gpointer self_ptr) {
  // The web view leaves the undo and redo keys to the program; the platform this window stands in
  // for gives them to every text field. Anywhere else they go on to the page.
  auto* self = static_cast<MainWindow*>(self_ptr);
  if (!self->editing_) return FALSE;
  switch (editing_key_of(*event)) {
    case EditingKey::Undo:
      webkit_web_view_execute_editing_command(self->view_, WEBKIT_EDITING_COMMAND_UNDO);
      return TRUE;
    case EditingKey::Redo:
      webkit_web_view_execute_editing_command(self->view_, WEBKIT_EDITING_COMMAND_REDO);
      return TRUE;
    case EditingKey::None: break;
  }
  return FALSE;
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
  // The current document is being replaced: hold events until the next one is ready; the next one
  // starts with no field focused.
  if (event != WEBKIT_LOAD_STARTED) return;
  auto* self = static_cast<MainWindow*>(self_ptr);
  self->events_.page_leaving();
  self->editing_ = false;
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
  static_cast<MainWindow*>(self_ptr)->close();
}

Result<void> MainWindow::write_clipboard_text(const std::string& text) {
  return copy_to_clipboard(text);
}

void MainWindow::answer_save_dialogs_from(std::filesystem::path file) {
  save_dialog_answers_ = std::move(file);
}

void MainWindow::save_dialog(const SaveDialogOptions& options,
                             std::function<void(std::optional<std::string>)> done) {
  if (save_dialog_answers_) {
    qo::log::get(qo::log::kApp)
        ->info("save dialog answered from {}", save_dialog_answers_->string());
    // Answered from the event loop, as a dialog would be.
    auto answer = scripted_save_answer(*platform::host_files(), *save_dialog_answers_);
    post_to_ui([done = std::move(done), answer = std::move(answer)] { done(answer); });
    return;
  }
  show_save_dialog(GTK_WINDOW(window_), options, std::move(done));
}

void MainWindow::message_dialog(const MessageDialogOptions& options, std::function<void()> done) {
  show_message_dialog(GTK_WINDOW(window_), context_.window.title, options, std::move(done));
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
  // Nothing among them for the developer tools, which are off in this program.
  return answer_window_query(name, query);
}

}  // namespace qo::shell
