#include "shell/bridge.h"

#include <fmt/format.h>

#include "core/logging.h"
#include "shell/app_context.h"

namespace qo::shell {
namespace {

InvokeReply ok(Json value) {
  return {true, std::move(value)};
}
InvokeReply refuse(std::string text) {
  return {false, Json(std::move(text))};
}

// Reads the argument `key` of `command`; the text of the refusal when it is missing or of the
// wrong kind.
class Args {
 public:
  Args(std::string_view command, const Json& args) : command_(command), args_(args) {}

  const Json* find(std::string_view key) const {
    if (!args_.is_object()) return nullptr;
    auto it = args_.find(key);
    return it == args_.end() || it->is_null() ? nullptr : &*it;
  }

  std::optional<std::string> text(std::string_view key, std::string* error) const {
    const Json* value = find(key);
    if (value == nullptr) {
      *error = missing(key);
      return std::nullopt;
    }
    if (!value->is_string()) {
      *error = argument_error_text(command_, key, "invalid type: expected a string");
      return std::nullopt;
    }
    return value->get<std::string>();
  }

  std::optional<std::uint64_t> number(std::string_view key, std::string* error) const {
    const Json* value = find(key);
    if (value == nullptr) {
      *error = missing(key);
      return std::nullopt;
    }
    if (!value->is_number_integer() || value->get<std::int64_t>() < 0) {
      *error = argument_error_text(command_, key, "invalid type: expected an unsigned integer");
      return std::nullopt;
    }
    return value->get<std::uint64_t>();
  }

  std::optional<std::string> optional_text(std::string_view key) const {
    const Json* value = find(key);
    return value != nullptr && value->is_string() ? std::optional(value->get<std::string>())
                                                  : std::nullopt;
  }

 private:
  std::string missing(std::string_view key) const {
    return argument_error_text(command_, key,
                               fmt::format("command {} missing required key {}", command_, key));
  }

  std::string_view command_;
  const Json& args_;
};

// Event names are an area, "://" and a name: letters, digits, "-", "/", ":" and "_".
bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '-' || c == '/' || c == ':' || c == '_';
    if (!allowed) return false;
  }
  return true;
}

SaveDialogOptions read_save_options(const Json& args) {
  SaveDialogOptions options;
  const Json* raw = args.is_object() && args.contains("options") ? &args["options"] : nullptr;
  if (raw == nullptr || !raw->is_object()) return options;
  Args read("plugin:dialog|save", *raw);
  options.title = read.optional_text("title");
  options.default_path = read.optional_text("defaultPath");
  if (const Json* filters = read.find("filters"); filters != nullptr && filters->is_array()) {
    for (const Json& filter : *filters) {
      if (!filter.is_object()) continue;
      SaveDialogOptions::Filter f;
      f.name = filter.value("name", "");
      if (auto ext = filter.find("extensions"); ext != filter.end() && ext->is_array()) {
        for (const Json& e : *ext) {
          if (e.is_string()) f.extensions.push_back(e.get<std::string>());
        }
      }
      options.filters.push_back(std::move(f));
    }
  }
  return options;
}

}  // namespace

std::string argument_error_text(std::string_view command, std::string_view key,
                                std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

std::string not_offered_text(std::string_view name) {
  return fmt::format("Command {} is not offered by this shell", name);
}

Bridge::Bridge(const Grant& grant, EventSink& events, WindowServices& window)
    : grant_(grant), events_(events), window_(window) {}

void Bridge::set_command_handler(std::shared_ptr<CommandHandler> handler) {
  handler_ = std::move(handler);
}

void Bridge::handle(const std::string& name, const Json& args, const Sender& sender, Reply reply) {
  switch (grant_.route(name, sender)) {
    case Route::Dispatch:
      if (!handler_) return reply(refuse(not_found_text(name)));
      return handler_->invoke(name, args.is_object() ? args : Json::object(), std::move(reply));
    case Route::Operate: return operate(name, args, std::move(reply));
    case Route::Refuse: return reply(refuse(not_allowed_text(name)));
  }
}

void Bridge::operate(const std::string& name, const Json& args, Reply reply) {
  Args read(name, args);
  std::string error;

  if (name == "plugin:event|listen") {
    auto event = read.text("event", &error);
    auto handler = event ? read.number("handler", &error) : std::nullopt;
    if (!event || !handler) return reply(refuse(error));
    if (!valid_event_name(*event)) {
      return reply(refuse(argument_error_text(name, "event", "invalid event name")));
    }
    return reply(ok(events_.listen(*event, *handler)));
  }
  if (name == "plugin:event|unlisten") {
    auto event = read.text("event", &error);
    auto id = event ? read.number("eventId", &error) : std::nullopt;
    if (!event || !id) return reply(refuse(error));
    events_.unlisten(*event, *id);
    return reply(ok(nullptr));
  }
  if (name == "plugin:clipboard-manager|write_text") {
    auto text = read.text("text", &error);
    if (!text) return reply(refuse(error));
    Status written = window_.write_clipboard_text(*text);
    return reply(written ? ok(nullptr) : refuse(written.error().message()));
  }
  if (name == "plugin:dialog|save") {
    return window_.save_dialog(read_save_options(args), [reply](std::optional<std::string> path) {
      reply(ok(path ? Json(*path) : Json(nullptr)));
    });
  }
  if (name == "plugin:dialog|message") {
    auto message = read.text("message", &error);
    if (!message) return reply(refuse(error));
    MessageDialogOptions options;
    options.message = *message;
    options.title = read.optional_text("title");
    options.kind = read.optional_text("kind").value_or("info");
    options.ok_label = read.optional_text("okButtonLabel");
    return window_.message_dialog(options, [reply] { reply(ok(nullptr)); });
  }
  if (name == "plugin:opener|open_url") {
    auto url = read.text("url", &error);
    if (!url) return reply(refuse(error));
    if (!grant_.opener_allows(*url)) return reply(refuse(url_not_allowed_text(*url)));
    return window_.open_url(*url, [reply](Status opened) {
      reply(opened ? ok(nullptr) : refuse(opened.error().message()));
    });
  }
  if (name == "plugin:app|name") return reply(ok(std::string(kProductName)));
  if (name == "plugin:app|version") return reply(ok(std::string(kVersion)));
  if (name == "plugin:app|identifier") return reply(ok(std::string(kIdentifier)));
  if (name == "plugin:log|log") {
    auto message = read.text("message", &error);
    if (!message) return reply(refuse(error));
    const Json* level = read.find("level");
    const int n = level != nullptr && level->is_number_integer() ? level->get<int>() : 3;
    const auto spd = n <= 1   ? spdlog::level::trace
                     : n == 2 ? spdlog::level::debug
                     : n == 3 ? spdlog::level::info
                     : n == 4 ? spdlog::level::warn
                              : spdlog::level::err;
    qo::log::get("webview")->log(spd, "{}", *message);
    return reply(ok(nullptr));
  }
  if (name.starts_with("plugin:window|") || name.starts_with("plugin:webview|")) {
    if (std::optional<Json> answer = window_.window_operation(name, args)) {
      return reply(ok(std::move(*answer)));
    }
  }
  reply(refuse(not_offered_text(name)));
}

}  // namespace qo::shell
