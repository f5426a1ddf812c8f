// The window program: the shell with the application state and the command dispatcher.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include "app/app_state.h"
#include "app/command_table.h"
#include "app/dispatcher.h"
#include "app/test_commands.h"
#include "core/app_error.h"
#include "platform/environment.h"
#include "platform/heap.h"
#include "shell/shell.h"

namespace {

// Two switches for the end-to-end tests of the window only, both off unless their variable is
// set when the program starts:
// - QO_TEST_COMMANDS=1: the "qo_test_" commands of `TestCommandHandler` answer too;
// - QO_TEST_FAIL_COMMANDS=name[,name…]: each named command is answered with
//   AppError::other("{name} failed on request of QO_TEST_FAIL_COMMANDS") instead of running, so
//   a test can see how the page takes a command that fails (e.g. get_app_config at start-up).
// Everything else goes to the dispatcher. A third, QO_TEST_SAVE_DIALOG=file, makes the shell answer
// the save dialog from that file instead of showing it (see ShellOptions).
class WindowCommands final : public qo::CommandHandler {
 public:
  WindowCommands(std::shared_ptr<qo::app::Dispatcher> dispatcher,
                 std::unique_ptr<qo::app::TestCommandHandler> test_commands,
                 std::set<std::string> failing_commands)
      : dispatcher_(std::move(dispatcher)),
        test_commands_(std::move(test_commands)),
        failing_commands_(std::move(failing_commands)) {}

  void invoke(const std::string& name, const nlohmann::ordered_json& args,
              std::function<void(qo::InvokeReply)> reply) override {
    if (failing_commands_.contains(name)) {
      return reply(
          {false,
           qo::AppError::other(name + " failed on request of QO_TEST_FAIL_COMMANDS").to_json()});
    }
    if (test_commands_ && name.starts_with("qo_test_")) {
      return test_commands_->invoke(name, args, std::move(reply));
    }
    dispatcher_->invoke(name, args, std::move(reply));
  }

 private:
  std::shared_ptr<qo::app::Dispatcher> dispatcher_;
  std::unique_ptr<qo::app::TestCommandHandler> test_commands_;
  std::set<std::string> failing_commands_;
};

bool test_commands_on(const qo::platform::Environment& env) {
  return env.get("QO_TEST_COMMANDS") == "1";
}

std::set<std::string> failing_test_commands(const qo::platform::Environment& env) {
  std::set<std::string> names;
  const auto listed = env.get("QO_TEST_FAIL_COMMANDS");
  if (!listed) return names;
  std::istringstream in(*listed);
  for (std::string name; std::getline(in, name, ',');) {
    if (!name.empty()) names.insert(name);
  }
  return names;
}

}  // namespace

int main(int argc, char** argv) {
  qo::platform::keep_large_blocks_on_heap();
  qo::shell::ShellOptions opts;
  opts.arguments.assign(argv + 1, argv + argc);
  const auto env = qo::platform::host_environment();
  if (auto answers = env->get("QO_TEST_SAVE_DIALOG"); answers && !answers->empty()) {
    opts.save_dialog_answers = std::filesystem::path(*answers);
  }
  opts.setup =
      [env](qo::shell::ShellContext& shell) -> qo::Result<std::shared_ptr<qo::CommandHandler>> {
    // Made here, once the page has been requested. Owned for the life of the process: closing the
    // window ends the program with its tasks.
    auto* runtime = new qo::Runtime();
    // No log folder: no log file, as the headless driver has none then either.
    std::optional<std::filesystem::path> log_dir;
    if (!shell.folders.log_dir.empty()) log_dir = shell.folders.log_dir;
    qo::app::HostFacilities host =
        qo::app::host_facilities(*runtime, shell.events, env, std::move(log_dir));
    host.opener = shell.opener;  // one opener for the window's links and the commands
    auto state = qo::app::setup_app(std::move(host));
    if (!state.ok()) return std::move(state).error();
    auto dispatcher =
        std::make_shared<qo::app::Dispatcher>(std::move(state).value(), qo::app::command_table());
    std::unique_ptr<qo::app::TestCommandHandler> test_commands;
    if (test_commands_on(*env)) {
      test_commands = std::make_unique<qo::app::TestCommandHandler>(shell.events);
    }
    return std::shared_ptr<qo::CommandHandler>(std::make_shared<WindowCommands>(
        std::move(dispatcher), std::move(test_commands), failing_test_commands(*env)));
  };
  const int code = qo::shell::run_shell(std::move(opts));
  std::fflush(stdout);
  std::fflush(stderr);
  // Jobs and tasks still running end with the process; nothing waits for them.
  std::_Exit(code);
}
