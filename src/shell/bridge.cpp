#include "shell/bridge.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <tuple>

#include "core/command_args.h"
#include "core/json_value.h"
#include "core/logging.h"
#include "secrets/mask.h"
#include "shell/app_context.h"

namespace qo::shell {
namespace {

using Services = Bridge::Services;

InvokeReply ok(Json value) {
  return {true, std::move(value)};
}
InvokeReply refuse(std::string text) {
  return {false, Json(std::move(text))};
}
std::function<void(Status)> answer_status(Reply reply) {
  return [reply = std::move(reply)](Status done) {
    reply(done ? ok(nullptr) : refuse(done.error().message()));
  };
}

// One granted operation of the shell: its name and how it runs. Its arguments are read by name
// before the body runs; one that cannot be read refuses the call with the dispatcher's texts.
struct Operation {
  std::string_view name;
  std::function<void(Services&, std::string_view name, const Json& args, Reply)> run;
};

// The body is `void body(Services&, Reply, Args...)` and answers through the reply exactly once.
template <class Body, class... Specs>
Operation operation(std::string_view name, Body body, Specs... specs) {
  return {
      name,
      [body, specs...](Services& services, std::string_view name, const Json& args, Reply reply) {
        std::tuple<typename Specs::value_type...> values;
        if (auto error = read_arguments(name, args, values, specs...)) {
          InvokeReply refusal = argument_rejection(*error);
          // The reader quotes what it refused.
          mask_refusal(refusal.value, SecretMask());
          return reply(std::move(refusal));
        }
        std::apply([&](auto&... v) { body(services, std::move(reply), std::move(v)...); }, values);
      }};
}

// Event names are an area, "://" and a name: letters, digits, "-", "/", ":" and "_".
bool valid_event_name(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '/' || c == ':' || c == '_';
  });
}

void listen(Services& s, Reply reply, std::string event, std::uint64_t handler) {
  if (!valid_event_name(event)) {
    return reply(
        refuse(invalid_argument_text("plugin:event|listen", "event", "invalid event name")));
  }
  reply(ok(s.events.listen(event, handler)));
}

void unlisten(Services& s, Reply reply, std::string event, std::uint64_t event_id) {
  s.events.unlisten(event, event_id);
  reply(ok(nullptr));
}

void write_clipboard(Services& s, Reply reply, std::string text) {
  answer_status(std::move(reply))(s.window.write_clipboard_text(text));
}

void save_dialog(Services& s, Reply reply, std::optional<SaveDialogOptions> options) {
  s.window.save_dialog(options.value_or(SaveDialogOptions{}),
                       [reply = std::move(reply)](std::optional<std::string> path) {
                         reply(ok(path ? Json(*path) : Json(nullptr)));
                       });
}

void message_dialog(Services& s, Reply reply, std::string message, std::optional<std::string> title,
                    std::optional<std::string> kind, std::optional<std::string> ok_label) {
  const MessageDialogOptions options{std::move(message), std::move(title), kind.value_or("info"),
                                     std::move(ok_label)};
  s.window.message_dialog(options, [reply = std::move(reply)] { reply(ok(nullptr)); });
}

void open_url(Services& s, Reply reply, std::string url) {
  if (!s.grant.opener_allows(url)) return reply(refuse(url_not_allowed_text(url)));
  s.window.open_url(url, answer_status(std::move(reply)));
}

// The page's levels 1 (trace) to 5 (error); anything outside is the nearest of them.
void log_message(Services&, Reply reply, std::string message, std::optional<int> level) {
  static constexpr std::array kLevels{spdlog::level::trace, spdlog::level::debug,
                                      spdlog::level::info, spdlog::level::warn, spdlog::level::err};
  const int index = std::clamp(level.value_or(3), 1, static_cast<int>(kLevels.size())) - 1;
  qo::log::get("webview")->log(kLevels[static_cast<std::size_t>(index)], "{}", message);
  reply(ok(nullptr));
}

// Asks the window one of its queries with arguments the bridge has already read.
void ask_window(Services& s, Reply reply, std::string_view name, const Json& args) {
  if (std::optional<Json> answer = s.window.window_operation(name, args)) {
    return reply(ok(std::move(*answer)));
  }
  reply(refuse(not_offered_text(name)));
}

// A point of the screen in physical pixels: any number the window's coordinates can hold.
void monitor_from_point(Services& s, Reply reply, double x, double y) {
  constexpr std::string_view kName = "plugin:window|monitor_from_point";
  for (const auto& [key, value] : {std::pair{"x", x}, std::pair{"y", y}}) {
    if (!std::isfinite(value) || value < std::numeric_limits<int>::min() ||
        value > std::numeric_limits<int>::max()) {
      return reply(refuse(invalid_argument_text(
          kName, key, json::invalid_value(Json(value), "a coordinate within the i32 range"))));
    }
  }
  ask_window(s, std::move(reply), kName, Json{{"x", x}, {"y", y}});
}

