#include "app/dispatcher.h"

#include <fmt/format.h>

#include "core/logging.h"
#include "core/redact.h"

namespace qo::app {
namespace {

// A refusal is all text (an error's message and params, or the dispatcher's own words), and it may
// quote what a variable, a file or a server held: it is masked of what the program has learned.
void mask_rejection(json::Value& rejection, const KnownSecrets& secrets) {
  if (rejection.is_string()) {
    rejection = secrets.mask(rejection.get_ref<const std::string&>());
    return;
  }
  if (!rejection.is_object()) return;
  if (auto message = rejection.find("message");
      message != rejection.end() && message->is_string()) {
    *message = secrets.mask(message->get_ref<const std::string&>());
  }
  if (auto params = rejection.find("params"); params != rejection.end() && params->is_object()) {
    for (auto& value : *params) {
      if (value.is_string()) value = secrets.mask(value.get_ref<const std::string&>());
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
                 [secrets = state_->secrets, reply = std::move(reply)](InvokeReply answer) {
                   if (!answer.ok) mask_rejection(answer.value, *secrets->snapshot());
                   reply(std::move(answer));
                 });
}

}  // namespace qo::app
