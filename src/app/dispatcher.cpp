#include "app/dispatcher.h"

#include <fmt/format.h>

#include "core/logging.h"
#include "secrets/redact.h"
#include "secrets/secret_mask.h"

namespace qo::app {
namespace {

// The API keys the arguments carry (a member "apiKey" at any depth): the reader quotes wrong
// values, and such a key need not have a prefix the patterns know.
std::vector<std::string> api_keys_in(const json::Value& args) {
  std::vector<std::string> keys;
  std::vector<const json::Value*> open{&args};
  while (!open.empty()) {
    const json::Value* value = open.back();
    open.pop_back();
    if (value->is_object()) {
      for (auto it = value->begin(); it != value->end(); ++it) {
        if (it.key() == "apiKey" && it->is_string()) {
          keys.push_back(it->get<std::string>());
        } else {
          open.push_back(&*it);
        }
      }
    } else if (value->is_array()) {
      for (const auto& element : *value) open.push_back(&element);
    }
  }
  return keys;
}

// A refusal is all text (an error's message and params, or the dispatcher's own words), and it may
// quote what a variable, a file, a server or the arguments held: it is masked of the arguments'
// keys and of what the program has learned.
std::string masked(std::string text, const std::vector<std::string>& keys,
                   const KnownSecrets& secrets) {
  for (const std::string& key : keys) text = mask_secret_in_text(text, key);
  return secrets.mask(text);
}

void mask_rejection(json::Value& rejection, const std::vector<std::string>& keys,
                    const KnownSecrets& secrets) {
  if (rejection.is_string()) {
    rejection = masked(rejection.get<std::string>(), keys, secrets);
    return;
  }
  if (!rejection.is_object()) return;
  if (auto message = rejection.find("message");
      message != rejection.end() && message->is_string()) {
    *message = masked(message->get<std::string>(), keys, secrets);
  }
  if (auto params = rejection.find("params"); params != rejection.end() && params->is_object()) {
    for (auto& value : *params) {
      if (value.is_string()) value = masked(value.get<std::string>(), keys, secrets);
    }
  }
}

}  // namespace

InvokeReply failure_reply(std::string_view command, const std::exception_ptr& failure) {
  std::string what = "unknown failure";
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
  }
  const std::string text = redact(fmt::format("command {} failed: {}", command, what));
  log::get(log::kApp)->error("{}", text);
  return {false, to_invoke_rejection(AppError::other(text)).value};
}

Dispatcher::Dispatcher(std::shared_ptr<AppState> state, const std::vector<Command>& table)
    : state_(std::move(state)) {
  for (const Command& command : table) commands_.emplace(std::string(command.name), &command);
}

const Command* Dispatcher::find(std::string_view name) const {
  const auto found = commands_.find(name);
  return found == commands_.end() ? nullptr : found->second;
}

void Dispatcher::invoke(const std::string& name, const nlohmann::ordered_json& args,
                        std::function<void(InvokeReply)> reply) {
  const Command* command = find(name);
  if (command == nullptr) return reply({false, json::Value(not_found_text(name))});
  command->start(state_, args,
                 [secrets = state_->secrets, keys = api_keys_in(args),
                  reply = std::move(reply)](InvokeReply answer) {
                   if (!answer.ok) mask_rejection(answer.value, keys, *secrets->snapshot());
                   reply(std::move(answer));
                 });
}

}  // namespace qo::app