// Follows how deeply a JSON text's arrays and objects nest, without keeping anything of it, and
// stops at the first level past the bound.
class DepthCheck final : public nlohmann::json_sax<Json> {
 public:
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool key(string_t&) override { return true; }
  bool start_object(std::size_t) override { return enter(); }
  bool start_array(std::size_t) override { return enter(); }
  bool end_object() override { return leave(); }
  bool end_array() override { return leave(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

  bool too_deep() const { return too_deep_; }

 private:
  bool enter() {
    too_deep_ = ++depth_ > kMaxMessageDepth;
    return !too_deep_;
  }
  bool leave() {
    --depth_;
    return true;
  }

  std::size_t depth_ = 0;
  bool too_deep_ = false;
};

bool nested_too_deep(std::string_view text) {
  DepthCheck check;
  Json::sax_parse(text, &check);
  return check.too_deep();
}

// A body that answers a fixed value.
auto answer(std::string_view value) {
  return [value](Services&, Reply reply) { reply(ok(std::string(value))); };
}

const std::vector<Operation>& operations() {
  static const std::vector<Operation> table{
      operation("plugin:event|listen", listen, arg<std::string>("event"),
                arg<std::uint64_t>("handler")),
      operation("plugin:event|unlisten", unlisten, arg<std::string>("event"),
                arg<std::uint64_t>("eventId")),
      operation("plugin:clipboard-manager|write_text", write_clipboard, arg<std::string>("text")),
      operation("plugin:dialog|save", save_dialog, optional_arg<SaveDialogOptions>("options")),
      operation("plugin:dialog|message", message_dialog, arg<std::string>("message"),
                optional_arg<std::string>("title"), optional_arg<std::string>("kind"),
                optional_arg<std::string>("okButtonLabel")),
      operation("plugin:opener|open_url", open_url, arg<std::string>("url")),
      operation("plugin:app|name", answer(kProductName)),
      operation("plugin:app|version", answer(kVersion)),
      operation("plugin:app|identifier", answer(kIdentifier)),
      operation("plugin:log|log", log_message, arg<std::string>("message"),
                optional_arg<int>("level")),
      operation("plugin:window|monitor_from_point", monitor_from_point, arg<double>("x"),
                arg<double>("y")),
  };
  return table;
}

}  // namespace

std::string message_too_large_text() {
  return fmt::format("invalid shell message: larger than {} MiB", kMaxMessageBytes / (1024 * 1024));
}

std::string message_too_deep_text() {
  return fmt::format("invalid shell message: nested deeper than {} levels", kMaxMessageDepth);
}

std::string not_offered_text(std::string_view name) {
  return fmt::format("Command {} is not offered by this shell", name);
}

std::string failed_text(std::string_view name, std::string_view reason) {
  return fmt::format("Command {} failed: {}", name, reason);
}

Bridge::Bridge(const Grant& grant, EventSink& events, WindowServices& window)
    : services_{grant, events, window} {}

void Bridge::set_command_handler(std::shared_ptr<CommandHandler> handler) {
  handler_ = std::move(handler);
}

void Bridge::handle_message(std::string_view text, const Sender& sender, Reply reply) {
  // Checked before the text is made into a document: building one of a huge or deeply nested
  // text would hold the window for long.
  if (text.size() > kMaxMessageBytes) return reply(refuse(message_too_large_text()));
  if (nested_too_deep(text)) return reply(refuse(message_too_deep_text()));
  auto parsed = json::parse(text);
  const Json request = parsed.ok() ? std::move(*parsed) : Json();
  const auto cmd = request.is_object() ? request.find("cmd") : request.end();
  if (cmd == request.end() || !cmd->is_string()) return reply(refuse("invalid shell message"));
  const auto args = request.find("args");
  handle(cmd->get<std::string>(), args != request.end() ? *args : Json::object(), sender,
         std::move(reply));
}

void Bridge::handle(const std::string& name, const Json& args, const Sender& sender, Reply reply) {
  // Nothing one page message brings about may end the program: whatever is thrown while it is
  // handled becomes the message's answer (the first answer counts, so one already given stays).
  auto answered = std::make_shared<std::atomic<bool>>(false);
  const Reply once = [reply = std::move(reply), answered](InvokeReply answer) {
    if (!answered->exchange(true)) reply(std::move(answer));
  };
  try {
    route(name, args, sender, once);
  } catch (const std::exception& e) {
    once(refuse(failed_text(name, e.what())));
  } catch (...) {
    once(refuse(failed_text(name, "unknown error")));
  }
}

void Bridge::route(const std::string& name, const Json& args, const Sender& sender,
                   const Reply& reply) {
  switch (services_.grant.route(name, sender)) {
    case Route::Dispatch:
      if (!handler_) return reply(refuse(not_found_text(name)));
      return handler_->invoke(name, args.is_object() ? args : Json::object(), reply);
    case Route::Operate: return operate(name, args, reply);
    case Route::Refuse: return reply(refuse(not_allowed_text(name)));
  }
}

void Bridge::operate(const std::string& name, const Json& args, Reply reply) {
  const auto& table = operations();
  const auto found = std::find_if(table.begin(), table.end(),
                                  [&](const Operation& op) { return op.name == name; });
  if (found != table.end()) return found->run(services_, name, args, std::move(reply));
  // The window's read-only queries and the maximise toggle, answered by the window itself. They
  // take no arguments (those that do are read in the table above): the window is given none.
  if (name.starts_with("plugin:window|") || name.starts_with("plugin:webview|")) {
    return ask_window(services_, std::move(reply), name, Json::object());
  }
  reply(refuse(not_offered_text(name)));
}

}  // namespace qo::shell
