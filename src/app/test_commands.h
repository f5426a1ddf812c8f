#pragma once

#include <string>

#include "core/events.h"

namespace qo::app {

// The window tests' own commands (QO_TEST_COMMANDS=1, for the end-to-end tests only):
//   qo_test_echo {…}            the argument object itself
//   qo_test_fail {text}         rejects with the error record of AppError::invalid_input(text)
//   qo_test_emit {event, count} emits `count` events {"seq": 0…count-1} from a worker thread, then
//                               answers {"emitted": count} from that thread
// Any other name is answered "Command {name} not found".
class TestCommandHandler final : public CommandHandler {
 public:
  explicit TestCommandHandler(EventEmitter& events) : events_(events) {}

  void invoke(const std::string& name, const nlohmann::ordered_json& args,
              std::function<void(InvokeReply)> reply) override;

 private:
  EventEmitter& events_;
};

}  // namespace qo::app
