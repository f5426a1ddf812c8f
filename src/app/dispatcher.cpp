#include "app/dispatcher.h"

#include <fmt/format.h>

#include "core/logging.h"
#include "core/redact.h"

namespace qo::app {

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
  command->start(state_, args, std::move(reply));
}

}  // namespace qo::app
