/*
 * Answers the window tests' commands by name: echo, failure and unknown names on the calling
 * thread, emitting on a thread of its own.
 */
#include "app/test_commands.h"

#include <thread>

#include "core/app_error.h"
#include "core/command_args.h"

namespace qo::app {

void TestCommandHandler::invoke(const std::string& name, const nlohmann::ordered_json& args,
                                std::function<void(InvokeReply)> reply) {
  if (name == "qo_test_echo") return reply({true, args});
  if (name == "qo_test_fail") {
    return reply({false, AppError::invalid_input(args.value("text", "")).to_json()});
  }
  if (name == "qo_test_emit") {
    const std::string event = args.value("event", "test://event");
    const int count = args.value("count", 0);
    // `args` is only borrowed for the call, which returns before the thread ends, so the thread
    // owns its event name, count and reply.
    std::thread([this, event, count, reply = std::move(reply)] {
      for (int seq = 0; seq < count; ++seq) events_.emit(event, {{"seq", seq}});
      reply({true, {{"emitted", count}}});
    }).detach();
    return;
  }
  reply({false, not_found_text(name)});
}

}  // namespace qo::app
