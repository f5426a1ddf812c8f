#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/events.h"
#include "core/json_record.h"
#include "core/result.h"
#include "shell/event_sink.h"
#include "shell/grant.h"

namespace qo::shell {

using Json = nlohmann::ordered_json;
using Reply = std::function<void(InvokeReply)>;

// The bounds of one page message, the JSON text that the page's script sends: its size in bytes,
// and how deeply its arrays and objects nest (the message object itself is the first level). The
// script refuses a message past them before it sends it, with the same texts.
inline constexpr std::size_t kMaxMessageBytes = 16 * 1024 * 1024;
inline constexpr std::size_t kMaxMessageDepth = 64;

struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;
};
QO_RECORD(DialogFilter, name, extensions)

// The save dialog's options as the page sends them.
struct SaveDialogOptions {
  std::optional<std::string> title;
  std::optional<std::string> defaultPath;
  std::vector<DialogFilter> filters;
};
QO_RECORD(SaveDialogOptions, title, defaultPath, filters)
QO_RECORD_DEFAULTS(SaveDialogOptions, filters)

struct MessageDialogOptions {
  std::string message;
  std::optional<std::string> title;
  std::string kind = "info";  // "info", "warning" or "error"
  std::optional<std::string> ok_label;
};

// What the window does for the bridge. All calls come on the UI thread; callbacks are called
// once, on the UI thread.
class WindowServices {
 public:
  virtual ~WindowServices() = default;
  virtual Result<void> write_clipboard_text(const std::string& text) = 0;
  // Answers the chosen path, or nothing when the user cancels.
  virtual void save_dialog(const SaveDialogOptions& options,
                           std::function<void(std::optional<std::string>)> done) = 0;
  virtual void message_dialog(const MessageDialogOptions& options, std::function<void()> done) = 0;
  // Hands an address to the system's default handler; `done` may be called on any thread.
  virtual void open_url(const std::string& url, std::function<void(Status)> done) = 0;
  // A read-only query of the window or its web view ("plugin:window|title", ...) or the maximise
  // toggle; nothing when this shell has no counterpart.
  virtual std::optional<Json> window_operation(std::string_view name, const Json& args) = 0;
};

// Routes one request of the page: the program's own commands to the command handler, granted
// shell operations to their implementation, everything else to a refusal. Knows nothing of GTK.
class Bridge {
 public:
  Bridge(const Grant& grant, EventSink& events, WindowServices& window);

  // From now on own commands go to `handler`.
  void set_command_handler(std::shared_ptr<CommandHandler> handler);

  // UI thread. Reads one message of the page, the JSON text {"cmd": name, "args": object}, and
  // handles it as `handle` does. A message past a bound is refused before it is read; one that is
  // not of that form is refused as "invalid shell message".
  void handle_message(std::string_view text, const Sender& sender, Reply reply);

  // UI thread. `reply` is called exactly once, on any thread; whatever is thrown while the
  // message is handled is answered as the message's failure (`failed_text`).
  void handle(const std::string& name, const Json& args, const Sender& sender, Reply reply);

  // What the shell's own operations work with.
  struct Services {
    const Grant& grant;
    EventSink& events;
    WindowServices& window;
  };

 private:
  void route(const std::string& name, const Json& args, const Sender& sender, const Reply& reply);
  void operate(const std::string& name, const Json& args, Reply reply);

  Services services_;
  std::shared_ptr<CommandHandler> handler_;
};

// The refusals of a message past a bound: "invalid shell message: larger than 16 MiB", "invalid
// shell message: nested deeper than 64 levels".
std::string message_too_large_text();
std::string message_too_deep_text();
// A granted operation that this shell has no counterpart for.
std::string not_offered_text(std::string_view name);
// A message whose handling failed unexpectedly: "Command {} failed: {}".
std::string failed_text(std::string_view name, std::string_view reason);

}  // namespace qo::shell
