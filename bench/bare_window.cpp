// The bare window the program's start-up and memory are compared with: one 1080 x 720 window, one
// web view, and a custom scheme that serves a tiny page whose inline first script posts a script
// message. It prints the wall-clock instant that message reaches this process. With QO_BARE_PAGE
// naming a folder, the scheme serves that folder's files instead (its "index.html" first), such as
// the page's first screen as a static page. "--automation" lets a WebDriver session (browser name
// "bare-window") drive it, as the comparison does.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr char kPage[] =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>bare window</title>"
    "<script>window.webkit.messageHandlers.first.postMessage(\"first script\");</script>"
    "</head><body><p>bare window</p></body></html>";

const char* content_type(const char* path) {
  struct Kind {
    const char* suffix;
    const char* type;
  };
  static constexpr Kind kKinds[] = {{".html", "text/html"},
                                    {".css", "text/css"},
                                    {".png", "image/png"},
                                    {".svg", "image/svg+xml"},
                                    {".js", "text/javascript"}};
  for (const Kind& kind : kKinds) {
    if (g_str_has_suffix(path, kind.suffix)) return kind.type;
  }
  return "application/octet-stream";
}

void serve_tiny_page(WebKitURISchemeRequest* request) {
  GInputStream* stream = g_memory_input_stream_new_from_data(kPage, sizeof kPage - 1, nullptr);
  webkit_uri_scheme_request_finish(request, stream, sizeof kPage - 1, "text/html");
  g_object_unref(stream);
}

// A file of the folder by the request's path; a path that leaves the folder or names no file
// fails the request.
void serve_folder(WebKitURISchemeRequest* request, const char* folder) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (path == nullptr || std::strcmp(path, "/") == 0) path = "/index.html";
  gchar* file = g_build_filename(folder, path, nullptr);
  gchar* contents = nullptr;
  gsize length = 0;
  GError* error = nullptr;
  if (std::strstr(path, "..") != nullptr) {
    error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "outside the page folder");
  } else if (g_file_get_contents(file, &contents, &length, &error)) {
    GInputStream* stream = g_memory_input_stream_new_from_data(contents, length, &g_free);
    webkit_uri_scheme_request_finish(request, stream, length, content_type(path));
    g_object_unref(stream);
  }
  if (error != nullptr) {
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
  }
  g_free(file);
}

void serve(WebKitURISchemeRequest* request, gpointer folder) {
  if (folder == nullptr) {
    serve_tiny_page(request);
  } else {
    serve_folder(request, static_cast<const char*>(folder));
  }
}

void on_first_message(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
  std::printf("first script message at %.3f ms since the epoch\n", g_get_real_time() / 1000.0);
  std::fflush(stdout);
}

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer view) {
  return WEBKIT_WEB_VIEW(view);
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer view) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "bare-window");
  webkit_application_info_set_version(info, 1, 0, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(&on_create_web_view), view);
}

}  // namespace

int main(int argc, char** argv) {
  const bool automation = argc > 1 && std::strcmp(argv[1], "--automation") == 0;
  gtk_init(&argc, &argv);

  WebKitWebContext* context = webkit_web_context_new();
  const char* folder = g_getenv("QO_BARE_PAGE");
  gpointer page_folder = folder != nullptr && *folder != '\0' ? const_cast<char*>(folder) : nullptr;
  webkit_web_context_register_uri_scheme(context, "bare", &serve, page_folder, nullptr);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(content, "first");
  g_signal_connect(content, "script-message-received::first", G_CALLBACK(&on_first_message),
                   nullptr);
  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                              content, "is-controlled-by-automation", automation, nullptr));
  if (automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(&on_automation_started), view);
  }

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1080, 720);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(&gtk_main_quit), nullptr);
  g_signal_connect_swapped(view, "close", G_CALLBACK(&gtk_widget_destroy), window);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://localhost/index.html");
  gtk_main();
  return 0;
}
