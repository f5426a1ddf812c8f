#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/opener.h"
#include "shell/app_context.h"
#include "shell/bridge.h"
#include "shell/event_sink.h"
#include "shell/shell.h"

namespace qo::shell {

enum class Automation { Off, On };

// The window "main": its web view on the stored page, the page server behind the custom scheme,
// the navigation rules, the script message handlers of the bridge and the native services the
// bridge uses (clipboard, dialogs, window queries; links go to the given opener).
class MainWindow final : public WindowServices {
 public:
  MainWindow(const AppContext& context, const ShellFolders& folders, EventSink& events,
             std::shared_ptr<platform::Opener> opener, Automation automation);
  ~MainWindow() override;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  void set_command_handler(std::shared_ptr<CommandHandler> handler);
  // Starts loading the entry page (the window need not be shown yet).
  void load_start_page();
  // Shows the window with its icon and gives the page the keyboard focus.
  void show();
  // Closes the window as the window manager's close does; the program then ends.
  void close();
  void run_script(const std::string& script);
  // From now on the save dialog is not shown: `file` answers it (see ShellOptions).
  void answer_save_dialogs_from(std::filesystem::path file);

  // WindowServices
  Result<void> write_clipboard_text(const std::string& text) override;
  void save_dialog(const SaveDialogOptions& options,
                   std::function<void(std::optional<std::string>)> done) override;
  void message_dialog(const MessageDialogOptions& options, std::function<void()> done) override;
  void open_url(const std::string& url, std::function<void(Status)> done) override;
  std::optional<Json> window_operation(std::string_view name, const Json& args) override;

 private:
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_invoke(WebKitUserContentManager*, JSCValue* message,
                            WebKitScriptMessageReply* reply, gpointer self);
  static void on_ready(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer self);
  static void on_editing(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer self);
  static gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent event, gchar* uri, GError*,
                                 gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                    gpointer self);
  static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer self);
  static void on_view_close(WebKitWebView*, gpointer self);

  // The parts the window is made of, in the order they are made: the web context with the page's
  // scheme, the bridge's script and message handlers, the web view, the window around it.
  void make_web_context(const ShellFolders& folders, Automation automation);
  void make_content_manager();
  void make_view(Automation automation);
  void make_window();

  bool page_is_local() const;
  void set_icon();

  const AppContext& context_;
  EventSink& events_;
  std::shared_ptr<platform::Opener> opener_;
  Bridge bridge_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitWebContext* web_context_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  std::optional<std::filesystem::path> save_dialog_answers_;
  // The page's focus is in a field the user types in (as the page last told).
  bool editing_ = false;
};

// True on the thread that runs the event loop.
bool on_ui_thread();
// Runs `work` on the UI thread from the event loop (never inside the call).
void post_to_ui(std::function<void()> work);

}  // namespace qo::shell
