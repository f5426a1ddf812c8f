#pragma once

#include <string>

#include "core/events.h"

namespace qo::app {

// The program's command handler until the application core is wired in: every command is
// answered "Command {name} not found". With test commands on (QO_TEST_COMMANDS=1, for the
// end-to-end tests only) it also answers:
//   qo_test_echo {…}            the argument object itself
//   qo_test_fail {text}         rejects with the error record of AppError::invalid_input(text)
//   qo_test_emit {event, count} emits `count` events {"seq": 0…count-1} from a worker thread, then
//                               answers {"emitted": count} from that thread
class MinimalCommandHandler final : public CommandHandler {
 public:
  enum class TestCommands { Off, On };

  MinimalCommandHandler(EventEmitter& events, TestCommands test_commands)
      : events_(events), test_commands_(test_commands) {}

  void invoke(const std::string& name, const nlohmann::ordered_json& args,
              std::function<void(InvokeReply)> reply) override;

 private:
  EventEmitter& events_;
  TestCommands test_commands_;
};

}  // namespace qo::app
