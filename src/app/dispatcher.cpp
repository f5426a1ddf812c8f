#include "app/dispatcher.h"

#include <fmt/format.h>

#include "core/logging.h"
#include "secrets/address_secrets.h"
#include "secrets/mask.h"

namespace qo::app {
namespace {

// The API keys the arguments carry (a member "apiKey" at any depth), and the secrets of the
// addresses they carry (a member "baseUrl": its password and credential query values), as the
// request's own secrets: the reader quotes wrong values, and such a key need not have a prefix the
// patterns know. They are the user's typing, never learned.
KnownSecrets api_keys_in(const json::Value& args) {
  KnownSecrets keys;
  std::vector<const json::Value*> open{&args};
  while (!open.empty()) {
    const json::Value* value = open.back();
    open.pop_back();
    if (value->is_object()) {
      for (auto it = value->begin(); it != value->end(); ++it) {
        if (it.key() == "apiKey" && it->is_string()) {
          keys.add_key(it->get_ref<const std::string&>());
        } else if (it.key() == "baseUrl" && it->is_string()) {
          add_typed_address(keys, it->get_ref<const std::string&>());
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

}  // namespace

InvokeReply failure_reply(std::string_view command, const std::exception_ptr& failure) {
  std::string what = "unknown failure";
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
  }
  // Masked where it leaves: in the log and in the refusal.
  const std::string text = fmt::format("command {} failed: {}", command, what);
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
  state_->machine_reading.notice_changes(*state_);
  const Command* command = find(name);
  // While what the machine stores is being read, the command waits its turn: it must not show a
  // text before the mask knows what the machine holds, nor keep the window waiting meanwhile.
  if (!state_->secrets->reading()) return start(state_, command, name, args, std::move(reply));
  state_->secrets->after_reading(
      [state = state_, command, name, args, reply = std::move(reply)]() mutable {
        start(state, command, name, args, std::move(reply));
      });
}

void Dispatcher::start(const std::shared_ptr<AppState>& state, const Command* command,
                       std::string_view name, const json::Value& args,
                       std::function<void(InvokeReply)> reply) {
  SecretMask refusals(state->secrets, api_keys_in(args));
  if (command == nullptr) {
    InvokeReply refused{false, json::Value(not_found_text(name))};
    mask_refusal(refused.value, refusals);
    return reply(std::move(refused));
  }
  command->start(
      state, args,
      [state, refusals = std::move(refusals),
       reply = std::move(reply)](InvokeReply answer) mutable {
        // A file a tool rewrote while the command ran is learned before the answer leaves: the
        // answer waits for that reading, as a command waits for one.
        state->machine_reading.notice_changes(*state);
        state->secrets->after_reading([refusals = std::move(refusals), reply = std::move(reply),
                                       answer = std::move(answer)]() mutable {
          if (!answer.ok) mask_refusal(answer.value, refusals);
          reply(std::move(answer));
        });
      });
}

}  // namespace qo::app
