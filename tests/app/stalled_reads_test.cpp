// Reads that may never end: a FIFO as ~/.npmrc is never read, and reads that may wait (a stalled
// network home) wait on the blocking pool, so the window's thread and the asynchronous commands go
// on meanwhile.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <future>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "process/command_runner.h"

namespace qo::app {
namespace {

using testing::TempApp;

// A command invoked from a thread of its own, as the window's thread would: `returned` is ready
// once `invoke` gave the thread back, `answer` once the command answered.
struct Started {
  std::future<void> returned;
  std::future<InvokeReply> answer;
};

Started start(Dispatcher& dispatcher, std::string name, json::Value args) {
  auto answered = std::make_shared<std::promise<InvokeReply>>();
  Started started{.answer = answered->get_future()};
  started.returned = std::async(std::launch::async, [&dispatcher, name, args, answered] {
    dispatcher.invoke(name, args,
                      [answered](InvokeReply reply) { answered->set_value(std::move(reply)); });
  });
  return started;
}

// A FIFO as ~/.npmrc would never answer a read while a writer holds it open and writes nothing.
// With `npm prefix -g` failing, the npm prefix fallback of the tool checks and of verification,
// and the diagnosis rules, pass it over without opening it for reading, as if there were none.
TEST(StalledReads, AFifoAsNpmrcIsPassedOverByEveryCommand) {
  TempApp app;
  auto npm = std::make_shared<process::ScriptedRunner>();
  npm->on("npm", process::ScriptedRun::prints("", 1));
  app.runner = npm;
  app.start();
  const auto npmrc = app.root.path() / ".npmrc";
  ASSERT_EQ(::mkfifo(npmrc.c_str(), 0600), 0);
  const auto home = app.root.path().string();

  std::vector<Started> commands;
  commands.push_back(
      start(*app.dispatcher, "diagnose",
            {{"request", {{"symptoms", {{{"kind", "command_not_found"}, {"tool", "codex"}}}}}}}));
  // As many tool checks as there are asynchronous workers, and a verification of a missing tool.
  for (int i = 0; i < 4; ++i) {
    commands.push_back(start(*app.dispatcher, "run_env_check", {{"id", "codex"}}));
  }
  commands.push_back(start(*app.dispatcher, "verify_setup", {{"request", {{"tool", "codex"}}}}));

  for (auto& command : commands) command.answer.wait();
  // No reader ever held it: a writer that would not wait finds none.
  EXPECT_LT(::open(npmrc.c_str(), O_WRONLY | O_NONBLOCK), 0);
  EXPECT_EQ(errno, ENXIO);

  // The answers are those of a home without ~/.npmrc.
  const InvokeReply diagnosed = commands[0].answer.get();
  ASSERT_TRUE(diagnosed.ok) << json::dump(diagnosed.value);
  ASSERT_EQ(diagnosed.value.size(), 1u);
  EXPECT_EQ(diagnosed.value[0]["code"], "path.not_refreshed");
  EXPECT_EQ(diagnosed.value[0]["params"]["dir"], home + "/AppData/Roaming/npm");
  for (std::size_t i = 1; i <= 4; ++i) {
    const InvokeReply checked = commands[i].answer.get();
    ASSERT_TRUE(checked.ok) << json::dump(checked.value);
    EXPECT_EQ(checked.value["code"], "tool.missing");
  }
  const InvokeReply verified = commands[5].answer.get();
  ASSERT_TRUE(verified.ok) << json::dump(verified.value);
  EXPECT_EQ(verified.value["cli"]["errorClass"], "command_not_found");
  EXPECT_EQ(verified.value["diagnoses"][0]["params"]["dir"], home + "/AppData/Roaming/npm");
}

}  // namespace
}  // namespace qo::app
